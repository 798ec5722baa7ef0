// Encoding markup: explicit tags, the bytes written for leaves, '+'
// elements, nil, counted arrays, aliases, group records within the chunk
// limit, encoding below a path, and XML -> message -> XML round trips.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/ZmlDecoder.h"
#include "vexa/ZmlEncoder.h"

namespace {

using namespace BZML;
using boost::property_tree::ptree;
using TestSupport::LogCapture;
using VexaTest::decodeXml;
using VexaTest::define;
using VexaTest::xmlDocument;
using VexaTestKit::Bytes;
using VexaTestKit::hex;

// The chunks after the 8-byte header, as hex.
std::string chunksOf(const std::vector<std::uint8_t>& message) {
  if (message.size() < 8) return "short:" + hex(message);
  return hex(Bytes(message.begin() + 8, message.end()));
}

std::string headerOf(const std::vector<std::uint8_t>& message) {
  return std::string(message.begin(), message.begin() + std::min<std::size_t>(8, message.size()));
}

TEST(ZmlEncoder, ExplicitTagsWrapTextBesideChildElements) {
  const std::string& kTag = ZmlDescriptor::ZML_EXPLICIT_TAG;
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"<A>text<B>x</B></A>", "<A><" + kTag + ">text</" + kTag + "><B>x</B></A>"},
      {"<A><B>x</B>tail</A>", "<A><B>x</B><" + kTag + ">tail</" + kTag + "></A>"},
      {"<A><B/>mid<C/></A>", "<A><B/><" + kTag + ">mid</" + kTag + "><C/></A>"},
      {"<A>only</A>", "<A>only</A>"},
      {"<A>\n  <B>x</B>\n</A>", "<A>\n  <B>x</B>\n</A>"},
      {"<?xml version=\"1.0\"?>\n<A>t<B/></A>",
       "<?xml version=\"1.0\"?>\n<A><" + kTag + ">t</" + kTag + "><B/></A>"},
      {"<A><B>x</A>", "<A><B>x</A>"},  // no XML: unchanged
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ZmlEncoder::addExplicitTags(c.in), c.out) << c.in;
}

class ZmlEncoderTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> encode(const std::string& xml, std::uint64_t limit = 0,
                                   const std::string& path = "") {
    ZmlEncoder encoder(set);
    const std::uint64_t size = encoder.encode(xml, path, limit);
    EXPECT_EQ(size, encoder.getDataSize());
    return encoder.getData();
  }

  std::shared_ptr<ZmlDescriptor> set = std::make_shared<ZmlDescriptor>();
};

