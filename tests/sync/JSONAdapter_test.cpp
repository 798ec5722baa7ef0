// The JSON adapter: JSON to trees, trees to typed JSON by rules (one table
// of types and texts), paths, the text forms and their failures, and
// parsing from several threads.
#include "sync/JSONAdapter.h"

#include <gtest/gtest.h>

#include <boost/math/policies/error_handling.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/JsonStringCases.h"

namespace {

namespace pt = boost::property_tree;
using Ombrel::JSONAdapter;
using Tree = pt::ptree;
using Util::Json::Object;
using Util::Json::Value;

// The wrapping element gives one known node to fetch, so the returned tree has the rule nodes as
// its direct children, which is the form convert is given in these tests.
Tree rules(const std::string& nodes) {
  Tree tree;
  std::istringstream in("<tree>" + nodes + "</tree>");
  pt::read_xml(in, tree);
  return tree.get_child("tree");
}

// put splits the path at its dots, so a dotted path makes nested nodes and the text lands in the
// last of them.
Tree leaf(const std::string& path, const std::string& text) {
  Tree tree;
  tree.put(path, text);
  return tree;
}

// A real's tree text is its float value as "%.9g" writes it, for short
// decimals (written by a shortcut) and every other value alike.
TEST(JSONAdapterTest, RealsReadAsTheirFloatsNineDigitText) {
  // Zeros of both signs, powers of ten, values with few decimals, and values a float cannot hold
  // exactly: 16777217 is 2^24 + 1 and becomes 16777216.
  std::vector<double> reals = {0.0,     -0.0,     1e-4,   -1e-4,      0.0001220703125, 1e9,
                               -1e9,    999999999, 1e8,    123456789,  0.1,             4.5,
                               -10.25,  0.125,    1.0 / 3, 2.5e-5,     16777217,        3.4e38,
                               1.5e-45, 0.999999, 1e-3,   0.00048828125};
  // The seed is fixed, so each run tests the same values and a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the shift drops the low bits, which vary least in
  // such a generator.
  std::uint32_t seed = 5;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // Each round adds five reals: quarters, hundredths, binary fractions, large products and a value
  // scaled down by up to 2^39. With n from -1000000 to 1000000 this mixes short decimals with ones
  // that need all nine digits.
  for (int i = 0; i < 4000; ++i) {
    const double n = static_cast<double>(next() % 2000001) - 1000000.0;
    reals.push_back(n * 0.25);
    reals.push_back(n * 0.01);
    reals.push_back(n / 1024.0);
    reals.push_back(n * 1000.5);
    reals.push_back(std::ldexp(static_cast<double>(next()), -static_cast<int>(next() % 40)));
  }
  std::string json = "[";
  for (const double real : reals) {
    char text[40];
    // Seventeen significant digits are enough to bring any double back unchanged, so the reader
    // starts from the same value as the expectation below.
    std::snprintf(text, sizeof text, "%.17g", real);
    if (json.size() > 1) json += ',';
    json += text;
    // Without a point or an exponent the text would be read as an integer and take the integer
    // path. 1e9 prints as "1000000000" and gets ".0" to stay a real.
    if (std::string(text).find_first_of(".e") == std::string::npos) json += ".0";  // a real
  }
  json += ']';
  const Tree tree = JSONAdapter::deserializeArrayToPtree(json, "v");
  ASSERT_EQ(tree.size(), reals.size());
  std::size_t i = 0;
  for (const auto& [name, child] : tree) {
    char expected[40];
    // The cast to float comes first because the tree text shows the float and not the double: 0.1
    // is expected as "0.100000001".
    std::snprintf(expected, sizeof expected, "%.9g",
                  static_cast<double>(static_cast<float>(reals[i])));
    EXPECT_EQ(child.data(), expected) << reals[i];
    ++i;
  }
}

// The array becomes a node "a" whose three children are named "a" too. The way back relies on
// that: the array rule gathers the children that carry the target's name, and their texts return
// as numbers without quotes.
TEST(JSONAdapterTest, ArrayMemberBecomesNamedChildrenAndConvertsBack) {
  const Tree tree = JSONAdapter::deserializeToPtree("{\"a\":[1,2,3]}", false);
  const Tree& a = tree.get_child("a");
  ASSERT_EQ(a.size(), 3u);
  std::vector<std::string> texts;
  for (const auto& [name, child] : a) {
    EXPECT_EQ(name, "a");
    texts.push_back(child.data());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));
  const Object back = JSONAdapter::convert(tree, rules("<node target=\"a\" type=\"array\"/>"),
                                           nullptr, false);
  EXPECT_EQ(JSONAdapter::serialize(back), "{\"a\":[1,2,3]}");
}

