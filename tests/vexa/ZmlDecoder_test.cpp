// Decoding messages written byte by byte into markup trees and XML text:
// element grouping and '+' elements, nil attributes, number formats,
// explicit tags, aliases, counted arrays (as chunks and inside group
// records), and the bounds on counts from the message.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/ZmlDecoder.h"

namespace {

using namespace BZML;
using boost::property_tree::ptree;
using TestSupport::LogCapture;
using VexaTest::decodeTree;
using VexaTest::decodeXml;
using VexaTest::sessionMessage;
using VexaTest::xmlDocument;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::cstr;
using VexaTestKit::f32;
using VexaTestKit::f64;
using VexaTestKit::le16;
using VexaTestKit::le32;
using VexaTestKit::le64;
using VexaTestKit::MessageWriter;
using VexaTestKit::u8;

// Both paths start with A.B, so their values land in a single B. The second chunk of id 2
// overwrites d where it stands: 2 becomes 3, and no second d appears.
TEST(ZmlDecoder, ValuesOfOneElementShareItAndRepeatsReplace) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>A.B.c", "<FRM>uint8"})
      .definition(2, {"<PTH>A.B.d", "<FRM>uint8"})
      .chunk(1, u8(1))
      .chunk(2, u8(2))
      .chunk(2, u8(3));
  EXPECT_EQ(decodeXml(m.bytes()),
            xmlDocument({"<A>", "\t<B>", "\t\t<c>1</c>", "\t\t<d>3</d>", "\t</B>", "</A>"}));
}

TEST(ZmlDecoder, PlusMarksStartNewElements) {
  MessageWriter m("0102");
  // The '+' before Sample makes each chunk of id 1 start a new Sample. Id 2 has the same path
  // without the mark, so HR 120 joins the Sample opened last. The chunk with time 20 opens a
  // second Sample, which stays without HR.
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"})
      .definition(3, {"<PTH>Log.Name", "<FRM>utf8"})
      .chunk(3, cstr("run"))
      .chunk(1, le16(10))
      .chunk(2, u8(120))
      .chunk(1, le16(20));
  EXPECT_EQ(
      decodeXml(m.bytes()),
      xmlDocument({"<Log>", "\t<Name>run</Name>", "\t<Samples>", "\t\t<Sample>",
                   "\t\t\t<Time>10</Time>", "\t\t\t<HR>120</HR>", "\t\t</Sample>", "\t\t<Sample>",
                   "\t\t\t<Time>20</Time>", "\t\t</Sample>", "\t</Samples>", "</Log>"}));
}

TEST(ZmlDecoder, NilValuesBecomeNilAttributes) {
  MessageWriter m("0102");
  // Nil comes about in two ways here: the value's text equals the nill text (255, or the word
  // none), or a format that needs bytes gets an empty chunk. The format none expects no value, so
  // Flag is an empty element without the attribute.
  m.definition(1, {"<PTH>N.HR", "<FRM>uint8,nill=255"})
      .definition(2, {"<PTH>N.Flag", "<FRM>none"})
      .definition(3, {"<PTH>N.Count", "<FRM>uint16"})
      .definition(4, {"<PTH>N.Name", "<FRM>utf8,nill=none"})
      .chunk(1, u8(255))
      .chunk(2, {})
      .chunk(3, {})  // no value
      .chunk(4, cstr("none"));
  EXPECT_EQ(decodeXml(m.bytes()),
            xmlDocument({"<N>", "\t<HR xsi:nil=\"true\"/>", "\t<Flag/>",
                         "\t<Count xsi:nil=\"true\"/>", "\t<Name xsi:nil=\"true\"/>", "</N>"}));
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  // Attributes live in the <xmlattr> child that Boost's XML writer understands. The element's own
  // data stays empty, so reading N.HR gives an empty string and not 255.
  EXPECT_EQ(tree.get<std::string>("N.HR.<xmlattr>.xsi:nil"), "true");
  EXPECT_EQ(tree.get<std::string>("N.HR"), "");
}