TEST_F(ZmlEncoderTest, KnownLeavesAreWrittenInTreeOrder) {
  set->setVersion(kVersion0102);
  ASSERT_TRUE(define(*set, 1, {"<PTH>S.Name", "<FRM>utf8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>S.Age", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>S.Temp", "<FRM>int16", "<MOD>x/10,y*10"}));
  const auto message = encode(
      "<S><Age>42</Age><Unknown>1</Unknown><Name>Ann</Name>"
      "<Temp>-2.5</Temp></S>");
  EXPECT_EQ(headerOf(message), "VEXA0102");
  EXPECT_EQ(chunksOf(message), "02 01 2A 01 04 41 6E 6E 00 03 02 E7 FF");
}

TEST_F(ZmlEncoderTest, LeadingMembersOfPlusElementsComeFirst) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"}));
  const auto message = encode(
      "<Log><Samples><Sample><HR>120</HR><Time>1</Time></Sample>"
      "<Sample><HR>121</HR></Sample><Sample><Time>3</Time><HR>122</HR></Sample></Samples></Log>");
  EXPECT_EQ(chunksOf(message), "01 01 01 02 01 78 02 01 79 01 01 03 02 01 7A");
}

TEST_F(ZmlEncoderTest, NilLeaves) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>N.HR", "<FRM>uint8,nill=255"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>N.Count", "<FRM>uint16"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>N.Name", "<FRM>utf8,nill=none"}));
  const auto message = encode(
      "<N><HR/><HR xsi:nil=\"true\"/><HR>7</HR><Count/><Count xsi:nil=\"true\"/>"
      "<Name xsi:nil=\"true\"/></N>");
  // Nillable: the nil text; not nillable: an empty element writes an empty
  // chunk and the nil attribute nothing.
  EXPECT_EQ(chunksOf(message), "01 01 FF 01 01 FF 01 01 07 02 00 03 05 6E 6F 6E 65 00");
}

TEST_F(ZmlEncoderTest, CountedArraysWriteCountSeparatorsAndCloser) {
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 1, {"<PTH>,"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>]"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Lap.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 4, {"<FRM>uint8", "<PTH>Laps[Lap"}));
  const auto message = encode(
      "<Laps><Lap><Time>1</Time></Lap><Lap><Time>2</Time></Lap><Lap><Time>3</Time></Lap></Laps>");
  EXPECT_EQ(headerOf(message), "VEXA0113");
  EXPECT_EQ(chunksOf(message), "04 01 03 03 01 01 01 00 03 01 02 01 00 03 01 03 02 00");
  // An empty array: its count and closer.
  EXPECT_EQ(chunksOf(encode("<Laps/>")), "04 01 00 02 00");
  // Nothing the set knows.
  EXPECT_EQ(chunksOf(encode("<Root><Laps><x/></Laps></Root>")), "");
}

TEST_F(ZmlEncoderTest, AliasOpenersAreClosedBeforeTheNextSiblingAndAtTheEnd) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Samples.Sample{S"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>S.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>}", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>Samples.Count", "<FRM>uint8"}));
  EXPECT_EQ(chunksOf(encode("<Samples><Sample><Time>7</Time></Sample><Count>1</Count>"
                            "</Samples>")),
            "01 00 02 01 07 03 01 01 04 01 01");
  EXPECT_EQ(chunksOf(encode("<Samples><Sample><Time>7</Time></Sample></Samples>")),
            "01 00 02 01 07 03 01 01");
}

TEST_F(ZmlEncoderTest, GroupRecordsWithinTheChunkLimit) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Recs+Rec.A", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Recs.Rec.B", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 10, {"<GRP>1,2"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Recs.Name", "<FRM>utf8"}));
  const std::string xml = "<Recs><Rec><A>5</A><B>6</B></Rec><Rec><A>7</A><B>8</B></Rec></Recs>";
  EXPECT_EQ(chunksOf(encode(xml)), "0A 04 05 06 07 08");
  EXPECT_EQ(chunksOf(encode(xml, 5)), "0A 02 05 06 0A 02 07 08");
  // A plain leaf flushes the group; a record cut short is dropped.
  EXPECT_EQ(chunksOf(encode("<Recs><Rec><A>5</A><B>6</B></Rec><Name>x</Name>"
                            "<Rec><A>7</A></Rec></Recs>")),
            "0A 02 05 06 03 02 78 00");
}

TEST_F(ZmlEncoderTest, EncodingBelowAPath) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Settings.A", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Other.B", "<FRM>uint8"}));
  ptree tree;
  tree.put("Settings.A", "1");
  tree.put("Other.B", "2");
  ZmlEncoder encoder(set);
  EXPECT_EQ(encoder.encode(tree, "Settings", 0), 11u);
  EXPECT_EQ(chunksOf(encoder.getData()), "01 01 01");
  // A path the tree lacks: the header only.
  ZmlEncoder missing(set);
  EXPECT_EQ(missing.encode(tree, "Nowhere", 0), 8u);
  EXPECT_EQ(headerOf(missing.getData()), "VEXA0102");
}

TEST_F(ZmlEncoderTest, TextThatIsNoXmlWritesNothing) {
  LogCapture log;
  ZmlEncoder encoder(set);
  EXPECT_EQ(encoder.encode("<A><B>", 0), 0u);
  EXPECT_EQ(encoder.getDataSize(), 0u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ZmlEncoder::encode: Failed to parse <A><B> as xml"));
}

// Markup from outside nested deeper than any tree the descriptors describe
// is refused before parsing, without exhausting the stack.
TEST_F(ZmlEncoderTest, DeeplyNestedTextWritesNothing) {
  LogCapture log;
  std::string xml;
  for (int i = 0; i < 100000; ++i) xml += "<A>";
  for (int i = 0; i < 100000; ++i) xml += "</A>";
  ZmlEncoder encoder(set);
  EXPECT_EQ(encoder.encode(xml, 0), 0u);
  EXPECT_EQ(encoder.getDataSize(), 0u);
  EXPECT_EQ(ZmlEncoder::addExplicitTags(xml), xml);
}

TEST_F(ZmlEncoderTest, TimeTextsThatAreNoTimeRaise) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>T.When", "<FRM>utc32"}));
  ZmlEncoder encoder(set);
  EXPECT_ANY_THROW(encoder.encode("<T><When>2015-13-45T99:00:00</When></T>", 0));
}