TEST(JSONAdapterTest, ScalarsBecomeTexts) {
  // Integers keep their low 32 bits, read as signed: 4294967295 is 2^32 - 1, all ones, hence -1,
  // and the largest 64-bit value ends the same way. Reals pass through a float, so 1e300 overflows
  // to "inf". A null leaves no node at all unless nulls are asked for.
  const struct {
    const char* json;
    const char* text;  // nullptr: no node
  } cases[] = {
      {"true", "1"},
      {"false", "0"},
      {"4294967301", "5"},  // 2^32 + 5: the low 32 bits
      {"4294967295", "-1"},
      {"18446744073709551615", "-1"},
      {"-7", "-7"},
      {"0.1", "0.100000001"},
      {"1e300", "inf"},
      {"\"x y\"", "x y"},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    const Tree tree = JSONAdapter::deserializeToPtree(std::string("{\"m\":") + c.json + "}", false);
    const auto text = tree.get_optional<std::string>("m");
    if (c.text) {
      ASSERT_TRUE(text) << c.json;
      EXPECT_EQ(*text, c.text) << c.json;
    } else {
      EXPECT_FALSE(text) << c.json;
    }
  }
}

TEST(JSONAdapterTest, DottedNamesAreNullsOnlyWithTheFlag) {
  const std::string json = "{\"a.b\":1,\"n\":null,\"l\":[null,1,null,{\"x\":null}],\"o\":{\"p\":null}}";
  // The member name "a.b" can be read back through the path a.b. Of the four elements of "l" the
  // two nulls go, which leaves the 1 and the object.
  const Tree without = JSONAdapter::deserializeToPtree(json, false);
  EXPECT_EQ(without.get<std::string>("a.b"), "1");
  EXPECT_FALSE(without.get_child_optional("n"));
  EXPECT_FALSE(without.get_child_optional("o.p"));
  EXPECT_EQ(without.get_child("l").size(), 2u);
  const Tree with = JSONAdapter::deserializeToPtree(json, true);
  EXPECT_EQ(with.get<std::string>("n"), "null");
  EXPECT_EQ(with.get<std::string>("o.p"), "null");
  EXPECT_EQ(with.get_child("l").size(), 2u);  // array elements never
  // The flag does reach members of an object that sits in an array, although the null elements of
  // that array are dropped.
  EXPECT_EQ(with.get_child("l").back().second.get<std::string>("x"), "null");
}

// Names are ordered by their bytes and not as they stand in the text, so the capital "B" comes
// before "a". Serialising follows the same order, which lets the tests compare whole JSON texts.
TEST(JSONAdapterTest, MembersComeOutInKeyOrder) {
  const Tree tree = JSONAdapter::deserializeToPtree("{\"b\":1,\"c\":2,\"a\":3,\"B\":4}", false);
  std::string order;
  for (const auto& [name, child] : tree) order += name;
  EXPECT_EQ(order, "Babc");
  EXPECT_EQ(JSONAdapter::serialize(JSONAdapter::deserialize("{\"b\":1,\"a\":[true,null]}")),
            "{\"a\":[true,null],\"b\":1}");
}

TEST(JSONAdapterTest, EmptyAndTrailingDotNamesDoNotBreakTheTree) {
  // Names with empty parts are legal JSON but awkward as tree paths. For "" and "." it is enough
  // that reading does not throw; "b..c" has to be found under the same path, and "a." has to leave
  // a child "a".
  const Tree tree =
      JSONAdapter::deserializeToPtree("{\"\":{\"x\":1},\"a.\":[1],\"b..c\":2,\".\":3}", false);
  EXPECT_EQ(tree.get<std::string>("b..c"), "2");
  EXPECT_TRUE(tree.get_child_optional("a"));
}

// One value under one rule: the text is what the tree leaf holds, the type is the rule's, and the
// JSON is what must come out, written exactly as the serialiser writes it.
struct RuleCase {
  const char* type;
  const char* text;
  const char* json;  // the member's JSON; nullptr: no member
};

