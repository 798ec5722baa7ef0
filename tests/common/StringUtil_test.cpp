// Tests of the text helpers: JSON, hexadecimal numbers and buffers,
// escapes, formatting and version normalisation.
#include "common/StringUtil.h"
#include "support/JsonStringCases.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pt = boost::property_tree;

namespace {

// Checks the Util text helpers against literal results and, for the JSON and XML writers, against
// the Boost property-tree writers. The reference functions run the library writer on the same tree
// and whole texts are compared, so a single changed byte fails. The buffer tests fill their output
// with a marker value first, which shows where writing stops. The helper here turns integer
// literals into the byte vectors they compare with.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(JsonTest, TreeToCompactJsonWithoutFinalNewline) {
  pt::ptree tree;
  tree.put("a.b", "1");
  tree.put("c", "x y");
  EXPECT_EQ(Util::toJsonString(tree), R"({"a":{"b":"1"},"c":"x y"})");
  EXPECT_EQ(Util::toJsonString(pt::ptree()), "{}");
}

TEST(JsonTest, TreesTheWriterRefusesThrowRuntimeError) {
  // The second put hangs a child under a node that already holds "v". A JSON value is either a
  // string or an object, so such a node has no JSON form.
  pt::ptree valueAndChildren;
  valueAndChildren.put("a", "v");
  valueAndChildren.put("a.b", "w");
  try {
    Util::toJsonString(valueAndChildren);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be represented in JSON"), std::string::npos)
        << e.what();
  }
  // At the root a value is refused even without children, while the empty tree of the test above
  // gives {}.
  pt::ptree rootWithValue("root value");
  EXPECT_THROW(Util::toJsonString(rootWithValue), std::runtime_error);
}

// The writer is our own; the property-tree JSON writer is the reference
// whose bytes stored event texts were made with.
std::string referenceJson(const pt::ptree& tree) {
  std::ostringstream out;
  pt::write_json(out, tree, false);
  std::string text = out.str();
  // The library writer ends even its compact form with a newline, which toJsonString leaves out.
  // Without this step the comparisons would differ by one byte.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(JsonTest, WritesTheBytesOfThePropertyTreeWriter) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  // trees[0] stays as constructed, so the empty tree is compared too.
  std::vector<pt::ptree> trees(7);
  trees[1].put("value", everyByte);
  // The key contains a dot, the default path separator, which would split it into nested nodes.
  // NUL does not occur in everyByte, so with it as separator the whole text stays one key.
  trees[2].put(pt::ptree::path_type(everyByte, '\0'), "key with every byte");
  // The explicit length keeps the NUL and the b; built from the bare literal, the string would end
  // after the a.
  trees[3].put("nul", std::string("a\0b", 3));
  trees[4].put("a.b.c", "deep");
  trees[4].put("a.d", "");
  trees[4].put_child("empty", pt::ptree());
  pt::ptree& list = trees[5].put_child("list", pt::ptree());
  // Children with empty keys are how a property tree holds a JSON array.
  for (const char* item : {"1", "two", "/3/"}) list.push_back({"", pt::ptree(item)});
  trees[5].put("after", "\"quoted\"");
  // Empty and named keys are mixed here. The library writer uses the array form only when every
  // child key is empty, so this tree has to come out as an object that repeats the empty key.
  trees[6].push_back({"", pt::ptree("root array item")});
  trees[6].push_back({"named", pt::ptree("x")});
  trees[6].push_back({"", pt::ptree("y")});
  for (std::size_t i = 0; i < trees.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Util::toJsonString(trees[i]), referenceJson(trees[i]));
  }
}

// Timeline rows keep the property-tree writer's form for keys and values.
TEST(JsonTest, TreeTextsTakeThePropertyTreeForm) {
  for (const TestSupport::JsonStringCase& c : TestSupport::jsonStringCases()) {
    SCOPED_TRACE(c.name);
    pt::ptree tree;
    // push_back takes the text as one literal key, where put would split it at its dots.
    tree.push_back({c.text, pt::ptree(c.text)});
    EXPECT_EQ(Util::toJsonString(tree), "{" + c.propertyTree + ":" + c.propertyTree + "}");
    EXPECT_EQ(Util::toJsonString(tree), referenceJson(tree));
  }
}

