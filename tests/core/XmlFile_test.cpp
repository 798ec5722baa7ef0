// The guarded XML readers: the nesting pre-scan and what it skips, the
// depth limit at its edge, and the files refused before any reading (FIFO,
// device, directory, oversize, missing), each leaving the tree untouched.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>

#include "core/XmlFile.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using TestSupport::Hostile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

TEST(XmlFile, PreScanCountsElementsOnly) {
  const struct {
    const char* text;
    bool tooDeep;  // with a limit of one level
  } cases[] = {
      {"<a></a>", false},
      {"<a><b/><c /></a>", false},
      {"<a></a><b></b><c></c>", false},
      {"<a><b></b></a>", true},
      {"<?xml version=\"1.0\"?><a><?pi <b><c> ?></a>", false},
      {"<a><!-- <b><c> --></a>", false},
      {"<a><![CDATA[<b><c>]]></a>", false},
      {"<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a b CDATA \"[x]\">]><a></a>", false},
      // Declarations end where the parser ends them, quotes or not.
      {"<!x \"><a><b></b></a>", true},
      {"<!DOCTYPEa [><a><b></b></a>]>", true},
      {"<!DOCTYPE a \"]>\"><a><b></b></a>", true},
      {"<a x='<b>' y=\"<c>\"></a>", false},
      {"<a x=\"/>\"><b></b></a>", true},  // not an empty element
      {"<a><b", false},                   // left open: the parser reports it
      {"<a><b>", true},
      {"<a><!-- <b><c>", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Holvine::xmlNestedTooDeeply(c.text, 1), c.tooDeep) << c.text;
}

std::string failureOf(const std::string& text) {
  pt::ptree tree;
  tree.put("kept", 1);
  try {
    Holvine::readXmlText(text, tree, 0, "probe.xml");
  } catch (const pt::xml_parser_error& e) {
    EXPECT_EQ(tree.get<int>("kept", 0), 1) << "the tree changed";
    return e.what();
  }
  return "";
}

TEST(XmlFile, DepthLimitHoldsAtItsEdge) {
  EXPECT_EQ(failureOf(TestSupport::deeplyNestedXml(Holvine::kMaxXmlDepth)), "");
  const std::string refused = "probe.xml: document nested deeper than 256 elements";
  EXPECT_EQ(failureOf(TestSupport::deeplyNestedXml(Holvine::kMaxXmlDepth + 1)), refused);
  EXPECT_EQ(failureOf(TestSupport::deeplyNestedXml(30000)), refused);
  EXPECT_EQ(failureOf("<a><b></a>").rfind("probe.xml(1): ", 0), 0u);

  pt::ptree tree;
  Holvine::readXmlText("<a> <b>text</b> </a>", tree, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(tree.get<std::string>("a.b"), "text");
}

// Everything that is not a regular file of an acceptable size is refused
// at once, naming the file and the reason.
TEST(XmlFile, FilesThatAreNotPlainDocumentsAreRefused) {
  TempDir dir;
  const fs::path file = dir / "f.xml";
  const struct {
    Hostile kind;
    const char* reason;
  } cases[] = {
      {Hostile::Fifo, "not a regular file"},
      {Hostile::Directory, "not a regular file"},
      {Hostile::Oversize, "larger than the limit of 67108864 bytes"},
      {Hostile::DeepNesting, "document nested deeper than 256 elements"},
  };
  for (const auto& c : cases) {
    TestSupport::makeHostile(c.kind, file, Holvine::kMaxXmlFileSize + 1);
    TestSupport::FifoReleaser releaser(file);
    pt::ptree tree;
    tree.put("kept", 1);
    try {
      Holvine::readXmlFile(file, tree);
      ADD_FAILURE() << TestSupport::hostileName(c.kind) << " was read";
    } catch (const pt::xml_parser_error& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + ": " + c.reason)
          << TestSupport::hostileName(c.kind);
    }
    EXPECT_EQ(tree.get<int>("kept", 0), 1);
  }

  for (const char* device : {"/dev/null", "/dev/zero"})
    EXPECT_THROW(Holvine::readXmlFileText(device), pt::xml_parser_error) << device;
  try {
    Holvine::readXmlFileText(dir / "missing.xml");
    ADD_FAILURE() << "a missing file was read";
  } catch (const pt::xml_parser_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open: "), std::string::npos) << e.what();
  }

  // A file right at the limit is still read (and then parsed).
  TestSupport::makeHostile(Hostile::Oversize, file, Holvine::kMaxXmlFileSize);
  EXPECT_EQ(Holvine::readXmlFileText(file).size(), Holvine::kMaxXmlFileSize);
  writeFile(file, "<a><b>1</b></a>");
  pt::ptree tree;
  Holvine::readXmlFile(file, tree);
  EXPECT_EQ(tree.get<int>("a.b"), 1);
}

// A stream of spaces that never ends.
class EndlessSpaces : public std::streambuf {
 protected:
  int_type underflow() override {
    std::fill(std::begin(mChunk), std::end(mChunk), ' ');
    setg(mChunk, mChunk, mChunk + sizeof mChunk);
    return ' ';
  }

 private:
  char mChunk[1 << 16];
};

TEST(XmlFile, StreamsAreBoundedToo) {
  EndlessSpaces spaces;
  std::istream endless(&spaces);
  pt::ptree tree;
  EXPECT_THROW(Holvine::readXmlStream(endless, tree, 0, "endless"), pt::xml_parser_error);

  std::istringstream deep(TestSupport::deeplyNestedXml(30000));
  EXPECT_THROW(Holvine::readXmlStream(deep, tree), pt::xml_parser_error);
  std::istringstream fine("<a>1</a>");
  Holvine::readXmlStream(fine, tree);
  EXPECT_EQ(tree.get<int>("a"), 1);
}

}  // namespace