// Integer types round first, halves away from zero, and then keep the low bits of their width.
// 12.5 gives 13; -2.5 gives -3, which is 253 in eight bits; 300 gives 300 - 256 = 44; 40000 as
// int16 gives 40000 - 65536 = -25536. The rounded value decides the range: 2147483647.4 still
// fits, 2147483647.5 does not. uint32 is not cut to 32 bits, so 4294967301 stays whole. A float is
// widened for output, which shows its error in 0.10000000149011612.
const RuleCase kRuleCases[] = {
    {"uint8", "300", "44"},
    {"uint8", "12.5", "13"},
    {"uint8", "-2.5", "253"},
    {"uint8", "7", "7"},
    {"uint8", " 7 ", "7"},
    {"uint8", "x", nullptr},
    {"uint8", "", nullptr},
    {"bool", "true", nullptr},
    {"bool", "1", "1"},
    {"bool", "257", "1"},
    {"int8", "200", "-56"},
    {"int8", "-5", "-5"},
    {"int16", "40000", "-25536"},
    {"uint16", "70000", "4464"},
    {"uint16", "2.5", "3"},
    {"int32", "-2147483648", "-2147483648"},
    {"int32", "2147483647.4", "2147483647"},
    // Outside the signed 32-bit range once rounded: no value.
    {"int32", "2147483647.5", nullptr},
    {"int32", "-2147483648.6", nullptr},
    {"uint8", "1e10", nullptr},
    {"int16", "-1e300", nullptr},
    {"uint32", "4294967301", "4294967301"},
    {"uint32", "18446744073709551615", "18446744073709551615"},
    {"uint32", "2.5", "3"},
    {"uint32", "-2.5", nullptr},
    {"uint32", "1e20", nullptr},
    {"float", "0.1", "0.10000000149011612"},
    {"float", "1e39", nullptr},
    {"double", "0.1", "0.10000000000000001"},
    {"double", "3", "3.0"},
    {"string", "a \"b\"", "\"a \\\"b\\\"\""},
    {"array", "[1, [2], {\"c\":3}]", "[1,[2],{\"c\":3}]"},
    {"array", "[1", nullptr},
    {"array", "x", "[]"},
    {"blob", "1", nullptr},
};

// Carries no state; it only gives the parameterised test its row type.
class JSONAdapterRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(JSONAdapterRules, TypesTheValue) {
  const RuleCase& c = GetParam();
  const Tree rule = rules(std::string("<node target=\"v\" type=\"") + c.type + "\"/>");
  // Source path and target are both "v". A value that cannot be typed must leave the object empty
  // instead of raising an exception, so a row without JSON expects "{}".
  const Object object = JSONAdapter::convert(leaf("v", c.text), rule, nullptr, false);
  const std::string expected = c.json ? std::string("{\"v\":") + c.json + "}" : "{}";
  EXPECT_EQ(JSONAdapter::serialize(object), expected) << c.type << " " << c.text;
  // With nulls the member is always there.
  const Object withNulls = JSONAdapter::convert(leaf("v", c.text), rule, nullptr, true);
  // Only the presence is checked here, since the member may hold a value or a null depending on
  // the row.
  EXPECT_EQ(withNulls.count("v"), 1u);
}

// Each row runs as a test of its own, numbered by its place in the table, so a failing row does
// not stop the others. A row put in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Types, JSONAdapterRules, ::testing::ValuesIn(kRuleCases));

TEST(JSONAdapterTest, RuleFormPathsNullsAndOutput) {
  Tree source;
  source.put("a.b.c", "5");
  source.put("s", "text");
  const Tree rule = rules(
      "<node target=\"a.b.c\" type=\"uint8\"/><node target=\"missing\" type=\"uint8\"/>"
      "<node target=\"s\" type=\"string\"/>");
  // The given output already has an empty object at "a" and an unrelated member. The rule for
  // a.b.c must fill the existing object and leave "keep" as it is.
  Object output;
  output["keep"] = Value(1);
  output["a"] = Value(Object());
  const Object result = JSONAdapter::convert(source, rule, &output, false);
  EXPECT_EQ(JSONAdapter::serialize(result), "{\"a\":{\"b\":{\"c\":5}},\"keep\":1,\"s\":\"text\"}");
  EXPECT_TRUE(output.at("a").get_obj().empty());  // the given object is copied
  // The rule for "missing" finds nothing in the source. Above it left no trace in the JSON; with
  // nulls wanted it gives a null member.
  const Object nulls = JSONAdapter::convert(source, rule, nullptr, true);
  EXPECT_TRUE(nulls.at("missing").is_null());
  // Numbers compare by value, not by text.
  EXPECT_EQ(result.at("a").get_obj().at("b").get_obj().at("c").get_int64(), 5);
}