// The property-tree XML writer with the settings of the library's files is
// the reference: files written before keep their bytes.
std::string referenceXml(const pt::ptree& tree) {
  std::ostringstream out;
  // toXmlString takes no settings, so this call spells out the form it has to keep: one tab per
  // level and utf-8 in the declaration.
  pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
  return out.str();
}

TEST(XmlTest, WritesTheBytesOfThePropertyTreeWriter) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c)
    if (c != '\n') everyByte += static_cast<char>(c);
  std::vector<pt::ptree> trees(9);
  trees[1].put("Devices.Device.Serial", "S1");
  trees[1].put("Devices.Device.Logs.Log.LogTime", "2015-06-01T12:00:00.000");
  trees[1].add("Devices.Device.Logs.Log.Note", "a < b & c > \"d\" 'e'");
  trees[1].put("Devices.Device.Empty", "");
  trees[1].put("Firmwares", "");
  // Children of <xmlattr> are written as attributes of the element above them. The path separator
  // is the dot, so the colon stays part of the attribute name.
  trees[2].put("zml.<xmlattr>.xmlns:xsi", "urn:x&\"y\"");
  trees[2].put("zml.<xmlattr>.xmlns", "urn:z");
  trees[2].put("zml.Settings.Depth", "3");
  trees[2].put("attributesOnly.<xmlattr>.a", "1");
  trees[2].put("attributesAndText", "text");
  trees[2].put("attributesAndText.<xmlattr>.b", "2");
  // The library writer treats a text made of blanks alone specially: it writes the first blank as
  // a character reference, so that the text survives reading. Blanks around other characters, as
  // in "padded", stay as they are.
  trees[3].put("spaces", "   ");
  trees[3].put("one", " ");
  trees[3].put("padded", "  x  ");
  trees[3].put("every", everyByte);
  trees[4].put("mixed", "leading text");
  trees[4].put("mixed.child", "c");
  trees[4].add("mixed.<xmltext>", "more text");
  trees[4].add("mixed.<xmlcomment>", " a comment ");
  // add appends a child even when the name exists, so textOnly gets two text nodes. put would
  // overwrite the first.
  trees[4].add("textOnly.<xmltext>", "t1");
  trees[4].add("textOnly.<xmltext>", "t2");
  trees[4].add("commentOnly.<xmlcomment>", "c");
  // From here to trees[7], text, attributes and comments sit at the root, where no element
  // encloses them.
  trees[5] = pt::ptree("root text");
  trees[5].put("child", "x");
  trees[6] = pt::ptree("root text alone");
  trees[7].add("<xmlcomment>", "top comment");
  trees[7].add("<xmlattr>.ignored", "at the root");
  trees[7].put("a.b.c.d.e", "deep");
  trees[8].add("twice.<xmlattr>.first", "1");
  // add_child creates a second <xmlattr> node beside the first, so one element has two groups of
  // attributes. A put along the same path would have reused the existing group.
  trees[8].add_child("twice.<xmlattr>", pt::ptree()).put("second", "2");
  trees[8].get_child("twice").put("x", "y");
  for (std::size_t i = 0; i < trees.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Util::toXmlString(trees[i]), referenceXml(trees[i]));
  }
}