TEST(ZmlDecoder, NumberAndValueTexts) {
  struct Case {
    const char* format;
    Bytes value;
    const char* text;
  };
  // The rows sit at the edges of the formats. 0xFB is 251, and 251 - 256 = -5. A float64 without
  // precision is written with 17 significant digits, so 0.1 shows its binary remainder, while
  // prec=0 turns the tie 2.5 into the even 2. The utc32 value counts seconds since 1970.
  const Case cases[] = {
      {"bool", u8(1), "true"},
      {"bool", u8(0), "false"},
      {"int8", u8(0xFB), "-5"},
      {"int16", le16(0x8000), "-32768"},
      {"uint32", le32(4000000000u), "4000000000"},
      {"uint64", le64(18446744073709551615ull), "18446744073709551615"},
      {"int64", le64(0x8000000000000000ull), "-9223372036854775808"},
      {"float64", f64(0.1), "0.10000000000000001"},
      {"float32,prec=2", f32(3.14159f), "3.14"},
      {"float64,prec=0", f64(2.5), "2"},
      {"float32", f32(2.5f), "2.5"},
      {"enum:0=Off,1=On", u8(1), "On"},
      {"utc32", le32(1433154030u), "2015-06-01T10:20:30.000+00:00"},
      {"utf8", cstr("h\xC3\xA9"), "h\xC3\xA9"},
  };
  // Id 1 is defined anew for each row, so every row gets its own message and parser, and no
  // definition or tree carries over. The streamed format tells which row failed.
  for (const Case& c : cases) {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>V.X", std::string("<FRM>") + c.format}).chunk(1, c.value);
    BZML::ZmlParser parser;
    const ptree tree = decodeTree(parser, m.bytes());
    EXPECT_EQ(tree.get<std::string>("V.X"), c.text) << c.format;
  }
  // A float precision of the reference applies when the value has none.
  MessageWriter m("0102");
  // Id 2 has no path and no precision of its own. Its 1.3 is added to the last value of id 1, 2.0
  // + 1.3, and the sum replaces V.Speed. The one decimal of id 1 hides that 1.3f is not exact in
  // binary.
  m.definition(1, {"<PTH>V.Speed", "<FRM>float32,prec=1"})
      .definition(2, {"<FRM>dfloat32", "<REF>1"})
      .chunk(1, f32(2.0f))
      .chunk(2, f32(1.3f));
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  EXPECT_EQ(tree.get<std::string>("V.Speed"), "3.3");
}

TEST(ZmlDecoder, ExplicitTagTextStandsInItsParent) {
  MessageWriter m("0102");
  // The dot at the end of the path means that the value is text of B itself, beside child elements
  // such as C. The tree holds it in a child named by the explicit tag, and the XML output must put
  // the bare text in that child's place.
  m.definition(1, {"<PTH>A.B.", "<FRM>utf8"})
      .definition(2, {"<PTH>A.B.C", "<FRM>utf8"})
      .chunk(1, cstr("x"))
      .chunk(2, cstr("y"));
  const std::string xml = decodeXml(m.bytes());
  EXPECT_EQ(xml, xmlDocument({"<A>", "\t<B>", "\t\tx", "\t\t<C>y</C>", "\t</B>", "</A>"}));
  EXPECT_EQ(xml.find(ZmlDescriptor::ZML_EXPLICIT_TAG), std::string::npos);
  // The tree keeps the node.
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  EXPECT_EQ(tree.get<std::string>("A.B." + ZmlDescriptor::ZML_EXPLICIT_TAG), "x");
  // An empty explicit text leaves no trace either.
  MessageWriter empty("0102");
  empty.definition(1, {"<PTH>A.", "<FRM>utf8"}).chunk(1, cstr(""));
  EXPECT_EQ(decodeXml(empty.bytes()).find(ZmlDescriptor::ZML_EXPLICIT_TAG), std::string::npos);
}