// A target that already holds a plain value is an error, not an overwrite, whether the value came
// from an earlier rule or from the given output.
TEST(JSONAdapterTest, RuleFormFailures) {
  Tree source;
  source.put("t", "1");
  // A second rule on a target that holds a number.
  EXPECT_THROW(JSONAdapter::convert(
                   source, rules("<node target=\"t\" type=\"uint8\"/><node target=\"t\" type=\"uint8\"/>"),
                   nullptr, false),
               std::runtime_error);
  // A given output that holds a text at the target.
  Object output;
  output["t"] = Value("old");
  EXPECT_THROW(JSONAdapter::convert(source, rules("<node target=\"t\" type=\"uint8\"/>"), &output,
                                    false),
               std::runtime_error);
  // A rule below a member that is a number.
  source.put("t.u", "2");
  EXPECT_THROW(JSONAdapter::convert(source,
                                    rules("<node target=\"t\" type=\"uint8\"/>"
                                          "<node target=\"t.u\" type=\"uint8\"/>"),
                                    nullptr, false),
               std::runtime_error);
  // A rule needs both its target and its type. ptree_bad_path is itself a std::runtime_error, so
  // these three checks are narrower than the ones above.
  EXPECT_THROW(JSONAdapter::convert(source, rules("<node target=\"t\"/>"), nullptr, false),
               pt::ptree_bad_path);
  EXPECT_THROW(JSONAdapter::convert(source, rules("<node type=\"uint8\"/>"), nullptr, false),
               pt::ptree_bad_path);
  EXPECT_THROW(JSONAdapter::convert(source, rules("<node/>"), nullptr, false), pt::ptree_bad_path);
}

// An "array" rule over a tree gives what the JSON reader makes of the
// tree's array text, whatever the element texts.
TEST(JSONAdapterTest, ArrayRuleOverATreeReadsItsArrayText) {
  // Element texts enter the array text without quotes, so they can change its shape: "1,2" and "3"
  // give three elements, "\"s\"" a string and "[1]" a nested array. The big integers lie at or
  // just past the signed 64-bit limits and at 2^64, and "x" or "01" make the whole text invalid.
  const std::vector<std::vector<std::string>> cases = {
      {"1", "-2", "3.5", "1e3", "-0", "0.1"},
      {"9223372036854775807", "9223372036854775808", "18446744073709551616", "-9223372036854775809"},
      {"true", "false", "null"},
      {"1", "x"},
      {" 1", "2 "},
      {"01"},
      {"1,2", "3"},
      {"\"s\""},
      {""},
      {"1e999"},
      {"[1]"},
  };
  for (const auto& texts : cases) {
    Tree source;
    Tree& list = source.put_child("v", Tree());
    std::string label;
    for (const std::string& text : texts) {
      list.add("v", text);
      label += "|" + text;
    }
    Tree& nested = list.add_child("v", Tree());  // and a nested array of the same
    for (const std::string& text : texts) nested.add("v", text);
    Value expected;
    // The result of read is left unused on purpose: for a text that is no JSON, the value it
    // leaves behind is what the rule has to match.
    Util::Json::read(JSONAdapter::convertArray(list, "v", "array"), expected);
    // Nulls are asked for so that "v" exists even where the array text cannot be read; the lookups
    // below need the member.
    const Object object =
        JSONAdapter::convert(source, rules("<node target=\"v\" type=\"array\"/>"), nullptr, true);
    EXPECT_EQ(object.at("v"), expected) << label;
    EXPECT_EQ(object.at("v").is_null(), expected.is_null()) << label;
  }
}

TEST(JSONAdapterTest, PathHelpers) {
  // The name is what follows the last dot, so a path that ends in a dot has an empty name.
  EXPECT_EQ(JSONAdapter::getNameFromPath("a.b.c"), "c");
  EXPECT_EQ(JSONAdapter::getNameFromPath("abc"), "abc");
  EXPECT_EQ(JSONAdapter::getNameFromPath("a."), "");
  Object object;
  // Creates the objects above the last part but not the last part itself: "x..y.z" makes x and y,
  // skips the empty part, and leaves "z" to the caller.
  Object& parent = JSONAdapter::getOrCreateParent(object, "x..y.z");
  parent["z"] = Value(1);
  EXPECT_EQ(JSONAdapter::serialize(object), "{\"x\":{\"y\":{\"z\":1}}}");
  // A path without a parent returns the object itself, compared here by address because an equal
  // copy would lose what the caller writes into it.
  EXPECT_EQ(&JSONAdapter::getOrCreateParent(object, "top"), &object);
  EXPECT_EQ(&JSONAdapter::getOrCreateParent(object, ""), &object);
}