TEST(XmlTest, ReadsBackToTheSameTree) {
  pt::ptree tree;
  tree.put("Devices.Device.Name", "two words");
  tree.put("Devices.Device.Serial", "<&>");
  tree.add("Devices.Device.Logs.Log.LogTime", "T1");
  tree.add("Devices.Device.Logs.Log.LogTime", "T2");
  std::istringstream in(Util::toXmlString(tree));
  pt::ptree read;
  // Trimming drops the line breaks and tabs of the indentation. Without it they would come back as
  // text of the enclosing nodes, and the trees would not be equal.
  pt::read_xml(in, read, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(read, tree);
}

TEST(JsonTest, JsonTextToTreeAndBack) {
  const pt::ptree tree = Util::jsonStringToTree(R"({"x":{"y":"2","z":["a","b"]}})");
  EXPECT_EQ(tree.get<std::string>("x.y"), "2");
  EXPECT_EQ(tree.get_child("x.z").size(), 2u);
  EXPECT_EQ(Util::toJsonString(tree), R"({"x":{"y":"2","z":["a","b"]}})");
}

TEST(JsonTest, EmptyTextGivesEmptyTreeAndMalformedTextThrows) {
  EXPECT_TRUE(Util::jsonStringToTree("").empty());
  // The last text is a complete document followed by one more brace, so anything left over after
  // the document counts as an error too.
  for (const char* bad : {"{", "{\"a\":}", "[1,2", "nonsense", "{\"a\":1}}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Util::jsonStringToTree(bad), std::runtime_error);
  }
}

TEST(JsonTest, FailedParseLeavesTreeUnchanged) {
  pt::ptree tree;
  tree.put("kept", "yes");
  // The text breaks off after its first key, so parsing fails midway. The caller's tree must keep
  // its old content and not receive a half-built one.
  std::stringstream in("{\"a\":");
  EXPECT_THROW(Util::read_json_thread_safe(in, tree), std::runtime_error);
  EXPECT_EQ(tree.get<std::string>("kept"), "yes");
}

TEST(JsonTest, DeeplyNestedDocumentIsRefusedNotOverflowingTheStack) {
  // A parser that recurses once per bracket would use up the stack at this depth, so the nesting
  // has to be refused before it is followed.
  const std::size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  try {
    Util::jsonStringToTree(deep);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "JSON document nested too deeply");
  }
  // At the limit the document is still read; brackets inside strings do
  // not count.
  const std::string atLimit =
      std::string(Util::kMaxJsonDepth, '[') + "\"[[[[\"" + std::string(Util::kMaxJsonDepth, ']');
  EXPECT_NO_THROW(Util::jsonStringToTree(atLimit));
  // An escaped quote follows the braces inside the string. A depth count that took it for the end
  // of the string would misjudge what comes after it.
  const std::string quoted = "{\"a\":\"" + std::string(depth, '{') + "\\\"\"}";
  EXPECT_EQ(Util::jsonStringToTree(quoted).get<std::string>("a"), std::string(depth, '{') + "\"");
}

TEST(JsonTest, ParsingFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own element of ok, which has its full size before the first
    // thread starts, so no lock is needed; the main thread reads it after the joins. The values t
    // * 1000 + i differ between threads, so a result mixed up with another thread's would be
    // noticed.
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 50; ++i) {
        const pt::ptree tree =
            Util::jsonStringToTree("{\"n\":\"" + std::to_string(t * 1000 + i) + "\"}");
        if (tree.get<int>("n") == t * 1000 + i) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 50);
}

TEST(HexTest, HexToString) {
  EXPECT_EQ(Util::HexToString(0), "0x0000");
  EXPECT_EQ(Util::HexToString(0x1f), "0x001f");
  // Four digits are a minimum width and not a limit: five digits stay five.
  EXPECT_EQ(Util::HexToString(0x12345), "0x12345");
  EXPECT_EQ(Util::HexToString(0xFFFFFFFF), "0xffffffff");
}

TEST(HexTest, StringToHexReadsTheWholeText) {
  EXPECT_EQ(Util::StringToHex("0"), 0u);
  EXPECT_EQ(Util::StringToHex("1f"), 0x1Fu);
  EXPECT_EQ(Util::StringToHex("ABCdef"), 0xABCDEFu);
  EXPECT_EQ(Util::StringToHex("ffffffff"), 0xFFFFFFFFu);
  // "100000000" has nine digits and is one more than 32 bits can hold. The comma is refused here
  // although StringToHexBuffer below splits at it.
  for (const char* bad : {"", "g", "12 ", " 12", "1x", "100000000", "0a,ff"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Util::StringToHex(bad), boost::bad_lexical_cast);
  }
}

TEST(HexTest, StringToHexBufferStoresLowBytesUpToCapacity) {
  std::uint8_t buf[4] = {0, 0, 0, 0};
  EXPECT_EQ(Util::StringToHexBuffer("0a,ff|1:2", buf, 4), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), bytes({0x0A, 0xFF, 0x01, 0x02}));

  std::uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Four values do not fit into three bytes. The first three are stored all the same, the fourth
  // byte keeps its marker, and the result is 0xFFFFFFFF in place of a count.
  EXPECT_EQ(Util::StringToHexBuffer("0a,ff|1:2", small, 3), 0xFFFFFFFFu);
  EXPECT_EQ(std::vector<std::uint8_t>(small, small + 4), bytes({0x0A, 0xFF, 0x01, 0xEE}));

  std::uint8_t one[1] = {0};
  // 0x1FF does not fit into a byte; only its low eight bits, 0xFF, are stored, and this is no
  // error.
  EXPECT_EQ(Util::StringToHexBuffer("1ff", one, 1), 1u);
  EXPECT_EQ(one[0], 0xFF);
  // Runs of separators give no empty values, so only the 7 is stored and counted.
  EXPECT_EQ(Util::StringToHexBuffer(",,|:7,", one, 1), 1u);
  EXPECT_EQ(one[0], 0x07);
  EXPECT_EQ(Util::StringToHexBuffer("", one, 1), 0u);
  EXPECT_EQ(Util::StringToHexBuffer("1", nullptr, 5), 0xFFFFFFFFu);
  // The 1 already fills the buffer, yet the bad second value still throws: a value is converted
  // before the room for it is checked.
  EXPECT_THROW(Util::StringToHexBuffer("1,zz", one, 1), boost::bad_lexical_cast);
}

