// The parser's decode and encode operations: which decoder and encoder run,
// what reaches the caller (results, streams, lists, files, exceptions), the
// descriptor pre-pass of the JSON decoder, descriptor sets shared across
// messages, and the message kept after a failed encode.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlParser.h"

namespace {

using namespace BZML;
using boost::property_tree::ptree;
using TestSupport::LogCapture;
using VexaTest::ExactBuffer;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::cstr;
using VexaTestKit::MessageWriter;
using VexaTestKit::u8;
namespace Json = Util::Json;

// Builds one small message and drives it through ZmlParser in both directions, comparing results
// down to single bytes. Decoding teaches a parser's descriptor set which id belongs to which path
// and format, and encoding later looks paths up in that same set, so the encode tests decode a
// message first. The message holds two definitions followed by their two values, and several tests
// share it. Two other pieces of state matter: a set may be shared between parsers, and a parser
// keeps its last encoded message until another encode replaces it.
Bytes settingsMessage() {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Settings.Name", "<FRM>utf8"})
      .definition(2, {"<PTH>Settings.Age", "<FRM>uint8"})
      .chunk(1, cstr("Ann"))
      .chunk(2, u8(42));
  return m.bytes();
}

TEST(ZmlParserFacade, DecodingToTreesAndXml) {
  const ExactBuffer exact(settingsMessage());
  ZmlParser parser;
  const ptree tree = parser.decode(exact.data(), exact.size());
  EXPECT_EQ(tree.get<std::string>("Settings.Name"), "Ann");
  EXPECT_EQ(tree.get<int>("Settings.Age"), 42);
  std::ostringstream xml;
  parser.decodeToZml(exact.data(), exact.size(), xml);
  EXPECT_EQ(xml.str(), VexaTest::xmlDocument(
                           {"<Settings>", "\t<Name>Ann</Name>", "\t<Age>42</Age>", "</Settings>"}));
}

TEST(ZmlParserFacade, DecodingToJson) {
  const ExactBuffer exact(settingsMessage());
  ZmlParser parser;
  // Keys come out sorted, Age before Name, although the Name chunk comes first in the message; the
  // XML above keeps the chunk order. The uint8 format is what makes 42 a bare number here.
  EXPECT_EQ(Json::write(parser.decodeToJson(exact.data(), exact.size())),
            R"({"Settings":{"Age":42,"Name":"Ann"}})");
  std::ostringstream compact;
  parser.decodeToJson(exact.data(), exact.size(), compact, false);
  EXPECT_EQ(compact.str(), R"({"Settings":{"Age":42,"Name":"Ann"}})");
  std::ostringstream pretty;
  parser.decodeToJson(exact.data(), exact.size(), pretty, true);
  EXPECT_EQ(pretty.str(),
            "{\n    \"Settings\" : {\n        \"Age\" : 42,\n"
            "        \"Name\" : \"Ann\"\n    }\n}");

  // Split into timeline documents: the list's contents are replaced.
  std::vector<std::string> texts{"old"};
  parser.decodeToJson(exact.data(), exact.size(), texts, TimelineJsonFormatter::Options());
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"Settings":{"Age":42,"Name":"Ann"}})"}));
  TestSupport::TempDir dir;
  std::vector<std::string> files{"old"};
  // The name holds no number conversion, so the document number goes in front of the extension:
  // settings.json becomes settings-1.json even though there is just one document.
  const std::string name = (dir.path() / "settings.json").string();
  parser.decodeToJson(exact.data(), exact.size(), name, files, TimelineJsonFormatter::Options());
  ASSERT_EQ(files, (std::vector<std::string>{(dir.path() / "settings-1.json").string()}));
  EXPECT_EQ(TestSupport::readFile(files[0]), texts[0]);
}