// Only children with the asked name count, and a child that has children of its own becomes a
// nested array by the same name. The "array" form copies texts raw, so its result need not be
// valid JSON, as x"y shows; the "string" form quotes and escapes each text.
TEST(JSONAdapterTest, TreeFormArrays) {
  Tree node;
  node.add("e", "1");
  node.add("f", "skipped");
  node.add("e", "x\"y");
  Tree& nested = node.add_child("e", Tree());
  nested.add("e", "2");
  EXPECT_EQ(JSONAdapter::convertArray(node, "e", "array"), "[1,x\"y,[2]]");
  EXPECT_EQ(JSONAdapter::convertArray(node, "e", "string"), "[\"1\",\"x\\\"y\",[\"2\"]]");
  EXPECT_EQ(JSONAdapter::convertArray(Tree(), "e", "array"), "[]");
}

// What goes to the service is strict JSON: member names, string values and
// the string elements of array texts.
TEST(JSONAdapterTest, ServiceTextsTakeTheStrictForm) {
  for (const TestSupport::JsonStringCase& c : TestSupport::jsonStringCases()) {
    SCOPED_TRACE(c.name);
    // The same text serves as name and value, so one comparison covers both. The strict form
    // already includes its quotes, which is why none are added around it.
    Object object;
    object[c.text] = Value(c.text);
    EXPECT_EQ(JSONAdapter::serialize(object), "{" + c.strict + ":" + c.strict + "}");
    Util::Json::Array array;
    array.emplace_back(c.text);
    EXPECT_EQ(JSONAdapter::serialize(array), "[" + c.strict + "]");
    Tree node;
    node.add_child("e", Tree(c.text));
    EXPECT_EQ(JSONAdapter::convertArray(node, "e", "string"), "[" + c.strict + "]");
  }
}

TEST(JSONAdapterTest, TextForms) {
  // The object forms raise an error for malformed text and also for valid JSON of another kind.
  EXPECT_THROW(JSONAdapter::deserialize("[1]"), std::runtime_error);
  EXPECT_THROW(JSONAdapter::deserialize("{"), std::runtime_error);
  EXPECT_THROW(JSONAdapter::deserialize(""), std::runtime_error);
  EXPECT_THROW(JSONAdapter::deserializeToPtree("1", false), std::runtime_error);
  // The array form reports nothing: an object or a broken text gives an empty tree, which a caller
  // cannot tell from an empty array.
  EXPECT_TRUE(JSONAdapter::deserializeArrayToPtree("{\"a\":1}", "a").empty());
  EXPECT_TRUE(JSONAdapter::deserializeArrayToPtree("[1", "a").empty());
  const Tree list = JSONAdapter::deserializeArrayToPtree("[{\"x\":null},[1,2],\"s\",null]", "r");
  // Four elements go in and three come out, as the null is dropped; so is the null member inside
  // the first one.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list.front().second.get_child_optional("x"));
  EXPECT_EQ(list.back().second.data(), "s");
  Util::Json::Array array;
  array.emplace_back(1.5);
  array.emplace_back("\xc3\xa9");
  EXPECT_EQ(JSONAdapter::serialize(array), "[1.5,\"\xc3\xa9\"]");
  EXPECT_EQ(JSONAdapter::serialize(Object()), "{}");
}