TEST(HexTest, BufferToHexString) {
  const auto b = bytes({0x0A, 0xFF, 0x10});
  EXPECT_EQ(Util::BufferToHexString(b.data(), 3), "0a ff 10");
  EXPECT_EQ(Util::BufferToHexString(b.data(), 1), "0a");
  EXPECT_EQ(Util::BufferToHexString(b.data(), 0), "");
  EXPECT_EQ(Util::BufferToHexString(nullptr, 0), "");
}

TEST(HexTest, AsciiStringToHexBuffer) {
  struct Case {
    const char* hex;
    unsigned room;
    unsigned expected;
    std::vector<std::uint8_t> out;
  };
  // Digits are taken in pairs, and an odd last digit becomes the high half of a byte: "A1b" gives
  // A1 B0. Too little room is no error here, unlike in StringToHexBuffer: 22 digits with room for
  // 4 bytes store 4 and return 4.
  const Case cases[] = {
      {"A1b", 4, 2, bytes({0xA1, 0xB0, 0xEE, 0xEE})},
      {"A1b", 1, 1, bytes({0xA1, 0xEE, 0xEE, 0xEE})},
      {"00ff7F", 4, 3, bytes({0x00, 0xFF, 0x7F, 0xEE})},
      {"0123456789abcdefABCDEF", 4, 4, bytes({0x01, 0x23, 0x45, 0x67})},
      {"", 4, 0, bytes({0xEE, 0xEE, 0xEE, 0xEE})},
      {"12", 0, 0, bytes({0xEE, 0xEE, 0xEE, 0xEE})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Util::asciiStringToHexBuffer(out, c.room, c.hex, std::strlen(c.hex)), c.expected);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), c.out);
  }
}

TEST(HexTest, HexBufferToAsciiStringWritesWholePairsOnly) {
  const auto in = bytes({0xA1, 0x0F});
  char out[8];
  std::memset(out, '#', sizeof out);
  // Room for three characters holds one pair. The third character keeps its marker, so neither
  // half a pair nor a terminating NUL is written, and a caller needs the returned count to know
  // where the text ends.
  EXPECT_EQ(Util::hexBufferToAsciiString(out, 3, in.data(), in.size()), 2u);
  EXPECT_EQ(std::string(out, 8), "A1######");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Util::hexBufferToAsciiString(out, 8, in.data(), in.size()), 4u);
  EXPECT_EQ(std::string(out, 8), "A10F####");
  EXPECT_EQ(Util::hexBufferToAsciiString(out, 1, in.data(), in.size()), 0u);
  EXPECT_EQ(Util::hexBufferToAsciiString(out, 8, in.data(), 0), 0u);
}

TEST(HexTest, ToHexStringOfDecimalText) {
  // The number is read as far as its digits go: "4096xyz" is 4096, hexadecimal 1000, and a text
  // without digits is 0. "-1" wraps to the largest 64-bit value, hence sixteen f.
  EXPECT_EQ(Util::toHexString("255"), "ff");
  EXPECT_EQ(Util::toHexString("0"), "0");
  EXPECT_EQ(Util::toHexString("abc"), "0");
  EXPECT_EQ(Util::toHexString("4096xyz"), "1000");
  EXPECT_EQ(Util::toHexString("-1"), "ffffffffffffffff");
}

TEST(TextTest, ConvertUnicodeEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"caf\\u00e9", "caf\xE9"},  {"\\u0000x", "0000x"},
      {"\\u12", "\\u12"},         {"abc\\u00e", "abc\\u00e"},
      {"\\u0041\\u0042!", "AB!"}, {"\\u0141", "\x41"},  // the low eight bits only
      {"\\uzzzz", "zzzz"},                              // no digits read: value 0
      {"\\u4zzz", "\x04"},                              // reading stops at the first non-digit
      {"a\\nb", "a\\nb"},         {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // A copy that is not const, so that the check after the call would notice a changed argument.
    std::string in = c.in;
    EXPECT_EQ(Util::convertUnicodeEscapes(in), c.out);
    EXPECT_EQ(in, c.in);
  }
}