TEST(ZmlParserFacade, MessagesThatAreNoMessageRaise) {
  ZmlParser parser;
  // Seven bytes, one short of the eight that a header takes. The next buffer has the full length
  // but a B where the A belongs, so it can only fail on its content.
  const ExactBuffer shortMessage(VexaTestKit::text("VEXA010"));
  const ExactBuffer wrongMagic(VexaTestKit::text("VEXB0102"));
  std::ostringstream out;
  std::vector<std::string> list;
  for (const ExactBuffer* b : {&shortMessage, &wrongMagic}) {
    EXPECT_THROW(parser.decode(b->data(), b->size()), VexaException);
    EXPECT_THROW(parser.decodeToZml(b->data(), b->size(), out), VexaException);
    EXPECT_THROW(parser.decodeToJson(b->data(), b->size()), VexaException);
    EXPECT_THROW(parser.decodeToJson(b->data(), b->size(), out, false), VexaException);
    EXPECT_THROW(parser.decodeToJson(b->data(), b->size(), list, TimelineJsonFormatter::Options()),
                 VexaException);
  }
  // The loop above has already shown that this call raises, so a missing exception needs no branch
  // here; the block exists to compare the text.
  try {
    parser.decode(shortMessage.data(), shortMessage.size());
  } catch (const VexaException& e) {
    EXPECT_STREQ(e.what(), "ZmlParser::decode: unexpected end of message");
  }
  // Corrupt descriptor text: the definitions read before it stay.
  LogCapture log;
  MessageWriter corrupt("0102");
  // Id 1 is well formed; the text of id 2 lacks its opening angle bracket. The exception does not
  // roll back the set, so id 1 can still be looked up while id 2 was never added.
  corrupt.definition(1, {"<PTH>A.B", "<FRM>uint8"})
      .definitionBytes(cat({VexaTestKit::le16(2), VexaTestKit::text("PTH>x\n")}));
  const ExactBuffer bad(corrupt.bytes());
  EXPECT_THROW(parser.decode(bad.data(), bad.size()), VexaException);
  EXPECT_NE(parser.getDescriptor()->getDescriptor(1), nullptr);
  EXPECT_EQ(parser.getDescriptor()->getDescriptor(2), nullptr);
}

TEST(ZmlParserFacade, TheJsonDecoderReadsDescriptorsFirst) {
  MessageWriter only("0102");
  only.definition(1, {"<PTH>A.B", "<FRM>uint8"}).definition(2, {"<PTH>A.C", "<FRM>utf8"});
  // A message of descriptors only: the pre-pass handles it.
  ZmlParser jsonParser;
  const ExactBuffer descriptors(only.bytes());
  // No value follows the definitions, so the JSON result is null and the tree is empty. Comparing
  // the two sets then shows that the pre-pass learns the same paths as the ordinary decode.
  EXPECT_TRUE(jsonParser.decodeToJson(descriptors.data(), descriptors.size()).is_null());
  ZmlParser treeParser;
  EXPECT_TRUE(treeParser.decode(descriptors.data(), descriptors.size()).empty());
  EXPECT_EQ(jsonParser.getDescriptor()->getRawPathDescriptors(),
            treeParser.getDescriptor()->getRawPathDescriptors());

  // A value ahead of its definition: only the JSON decoder knows it.
  MessageWriter early("0102");
  // The chunk for id 3 stands before the definition of id 3. A single pass meets an unknown id and
  // skips it, while a pass that collects definitions first can already place the 7 under A.D.
  early.chunk(3, u8(7)).definition(3, {"<PTH>A.D", "<FRM>uint8"});
  const ExactBuffer ahead(early.bytes());
  ZmlParser json2;
  EXPECT_EQ(Json::write(json2.decodeToJson(ahead.data(), ahead.size())), R"({"A":{"D":7}})");
  LogCapture log;
  // A fresh parser is needed: json2 has learned id 3 by now and would no longer show the skip.
  ZmlParser tree2;
  EXPECT_TRUE(tree2.decode(ahead.data(), ahead.size()).empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "ZmlParser::decode: unknown chunk id: 3, skipping"));
}

TEST(ZmlParserFacade, ASharedSetServesLaterMessages) {
  auto set = std::make_shared<ZmlDescriptor>();
  ZmlParser first(set);
  MessageWriter definitions("0102");
  definitions.definition(1, {"<PTH>A.B", "<FRM>uint8"});
  const ExactBuffer d(definitions.bytes());
  // The result is ignored; the call is made for its effect on the set, which from here on knows id
  // 1 as A.B.
  first.decode(d.data(), d.size());
  MessageWriter values("0102");
  // This message carries a value and no definition, so it can be decoded only with what the first
  // parser left in the shared set.
  values.chunk(1, u8(5));
  const ExactBuffer v(values.bytes());
  ZmlParser second(set);
  EXPECT_EQ(second.decode(v.data(), v.size()).get<int>("A.B"), 5);
  EXPECT_EQ(Json::write(second.decodeToJson(v.data(), v.size())), R"({"A":{"B":5}})");
  // A replaced set is used from then on.
  second.setDescriptors(std::make_shared<ZmlDescriptor>());
  LogCapture log;
  EXPECT_TRUE(second.decode(v.data(), v.size()).empty());
}