// XML -> message -> XML through the parser, the text written as the
// decoder writes it.
struct RoundTrip {
  const char* name;
  const char* version;
  std::vector<std::vector<std::string>> definitions;  // id = index + 1
  std::vector<std::string> lines;
};

class ZmlRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ZmlRoundTrip, XmlComesBackUnchanged) {
  const RoundTrip& c = GetParam();
  auto set = std::make_shared<ZmlDescriptor>();
  set->setVersion(VexaTest::versionNumber(c.version));
  std::uint16_t id = 1;
  for (const auto& lines : c.definitions) {
    Bytes payload = VexaTestKit::le16(id++);
    for (const std::string& line : lines) {
      payload.insert(payload.end(), line.begin(), line.end());
      payload.push_back('\n');
    }
    ASSERT_TRUE(set->parseDescriptor(payload.data(), payload.size()));
  }
  std::string xml = xmlDocument({});
  for (const std::string& line : c.lines) xml += line + "\n";
  BZML::ZmlParser parser(set);
  const std::uint64_t size = parser.encode(xml, "", 0);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(headerOf(parser.getData()), std::string("VEXA") + c.version);
  EXPECT_EQ(decodeXml(parser, parser.getData()), xml) << hex(parser.getData());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ZmlRoundTrip,
    ::testing::Values(
        RoundTrip{
            "values",
            "0102",
            {{"<PTH>S.Name", "<FRM>utf8"},
             {"<PTH>S.Age", "<FRM>uint8"},
             {"<PTH>S.On", "<FRM>bool"},
             {"<PTH>S.Mode", "<FRM>enum:0=Off,1=On"},
             {"<PTH>S.Weight", "<FRM>float32,prec=1"},
             {"<PTH>S.Temp", "<FRM>int16,prec=1", "<MOD>x/10,y*10"},
             {"<PTH>S.When", "<FRM>local64"},
             {"<PTH>S.HR", "<FRM>uint8,nill=255"}},
            {"<S>", "\t<Name>Ann</Name>", "\t<Age>42</Age>", "\t<On>true</On>", "\t<Mode>On</Mode>",
             "\t<Weight>71.5</Weight>", "\t<Temp>-2.5</Temp>",
             "\t<When>2015-06-01T10:20:30.500+02:00</When>", "\t<HR xsi:nil=\"true\"/>", "</S>"}},
        RoundTrip{"plus_elements",
                  "0102",
                  {{"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"},
                   {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"}},
                  {"<Log>", "\t<Samples>", "\t\t<Sample>", "\t\t\t<Time>10</Time>",
                   "\t\t\t<HR>120</HR>", "\t\t</Sample>", "\t\t<Sample>", "\t\t\t<Time>20</Time>",
                   "\t\t</Sample>", "\t</Samples>", "</Log>"}},
        RoundTrip{
            "aliases",
            "0102",
            {{"<PTH>Samples.Sample{S"}, {"<PTH>S.Time", "<FRM>uint8"}, {"<PTH>}", "<FRM>uint8"}},
            {"<Samples>", "\t<Sample>", "\t\t<Time>7</Time>", "\t</Sample>", "</Samples>"}},
        RoundTrip{"counted_arrays",
                  "0113",
                  {{"<PTH>,"},
                   {"<PTH>]"},
                   {"<PTH>Lap.Time", "<FRM>uint16"},
                   {"<FRM>uint8", "<PTH>Laps[Lap"},
                   {"<PTH>Session.Name", "<FRM>utf8"}},
                  {"<Laps>", "\t<Lap>", "\t\t<Time>60</Time>", "\t</Lap>", "\t<Lap>",
                   "\t\t<Time>61</Time>", "\t</Lap>", "</Laps>", "<Session>", "\t<Name>am</Name>",
                   "</Session>"}},
        RoundTrip{
            "group_records",
            "0102",
            {{"<PTH>Recs+Rec.A", "<FRM>uint8"}, {"<PTH>Recs.Rec.B", "<FRM>uint16"}, {"<GRP>1,2"}},
            {"<Recs>", "\t<Rec>", "\t\t<A>5</A>", "\t\t<B>600</B>", "\t</Rec>", "\t<Rec>",
             "\t\t<A>7</A>", "\t\t<B>800</B>", "\t</Rec>", "</Recs>"}},
        RoundTrip{"explicit_text",
                  "0102",
                  {{"<PTH>A.B.", "<FRM>utf8"}, {"<PTH>A.B.C", "<FRM>utf8"}},
                  {"<A>", "\t<B>", "\t\tx", "\t\t<C>y</C>", "\t</B>", "</A>"}}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

}  // namespace