TEST(TextTest, JsonWriterEscapesComeBackAsBytes) {
  pt::ptree tree;
  tree.put("name", "Caf\xC3\xA9");
  std::string json = Util::toJsonString(tree);
  // However the writer spells the two bytes of é, they have to be C3 A9 again after the
  // conversion.
  EXPECT_EQ(Util::convertUnicodeEscapes(json), "{\"name\":\"Caf\xC3\xA9\"}");
}

TEST(TextTest, StringToWStringTakesBytesAsSignedChars) {
  const std::wstring wide = Util::StringToWString(std::string("a\x80\xFF", 3));
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[0], L'a');
  // The byte 0x80 is widened with its sign, which gives -128 and not 128.
  EXPECT_EQ(static_cast<int>(wide[1]), -128);
  EXPECT_EQ(static_cast<int>(wide[2]), -1);
}

TEST(TextTest, ToLowerAndToString) {
  EXPECT_EQ(Util::tolower("MiXeD 123 KM/H"), "mixed 123 km/h");
  EXPECT_EQ(Util::toString(static_cast<std::uint16_t>(65535)), "65535");
  EXPECT_EQ(Util::toString(static_cast<std::uint16_t>(0)), "0");
  EXPECT_EQ(Util::toString(static_cast<std::uint8_t>(200)), "200");
}

TEST(FormatTest, FormatsTextOfAnyLength) {
  EXPECT_EQ(Util::Format("%d-%s-%04x", 7, "x", 0xab), "7-x-00ab");
  const std::string longText(250, 'q');
  const std::string formatted = Util::Format("%s", longText.c_str());
  EXPECT_EQ(formatted, longText);
  EXPECT_EQ(formatted.size(), longText.size());
  // With its terminating NUL a text of 99 characters fills exactly 100 bytes, and one of 100 needs
  // 101. The two lengths lie on either side of the edge of a 100-byte buffer.
  const std::string exact99(99, 'r');
  EXPECT_EQ(Util::Format("%s", exact99.c_str()), exact99);
  const std::string exact100(100, 's');
  EXPECT_EQ(Util::Format("%s", exact100.c_str()), exact100);
  EXPECT_EQ(Util::Format("%s", ""), "");
}

TEST(FormatTest, EncodingErrorGivesEmptyTextInsteadOfGrowingForever) {
  // A lone surrogate cannot be converted to a multibyte character.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(Util::Format("%ls", bad), "");
}

TEST(VersionTest, RescueHolvineVersionString) {
  struct Case {
    std::string in;
    std::string version;
    std::string rest;
  };
  // The result has three parts, with 0 for those not given. Blanks and the v before the first
  // digit are skipped, and repeated dots count as one. The first part is cut to eight bits, 300 -
  // 256 = 44, while the third may reach 65535. A fourth part appears neither in the version nor in
  // the rest.
  const Case cases[] = {
      {" v 3.1.7-beta", "3.1.7", "-beta"},
      {"12", "12.0.0", ""},
      {"1..2", "1.2.0", ""},
      {"300.1.2", "44.1.2", ""},
      {"1.2.65535", "1.2.65535", ""},
      {"1.2.3.4", "1.2.3", ""},
      {"2.25.0-1-g3330006f2", "2.25.0", "-1-g3330006f2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts with stale text, so a call that did not write rest would fail the rows that expect it
    // empty.
    std::string rest = "old";
    EXPECT_EQ(Util::rescueHolvineVersionString(c.in, rest), c.version);
    EXPECT_EQ(rest, c.rest);
  }
  std::string rest;
  // Without a digit there is no version to find; a second part above 65535 fails in its conversion
  // instead, with a different exception type.
  EXPECT_THROW(Util::rescueHolvineVersionString("abc", rest), std::out_of_range);
  EXPECT_THROW(Util::rescueHolvineVersionString("1.65536", rest), boost::bad_lexical_cast);
}

TEST(ConstantsTest, FileUriPrefix) { EXPECT_STREQ(Util::kFileUriPrefix, "file://"); }

}  // namespace