TEST(ZmlParserFacade, EncodingKeepsTheMessage) {
  ZmlParser parser;
  const ExactBuffer exact(settingsMessage());
  parser.decode(exact.data(), exact.size());  // learns the definitions

  ptree tree;
  tree.put("Settings.Age", "43");
  // Other.X must leave no trace: it lies outside the Settings part asked for, and no definition
  // names it.
  tree.put("Other.X", "1");
  EXPECT_EQ(parser.encode(tree, "Settings", 0), 11u);
  // Eight header bytes spelling VEXA0102, then id 2, length 1 and the value 2B, which is 43: 8 + 3
  // = 11, the size returned.
  EXPECT_EQ(VexaTestKit::hex(parser.getData()), "56 45 58 41 30 31 30 32 02 01 2B");
  EXPECT_EQ(parser.getDataSize(), 11u);

  EXPECT_EQ(parser.encode("<Settings><Name>Bo</Name></Settings>", "", 0), 13u);
  // The text is stored with its closing zero, so Bo takes three bytes and the message 8 + 2 + 3 =
  // 13.
  EXPECT_EQ(VexaTestKit::hex(parser.getData()), "56 45 58 41 30 31 30 32 01 03 42 6F 00");

  EXPECT_EQ(parser.encodeJson(R"({"Settings":{"Age":44,"Name":"Cy"}})", 0), 16u);
  // Chunks follow the order of the JSON object, so id 2 (Age) precedes id 1 (Name), the reverse of
  // the order in which they were defined.
  EXPECT_EQ(VexaTestKit::hex(parser.getData()), "56 45 58 41 30 31 30 32 02 01 2C 01 03 43 79 00");

  // Chunks beyond the limit are left out.
  LogCapture log;
  // Cyrus and its closing zero need six bytes, more than the limit of 4, so that chunk goes; Age
  // fits and leaves 8 + 3 = 11. The limit works per chunk, as the whole message is longer than 4.
  EXPECT_EQ(parser.encodeJson(R"({"Settings":{"Age":44,"Name":"Cyrus"}})", 4), 11u);

  // Text the encoders cannot read: no message for markup, the header for
  // JSON.
  EXPECT_EQ(parser.encode("<Settings>", "", 0), 0u);
  EXPECT_TRUE(parser.getData().empty());
  EXPECT_EQ(parser.encodeJson("{", 0), 8u);
  EXPECT_EQ(parser.getDataSize(), 8u);
}

TEST(ZmlParserFacade, AnEncoderThatRaisesLeavesThePreviousMessage) {
  ZmlParser parser;
  MessageWriter m("0102");
  m.definition(1, {"<PTH>T.When", "<FRM>utc32"}).definition(2, {"<PTH>T.N", "<FRM>uint8"});
  const ExactBuffer exact(m.bytes());
  parser.decode(exact.data(), exact.size());
  ASSERT_EQ(parser.encodeJson(R"({"T":{"N":1}})", 0), 11u);
  const std::vector<std::uint8_t> before = parser.getData();
  // Month 13 and day 45 parse as JSON but not as a date, so the failure comes while a value is
  // being converted, after encoding has begun. The earlier message must survive it byte for byte.
  EXPECT_ANY_THROW(parser.encodeJson(R"({"T":{"When":"2015-13-45T00:00:00+00:00"}})", 0));
  EXPECT_EQ(parser.getData(), before);
  // Same bad date by way of markup, because the two encoders are separate paths to the same stored
  // message.
  EXPECT_ANY_THROW(parser.encode("<T><When>2015-13-45T00:00:00+00:00</When></T>", "", 0));
  EXPECT_EQ(parser.getData(), before);
}

}  // namespace