TEST(JSONAdapterTest, ArrayToBuffer) {
  // The pointer starts as its own address, a value that is not null and that no allocation can
  // return while the variable lives. Any write to it therefore shows, even one of null.
  std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(&buffer);
  std::uint8_t* const untouched = buffer;
  EXPECT_EQ(JSONAdapter::arrayToBuffer(Value(Util::Json::Array()), &buffer), 0u);
  EXPECT_EQ(buffer, untouched);
  // The result is the element count, and each number is cut to its low eight bits: 256 gives 0, -1
  // gives 255 and 300 gives 300 - 256 = 44.
  EXPECT_EQ(JSONAdapter::arrayToBuffer(JSONAdapter::deserialize("{\"a\":[1,256,-1,300]}").at("a"),
                                       &buffer),
            4u);
  ASSERT_NE(buffer, untouched);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(buffer[2], 255);
  EXPECT_EQ(buffer[3], 44);
  // The buffer belongs to the caller and comes from an array allocation, so it is released with
  // delete[]. The marker is then put back, to see that the failing calls leave the pointer alone.
  delete[] buffer;
  buffer = untouched;
  EXPECT_THROW(JSONAdapter::arrayToBuffer(JSONAdapter::deserialize("{\"a\":[1,\"x\"]}").at("a"),
                                          &buffer),
               std::runtime_error);
  EXPECT_THROW(JSONAdapter::arrayToBuffer(Value(1), &buffer), std::runtime_error);
  EXPECT_EQ(buffer, untouched);
}

TEST(JSONAdapterTest, SeveralThreadsParseAtOnce) {
  std::vector<std::thread> threads;
  // Each thread counts in its own int, so no lock is needed, and the counts are read only after
  // the joins. A vector<bool> would not do here, because its elements share bytes.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const Tree tree = JSONAdapter::deserializeToPtree("{\"a\":[1,2],\"b\":{\"c\":\"d\"}}", false);
        const Tree list = JSONAdapter::deserializeArrayToPtree("[1,2,3]", "x");
        Object object;
        object["n"] = Value(i);
        // The results are counted instead of checked in the thread. The serialised number differs
        // from pass to pass, so text left over from another call would show up as a missing count.
        if (tree.get<std::string>("b.c") == "d" && list.size() == 3 &&
            JSONAdapter::serialize(object) == "{\"n\":" + std::to_string(i) + "}")
          ++good[t];
      }
    });
  for (auto& thread : threads) thread.join();
  for (int count : good) EXPECT_EQ(count, 100);
}

}  // namespace

namespace {

// What reading the text into a tree gives: the tree, or the error raised.
struct Read {
  Tree tree;
  // Empty when the read succeeded.
  std::string error;
};

template <typename Make>
Read readWith(Make&& make) {
  Read read;
  try {
    // The tree is handed over only once make has returned, so a failed read leaves an empty tree
    // and two failures with the same message compare as equal.
    Tree made = make();
    read.tree.swap(made);
  } catch (const std::exception& e) {
    read.error = e.what();
  }
  return read;
}

// The tree through the JSON document, as convert and convertArray make it
// of a value read by the JSON reader.
Read throughDocument(const std::string& text, bool includeNulls) {
  // Parsing stays inside the callable, so that its errors are caught and recorded as well as those
  // of the conversion.
  return readWith([&] { return JSONAdapter::convert(JSONAdapter::deserialize(text), includeNulls); });
}

// Follows the array form's silence on bad input with an empty tree, and leaves nulls out as that
// form does.
Tree arrayThroughDocument(const std::string& text, const std::string& name) {
  Value value;
  if (!Util::Json::read(text, value) || value.type() != Value::array_type) return Tree();
  return JSONAdapter::convertArray(name, value.get_array(), false);
}

void expectSameAsThroughDocument(const std::string& text) {
  SCOPED_TRACE(text);
  // Both settings run for each text, since the flag decides whether a null makes a node. The
  // messages have to agree too; it is not enough that both ways fail.
  for (const bool includeNulls : {false, true}) {
    const Read direct =
        readWith([&] { return JSONAdapter::deserializeToPtree(text, includeNulls); });
    const Read reference = throughDocument(text, includeNulls);
    EXPECT_EQ(direct.error, reference.error);
    EXPECT_TRUE(direct.tree == reference.tree);
  }
  // Object texts go through the array form as well, where both sides must give an empty tree.
  EXPECT_TRUE(JSONAdapter::deserializeArrayToPtree(text, "e") == arrayThroughDocument(text, "e"));
}

// Objects whose members come in any order, repeat (a null last), have
// dotted and empty names that meet plain ones, arrays in arrays and in
// objects in arrays, and texts that are no object or no JSON.
const char* const kReadCases[] = {
    R"({"b":1,"c":2,"a":3,"B":4})",
    R"({"a":1,"a":2,"b":{"x":1},"b":[1,2]})",
    R"({"a":1,"a":null,"c":null,"b":null,"b":"kept"})",
    R"({"a":null,"a":{"y":true}})",
    R"({"a":{"x":{"y":1}},"a":null,"b":[{"c":1}],"b":[2],"c":{"d":[3]},"c":{"e":4}})",
    R"({"r":[{"a":1,"b":2},{"b":3,"a":4},{"c":5},{"a":6,"c":7,"b":8},{"a":{"b":1}},{"b":[1]}]})",
    R"({"a.b":1,"a":{"c":2},"a.c":3,"z":{"k.l":[1,[2,[3]]]}})",
    R"({"a":5,"a.b":{"q":1},"a..b":2,"":{"x":1},".":3,"a.":[1],"x.y.":[{"p":null}]})",
    R"({"m":[{"k":2,"j":1,"k":3},[{"n":[[]]},{}],null,"s",1.5,-7,18446744073709551615,true]})",
    R"({"r":[1e300,-1e300,1e-50,0.1,4294967296,-2147483649,9223372036854775808]})",
    R"({"s":"\u00e9\ud83d\ude00","t":"a\"b","":""})",
    R"({})",
    R"({"e":[]})",
    R"([1,{"b":2,"a":1},[null,[3]],null])",
    R"([])",
    R"("text")",
    R"(1)",
    R"(null)",
    R"({"a":1)",
    R"({"a":1} x)",
    R"({"a":1,})",
    R"({"a":"\ud800"})",
    "{\"a\":\"\xff\"}",
    R"({"a":01})",
    "",
};