TEST(ZmlDecoder, AliasesPlaceValuesUnderTheirPath) {
  MessageWriter m("0102");
  // Chunk 1 opens the alias S for Samples.Sample, so S.Time with 7 lands in Samples.Sample.Time.
  // The closer's value says how many aliases to close, here 1. The same id 2 then writes 8 under a
  // plain S element.
  m.definition(1, {"<PTH>Samples.Sample{S"})
      .definition(2, {"<PTH>S.Time", "<FRM>uint8"})
      .definition(3, {"<PTH>}", "<FRM>uint8"})
      .chunk(1, {})
      .chunk(2, u8(7))
      .chunk(3, u8(1))
      .chunk(2, u8(8));
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  EXPECT_EQ(tree.get<std::string>("Samples.Sample.Time"), "7");
  // After the closer the alias text is a path of its own.
  EXPECT_EQ(tree.get<std::string>("S.Time"), "8");
}

TEST(ZmlDecoder, CountedArraysAsChunksWithSeparators) {
  MessageWriter m("0113");
  // The count 2 opens Laps with its first Lap, the separator chunk moves on to the second Lap, and
  // the closer ends the array. Lap.Time is written relative to Laps, so the definition itself
  // never names the outer element.
  m.definition(1, {"<PTH>,"})
      .definition(2, {"<PTH>]"})
      .definition(3, {"<PTH>Lap.Time", "<FRM>uint16"})
      .definition(4, {"<FRM>uint8", "<PTH>Laps[Lap"})
      .chunk(4, u8(2))
      .chunk(3, le16(60))
      .chunk(1, {})
      .chunk(3, le16(61))
      .chunk(2, {});
  EXPECT_EQ(decodeXml(m.bytes()),
            xmlDocument({"<Laps>", "\t<Lap>", "\t\t<Time>60</Time>", "\t</Lap>", "\t<Lap>",
                         "\t\t<Time>61</Time>", "\t</Lap>", "</Laps>"}));
}

TEST(ZmlDecoder, ClosingATopLevelArrayForgetsEveryElement) {
  MessageWriter m("0113");
  // The order of the chunks matters: Top.A, the array, its closer, then Top.B. Without a closed
  // array in between, A and B would share one Top, as values with a common prefix do.
  m.definition(1, {"<PTH>]"})
      .definition(2, {"<PTH>Top.A", "<FRM>uint8"})
      .definition(3, {"<PTH>Top.B", "<FRM>uint8"})
      .definition(4, {"<PTH>Lap.Time", "<FRM>uint8"})
      .definition(5, {"<FRM>uint8", "<PTH>Laps[Lap"})
      .chunk(2, u8(1))
      .chunk(5, u8(1))
      .chunk(4, u8(9))
      .chunk(1, {})
      .chunk(3, u8(2));
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  // The closer emptied the node map: Top is made anew.
  EXPECT_EQ(tree.count("Top"), 2u);
  // Forgetting the elements affects where later values go, not what is already in the tree: the
  // closed array keeps its content.
  EXPECT_EQ(tree.get<std::string>("Laps.Lap.Time"), "9");
}

TEST(ZmlDecoder, MessagesBeforeCountedArraysLeaveArrayPathsAlone) {
  LogCapture log;  // the 0102 set reports the counted array
  for (const char* version : {"0102", "0113"}) {
    MessageWriter m(version);
    // The same bytes are decoded under both versions, apart from the version itself. No closer
    // follows, so under 0113 the array is still open when the message ends, and its value must be
    // in the tree all the same.
    m.definition(1, {"<PTH>Lap.Time", "<FRM>uint8"})
        .definition(2, {"<FRM>uint8", "<PTH>Laps[Lap"})
        .chunk(2, u8(1))
        .chunk(1, u8(9));
    BZML::ZmlParser parser;
    const ptree tree = decodeTree(parser, m.bytes());
    // Under 0113 the count opens Laps, and Lap.Time is placed inside it. Under 0102 the counted
    // array opens nothing, and the path is used as it is defined.
    if (std::string(version) == "0113")
      EXPECT_EQ(tree.get<std::string>("Laps.Lap.Time"), "9");
    else
      EXPECT_EQ(tree.get<std::string>("Lap.Time"), "9");
  }
}

