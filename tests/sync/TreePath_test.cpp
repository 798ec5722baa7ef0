// The adapters' tree paths and number reading: paths the tree library
// would assert on, and numbers read exactly as the tree library's stream
// extraction reads them (checked against it over a table of texts).
#include "sync/TreePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Tree = TreePath::Tree;

template <typename T>
std::optional<T> byStream(const std::string& text) {
  const auto value =
      typename boost::property_tree::translator_between<std::string, T>::type().get_value(text);
  return value ? std::optional<T>(*value) : std::nullopt;
}

TEST(TreePathTest, NumbersReadAsTheTreeLibraryReadsThem) {
  const std::vector<std::string> texts = {
      "0", "1", "-1", "+1", " 7", "7 ", "\t7\n", "7x", "x7", "", " ", "-", "+", ".", "-.5", ".5",
      "5.", "1e5", "1E+05", "1e-3", "1e", "1e+", "1.2.3", "0x10", "inf", "nan", "-0", "+-1",
      "255", "256", "-128", "-129", "127", "128", "300", "1e308", "1e309", "-1e309", "1e-320",
      "1e-400", "00012", "12.5", "-2.5", "4294967296", "18446744073709551616", "99999999999999999999",
      "1,5", "1 2", "true", "0.1", "2.2250738585072014e-308", "1.7976931348623157e308",
      "1.7976931348623159e308"};
  for (const std::string& text : texts) {
    const auto fast = TreePath::parseDouble(text);
    const auto slow = byStream<double>(text);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << "double '" << text << "'";
    if (fast) {
      EXPECT_EQ(std::signbit(*fast), std::signbit(*slow)) << text;
      EXPECT_EQ(*fast, *slow) << text;
    }
    EXPECT_EQ(TreePath::parseByte(text), byStream<unsigned char>(text)) << "byte '" << text << "'";
    EXPECT_EQ(TreePath::parseSignedByte(text), byStream<signed char>(text))
        << "signed byte '" << text << "'";
  }
}

TEST(TreePathTest, PathsEndingInADotOrEmpty) {
  Tree tree;
  TreePath::put(tree, "a.", "1");  // the tree library reads "a." as "a"
  EXPECT_EQ(tree.get<std::string>("a"), "1");
  EXPECT_EQ(TreePath::find(tree, "a.")->data(), "1");
  TreePath::put(tree, "", "root");
  EXPECT_EQ(tree.data(), "root");
  TreePath::add(tree, "", "x");
  TreePath::add(tree, "b.", "y");
  EXPECT_EQ(tree.count(""), 1u);
  EXPECT_EQ(tree.get<std::string>("b"), "y");
  TreePath::put(tree, "c..d", "z");
  EXPECT_EQ(TreePath::find(tree, "c..d")->data(), "z");
  EXPECT_EQ(TreePath::find(tree, "c.d"), nullptr);
  Tree child;
  child.put("k", "v");
  Tree& put = TreePath::putChild(tree, "e.", child);
  EXPECT_EQ(put.get<std::string>("k"), "v");
  EXPECT_EQ(TreePath::splitLast("a.b.c").first, "a.b");
  EXPECT_EQ(TreePath::splitLast("abc").first, "");
  EXPECT_EQ(TreePath::lastName("a.b.c"), "c");
  EXPECT_EQ(TreePath::numberText(0.1), "0.10000000000000001");
  EXPECT_EQ(TreePath::numberText(21.5), "21.5");
  EXPECT_EQ(TreePath::numberText(3), "3");
}

}  // namespace