TEST(JSONAdapterTest, ReadingIntoATreeMatchesReadingThroughTheDocument) {
  for (const char* text : kReadCases) expectSameAsThroughDocument(text);
  // The length is given because the text ends in a zero byte, which is the eighth character;
  // without it the string would stop at the closing brace.
  expectSameAsThroughDocument(std::string("{\"a\":1}\0", 8));
  // Many members in no order with repeats, objects and nulls among them;
  // more member names than the reader keeps children for.
  std::string many = "{";
  for (int i = 0; i < 300; ++i) {
    if (i) many += ',';
    // 37 and 101 have no common factor, so the names run through all 101 values out of order (m0,
    // m37, m74, m10) before they repeat. With 300 members each name occurs two or three times.
    const int k = (i * 37) % 101;
    many += "\"m" + std::to_string(k) + "\":";
    // Null is tested first, so member 35, divisible by both 7 and 5, is a null, while member 5 is
    // {"x":5}.
    many += i % 7 == 0 ? "null" : i % 5 == 0 ? "{\"x\":" + std::to_string(i) + "}" : std::to_string(i);
  }
  many += ",\"list\":[";
  for (int i = 0; i < 300; ++i) many += (i ? ",{\"n" : "{\"n") + std::to_string(i) + "\":" + std::to_string(i) + "}";
  many += "]}";
  expectSameAsThroughDocument(many);
  // As deep as the reader goes, and one level deeper.
  for (const unsigned depth : {Util::Json::kMaxDepth, Util::Json::kMaxDepth + 1}) {
    // The object or array put around it supplies the last level, so the whole text is exactly as
    // deep as the loop's value.
    const std::string nested = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    expectSameAsThroughDocument("{\"a\":" + nested + "}");
    expectSameAsThroughDocument("[" + nested + "]");
  }
}

TEST(JSONAdapterTest, ReadingMutatedTextsIntoATreeMatchesReadingThroughTheDocument) {
  // Bytes replaced, dropped and doubled at every place of a few texts,
  // chosen by a fixed sequence.
  const char* const bases[] = {kReadCases[1], kReadCases[2], kReadCases[4], kReadCases[5],
                               kReadCases[6], kReadCases[11]};
  // Mostly characters with a meaning in JSON, or the dot with its meaning in paths. There is no
  // terminating zero in this list, so sizeof gives the exact number of choices.
  const char replacements[] = {'.', '"', ',', ':', '{', '}', '[', ']', 'n', '1', ' ', '\\'};
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char* base : bases) {
    const std::string text = base;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string changed = text;
      // One change per position and copy, so much of the text stays intact. Some results are still
      // valid JSON with other names or structure, others fail, and both kinds must match the
      // reference.
      switch (next() % 3) {
        case 0:
          changed[i] = replacements[next() % sizeof replacements];
          break;
        case 1:
          changed.erase(i, 1);
          break;
        default:
          changed.insert(i, 1, changed[i]);
          break;
      }
      expectSameAsThroughDocument(changed);
    }
  }
}

}  // namespace