TEST(ZmlDecoder, CountedArraysInsideGroupRecords) {
  // Each lap takes 3 bytes, a 16-bit time and an 8-bit rate, so two laps fill 6 bytes. The record
  // holds no separator or closer: the count alone tells where one lap ends and where the fields
  // after the array begin.
  const std::string xml = decodeXml(sessionMessage(2, cat({le16(60), u8(120), le16(61), u8(121)})));
  EXPECT_EQ(
      xml, xmlDocument({"<Laps>", "\t<Lap>", "\t\t<Time>60</Time>", "\t\t<HR>120</HR>", "\t</Lap>",
                        "\t<Lap>", "\t\t<Time>61</Time>", "\t\t<HR>121</HR>", "\t</Lap>", "</Laps>",
                        "<Session>", "\t<Name>am</Name>", "</Session>"}));
  // No laps: the array's element is there, empty.
  BZML::ZmlParser parser;
  const ptree empty = decodeTree(parser, sessionMessage(0, {}));
  EXPECT_EQ(empty.count("Laps"), 1u);
  EXPECT_EQ(empty.get<std::string>("Session.Name"), "am");
}

TEST(ZmlDecoder, CountsThatDoNotFitEndTheRecord) {
  LogCapture log;
  // 200 laps of 3 bytes each cannot follow in the 9 bytes left.
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, sessionMessage(200, cat({le16(60), u8(120)})));
  // The count is refused before any lap is read, so even the one lap whose bytes are present
  // leaves no Laps element. Session is missing too, because the record ends there and its fields
  // after the array are not read.
  EXPECT_EQ(tree.count("Laps"), 0u);
  EXPECT_EQ(tree.count("Session"), 0u);
  // The next message of the same parser decodes normally: no array stays
  // open.
  const ptree next = decodeTree(parser, sessionMessage(1, cat({le16(60), u8(120)})));
  EXPECT_EQ(next.get<std::string>("Laps.Lap.Time"), "60");
  EXPECT_EQ(next.get<std::string>("Session.Name"), "am");
}

TEST(ZmlDecoder, PlusMarksInsideArrayElementsStayAtTheirComponent) {
  MessageWriter m("0113");
  m.definition(1, {"<PTH>,"})
      .definition(2, {"<PTH>]"})
      .definition(3, {"<PTH>Lap+Split.Time", "<FRM>uint8"})
      .definition(4, {"<FRM>uint8", "<PTH>Laps[Lap"})
      .chunk(4, u8(2))
      .chunk(3, u8(1))
      .chunk(3, u8(2))
      .chunk(1, {})
      .chunk(3, u8(3))
      .chunk(2, {});
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  // This has to be an ASSERT: the iterator below is advanced to the second child without a check
  // against the end.
  ASSERT_EQ(tree.get_child("Laps").count("Lap"), 2u);
  auto lap = tree.get_child("Laps").begin();
  EXPECT_EQ(lap->second.count("Split"), 2u);
  ++lap;
  EXPECT_EQ(lap->second.count("Split"), 1u);
  EXPECT_EQ(lap->second.get<std::string>("Split.Time"), "3");
}

TEST(ZmlDecoder, RecordsAndHelpers) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>T.When", "<FRM>utc64"})
      .definition(2, {"<PTH>T.Speed", "<FRM>float32"})
      .chunk(1, le64(1500000000123456ull))
      .chunk(2, f32(1.5f));
  // Parser and decoder share one descriptor set. The definitions that the parser reads from the
  // message are thus the ones the decoder uses to give its records paths and formats.
  auto set = std::make_shared<ZmlDescriptor>();
  BZML::ZmlParser parser(set);
  ZmlDecoder decoder(set);
  const VexaTest::ExactBuffer exact(m.bytes());
  parser.decodeWith(decoder, exact.data(), exact.size());
  // The message has four chunks, but definitions do not count as records, which leaves the two
  // values with indexes 0 and 1.
  ASSERT_EQ(decoder.recordCount(), 2u);
  const ChunkData first = decoder.getChunkData(0);
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.path, "T.When");
  // The value counts microseconds: 1500000000 seconds and 123456 microseconds. The text keeps
  // milliseconds, so the fraction is cut to .123.
  EXPECT_EQ(first.value, "2017-07-14T02:40:00.123+00:00");
  EXPECT_EQ(first.format, FormatUtc64);
  EXPECT_EQ(decoder.getChunkData(1).value, "1.5");
  EXPECT_THROW(decoder.getChunkData(2), std::out_of_range);

  EXPECT_EQ(decoder.getNodeForPath("T"), nullptr);  // before the tree is built
  // getData() builds the tree that getNodeForPath() searches. Without this call the look-ups below
  // would still give null.
  const ptree tree = decoder.getData();
  ASSERT_NE(decoder.getNodeForPath("T"), nullptr);
  EXPECT_EQ(decoder.getNodeForPath("T")->get<std::string>("Speed"), "1.5");
  EXPECT_EQ(decoder.getNodeForPath("T.Nothing"), nullptr);

  EXPECT_EQ(decoder.iso8601TimeConversion("1500000000123456", FormatUtc64),
            "2017-07-14T02:40:00.123+00:00");
  EXPECT_THROW(decoder.iso8601TimeConversion("soon", FormatUtc64), boost::bad_lexical_cast);

  std::ostringstream out;
  decoder.get(out);
  EXPECT_EQ(out.str(), ZmlDecoder::treeToStr(tree));
  EXPECT_EQ(out.str(), decodeXml(m.bytes()));
}

TEST(ZmlDecoder, TreeToStrRendersAnyTree) {
  ptree tree;
  // This tree is made by hand, with no message or descriptors behind it. It shows that the
  // rendering rests on the node names alone: <xmlattr> becomes attributes, and the explicit tag
  // becomes bare text.
  tree.put("Settings.Name", "Ann");
  tree.put("Settings.Name.<xmlattr>.lang", "en");
  tree.add("Settings." + ZmlDescriptor::ZML_EXPLICIT_TAG, "text");
  EXPECT_EQ(ZmlDecoder::treeToStr(tree),
            xmlDocument({"<Settings>", "\t<Name lang=\"en\">Ann</Name>", "\ttext", "</Settings>"}));
  EXPECT_EQ(ZmlDecoder::treeToStr(ptree()), xmlDocument({}));
}

TEST(ZmlDecoder, AliasCloserCountsThatAreNoNumberFailTheTree) {
  MessageWriter m("0102");
  // The closer's value is read as a number of aliases, but its utf8 format lets any text through.
  // The word many gets as far as building the tree and fails in the conversion there.
  m.definition(1, {"<PTH>A.B{S"})
      .definition(2, {"<PTH>}", "<FRM>utf8"})
      .chunk(1, {})
      .chunk(2, cstr("many"));
  const VexaTest::ExactBuffer exact(m.bytes());
  BZML::ZmlParser parser;
  EXPECT_THROW(parser.decode(exact.data(), exact.size()), boost::bad_lexical_cast);
  LogCapture log;
  std::ostringstream out;
  BZML::ZmlParser again;
  // The same failure surfaces in two ways: decode() lets the exception out, while decodeToZml()
  // catches it, logs an error and writes nothing to the stream.
  again.decodeToZml(exact.data(), exact.size(), out);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "ZmlDecoder::treeToStr: Failed to generate string from the decoded tree"));
}

TEST(ZmlDecoder, DeepPathsAreSkipped) {
  LogCapture log;
  // The loop gives a path of 201 components. Its value is dropped whole, with no partial branch of
  // A elements left behind, and the chunk after it still decodes.
  std::string deep = "A";
  for (int i = 0; i < 200; ++i) deep += ".A";
  MessageWriter m("0102");
  m.definition(1, {"<PTH>" + deep, "<FRM>uint8"})
      .definition(2, {"<PTH>B.C", "<FRM>uint8"})
      .chunk(1, u8(1))
      .chunk(2, u8(2));
  BZML::ZmlParser parser;
  const ptree tree = decodeTree(parser, m.bytes());
  EXPECT_EQ(tree.count("A"), 0u);
  EXPECT_EQ(tree.get<std::string>("B.C"), "2");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "is skipped"));
}

}  // namespace
