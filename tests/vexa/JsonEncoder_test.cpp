// Encoding JSON: the chunks written for leaves, empty objects, leading
// members, aliases, arrays of every dialect, nillable candidates, competing
// groups, failures, and JSON -> message -> JSON round trips.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/JsonEncoder.h"
#include "vexa/TimelineJsonFormatter.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::decodeJson;
using VexaTest::define;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::cstr;
using VexaTestKit::hex;
using VexaTestKit::le16;
using VexaTestKit::MessageWriter;
using VexaTestKit::u8;
namespace Json = Util::Json;

// Cuts off the 8-byte header and gives the rest as hex. A message of just the header gives an
// empty text; a shorter one gets a prefix that cannot match any expected chunks.
std::string chunksOf(const std::vector<std::uint8_t>& message) {
  if (message.size() < 8) return "short:" + hex(message);
  return hex(Bytes(message.begin() + 8, message.end()));
}

// Parses the text and writes it out again, so documents compare by content and not by layout.
std::string canonical(const std::string& text) {
  Json::Value value;
  if (!Json::read(text, value)) return "not JSON: " + text;
  return Json::write(value);
}

// Google Test builds a new fixture for each test, so the descriptor set starts empty and chunk ids
// can begin at 1 again.
class JsonEncoderTest : public ::testing::Test {
 protected:
  // Uses a new encoder on the current definitions, so a test can add definitions between calls.
  // The size check does not hold for JSON that fails to parse (0 returned, 8 bytes stored); such
  // input needs a JsonEncoder of its own.
  std::string encode(const std::string& json, std::uint64_t limit = 0) {
    JsonEncoder encoder(set);
    const std::uint64_t size = encoder.encode(json, limit);
    EXPECT_EQ(size, encoder.getDataSize()) << json;
    return chunksOf(encoder.getData());
  }

  std::shared_ptr<ZmlDescriptor> set = std::make_shared<ZmlDescriptor>();
};

// A chunk reads as id, payload size, payload. Age (id 2) precedes Name (id 1) because members are
// visited in key order, not by input or id. The text takes 4 bytes with its closing zero, and -2
// as int16 is FE FF, low byte first. Members without a definition are left out.
TEST_F(JsonEncoderTest, LeavesByPath) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>S.Name", "<FRM>utf8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>S.Age", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Top", "<FRM>int16"}));
  EXPECT_EQ(encode(R"({"S":{"Name":"Ann","Age":42,"Unknown":1},"Top":-2,"Other":{"x":1}})"),
            "02 01 2A 01 04 41 6E 6E 00 03 02 FE FF");
}

// An empty object is looked up under its own path and written as the nill value found there, 9 for
// A.B. The root has the empty path, which the lone plus sign in definition 1 stands for.
TEST_F(JsonEncoderTest, EmptyObjectsAreNullLeaves) {
  JsonEncoder none(set);
  EXPECT_EQ(none.encode("{}", 0), 8u);  // no definition for the empty path
  ASSERT_TRUE(define(*set, 1, {"<PTH>+", "<FRM>uint8,nill=7"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>A.B", "<FRM>uint8,nill=9"}));
  EXPECT_EQ(encode("{}"), "01 01 07");
  EXPECT_EQ(encode(R"({"A":{"B":{}}})"), "02 01 09");
}

// The plus sign in definition 1 marks Time as leading its element, so it is written first although
// it sorts last; Alt (05) and HR (78, which is 120) follow in key order. The second element has no
// Time and simply starts with its HR.
TEST_F(JsonEncoderTest, TheLeadingMemberComesFirst) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Log.Samples.Sample.Alt", "<FRM>uint8"}));
  EXPECT_EQ(encode(R"({"Log":{"Samples":[{"HR":120,"Alt":5,"Time":1},{"HR":121}]}})"),
            "01 01 01 03 01 05 02 01 78 02 01 79");
}

// A{X makes X stand for A, so the value under A is found as X.v. Each object gives opener, value
// and closer: 01 00, 04 01 01, 07 01 01. The closer comes before the next sibling's opener, with
// payload 1 each time.
TEST_F(JsonEncoderTest, SiblingAliasesAreClosedOneByOne) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>A{X"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>B{Y"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>C{Z"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>X.v", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Y.v", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 6, {"<PTH>Z.v", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 7, {"<PTH>}", "<FRM>uint8"}));
  EXPECT_EQ(encode(R"({"A":{"v":1},"B":{"v":2},"C":{"v":3}})"),
            "01 00 04 01 01 07 01 01 02 00 05 01 02 07 01 01 03 00 06 01 03 07 01 01");
}

// Definitions 1 to 3 name no array, so the same three chunks frame both Moves and Empty.
// Definition 1 has a format, which is why the opener carries the element count.
TEST_F(JsonEncoderTest, MarkerArrays) {
  set->setVersion(kVersion0112);
  ASSERT_TRUE(define(*set, 1, {"<FRM>uint8", "<PTH>["}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>,"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>]"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>Moves+Move.Name", "<FRM>utf8"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Empty", "<FRM>uint8,nill=0"}));
  // encode() strips the header, so checking the version bytes takes a separate encoder.
  JsonEncoder version(set);
  version.encode("{}", 0);
  const std::vector<std::uint8_t> header = version.getData();
  EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "VEXA0112");
  // The opener with the count just before the first element's first chunk,
  // separators between the elements, the closer after them.
  EXPECT_EQ(encode(R"({"Moves":[{"Name":"a"},{"Name":"b"},{"Name":"c"}]})"),
            "01 01 03 04 02 61 00 02 00 04 02 62 00 02 00 04 02 63 00 03 00");
  // An empty array whose path has a definition: opener, its nil, closer.
  EXPECT_EQ(encode(R"({"Empty":[]})"), "01 01 00 05 01 00 03 00");
}

// The opener names its array here, and the name after the bracket starts the element paths:
// Lap.Time, not Laps.Lap.Time. Two laps give the count chunk 04 01 02, the Time chunks with one
// separator (01 00) between them, and the closer 02 00.
TEST_F(JsonEncoderTest, CountedArrays) {
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 1, {"<PTH>,"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>]"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Lap.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 4, {"<FRM>uint8", "<PTH>Laps[Lap"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Marks[Mark"}));  // no count format
  EXPECT_EQ(encode(R"({"Laps":[{"Time":1},{"Time":2}]})"),
            "04 01 02 03 01 01 01 00 03 01 02 02 00");
  // Empty arrays still get opener and closer. Laps has a count format and writes 0; the opener of
  // Marks has no payload.
  EXPECT_EQ(encode(R"({"Laps":[]})"), "04 01 00 02 00");
  EXPECT_EQ(encode(R"({"Marks":[]})"), "05 00 02 00");
  // No opener is defined for this path, so the array is dropped whole, without a stray separator
  // or closer.
  EXPECT_EQ(encode(R"({"Unknown":[1,2]})"), "");
}

// Group 7 packs everything into one chunk, and &3 makes each element a record of group 3. The
// payload has 10 bytes: count 02, two records of 3 bytes (3C 00 78 is Time 60, HR 120), then "am"
// with its zero. The count tells where the records end, so closer 6 is not written though it is
// defined. The elements keep their Lap key in the JSON because the paths in group 3 begin with it.
TEST_F(JsonEncoderTest, CountedArraysInsideGroupRecordsWriteNoCloser) {
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 1, {"<PTH>+Lap.Time", "<FRM>uint16"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Lap.HR", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 3, {"<GRP>1,2"}));
  ASSERT_TRUE(define(*set, 4, {"<FRM>uint8", "<PTH>Laps[&3"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Session.Name", "<FRM>utf8"}));
  ASSERT_TRUE(define(*set, 6, {"<PTH>]"}));
  ASSERT_TRUE(define(*set, 7, {"<GRP>4,5"}));
  // Members arrive in key order and are placed in member order.
  EXPECT_EQ(encode(R"({"Laps":[{"Lap":{"HR":120,"Time":60}},{"Lap":{"HR":121,"Time":61}}],)"
                   R"("Session":{"Name":"am"}})"),
            "07 0A 02 3C 00 78 3D 00 79 61 6D 00");
}

// Where definitions share a path, the value decides. Null needs a nill value, so V.X goes to id 2
// as FF, while 5 takes the plain id 1. W.Y has only nillable candidates, and 5 goes to the first
// of them.
TEST_F(JsonEncoderTest, NullValuesChooseTheNillableDefinition) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>V.X", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>V.X", "<FRM>uint8,nill=255"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>W.Y", "<FRM>uint8,nill=1"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>W.Y", "<FRM>uint8,nill=2"}));
  EXPECT_EQ(encode(R"({"V":{"X":null}})"), "02 01 FF");
  EXPECT_EQ(encode(R"({"V":{"X":5}})"), "01 01 05");
  EXPECT_EQ(encode(R"({"W":{"Y":5}})"), "03 01 05");
}

// Both groups hold the same members, so either could take the record; the choice shows in the id
// 0B (11) and the payload order 06 05. The input lists Z first, but key order decides.
TEST_F(JsonEncoderTest, TheGroupWhoseOrderMatchesIsPreferred) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>R.Z", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>R.A", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 10, {"<GRP>1,2"}));
  ASSERT_TRUE(define(*set, 11, {"<GRP>2,1"}));
  // A arrives before Z: group 11 lists them in that order.
  EXPECT_EQ(encode(R"({"R":{"Z":5,"A":6}})"), "0B 02 06 05");
  // Records of a group within the chunk limit.
  ASSERT_TRUE(define(*set, 3, {"<PTH>Recs+Rec.A", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>Recs.Rec.B", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 12, {"<GRP>3,4"}));
  // Each element becomes a group chunk of its own: id 0C, size 2, then A and B.
  EXPECT_EQ(encode(R"({"Recs":[{"A":5,"B":6},{"A":7,"B":8}]})"), "0C 02 05 06 0C 02 07 08");
}

TEST_F(JsonEncoderTest, FailuresWriteTheHeaderOnly) {
  LogCapture log;
  JsonEncoder bad(set);
  // The return value is 0 although the stored message still has its header, so a caller must check
  // the returned size to notice the failure.
  EXPECT_EQ(bad.encode("{\"a\":", 0), 0u);
  EXPECT_EQ(bad.getDataSize(), 8u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "JsonEncoder::encode: Failed to parse {\"a\":"));

  // The inner block owns the descriptor, so the encoder below gets an expired weak_ptr. It still
  // returns 8 and writes a header with version 0102, but no value.
  std::weak_ptr<ZmlDescriptor> gone;
  {
    auto shortLived = std::make_shared<ZmlDescriptor>();
    ASSERT_TRUE(define(*shortLived, 1, {"<PTH>A", "<FRM>uint8"}));
    gone = shortLived;
  }
  JsonEncoder orphan(gone);
  EXPECT_EQ(orphan.encode(R"({"A":1})", 0), 8u);
  const std::vector<std::uint8_t> message = orphan.getData();
  EXPECT_EQ(std::string(message.begin(), message.end()), "VEXA0102");

  ASSERT_TRUE(define(*set, 1, {"<PTH>T", "<FRM>utc32"}));
  JsonEncoder time(set);
  // The text has the shape of a time but names month 13. The exception leaves encode(), so callers
  // must expect it besides the 0 result.
  EXPECT_ANY_THROW(time.encode(R"({"T":"2015-13-45T10:20:30+00:00"})", 0));
}

// Attributes is a string that itself holds JSON. It is unpacked before paths are matched, and the
// list in Data turns into IBI values: 800 is 20 03 and 810 is 2A 03, one chunk each. No chunk is
// expected for N, although definition 3 covers it.
TEST_F(JsonEncoderTest, EmbeddedTimelineNodesAreExpandedFirst) {
  ASSERT_TRUE(define(*set, 1, {"<PTH>Samples+TimelineSample.TimeISO8601", "<FRM>utf8"}));
  ASSERT_TRUE(
      define(*set, 2, {"<PTH>Samples.TimelineSample.Attributes.zml.R-R+IBI", "<FRM>uint16"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Samples.TimelineSample.Attributes.zml.R-R.N", "<FRM>uint8"}));
  EXPECT_EQ(
      encode(
          R"({"Samples":[{"TimeISO8601":"t","Attributes":"{\"zml\":{\"R-R\":{\"Data\":\"800,810\"}}}"}]})"),
      "01 02 74 00 02 02 20 03 02 02 2A 03");
  // IBI given without Data: logged, encoded as it stands.
  LogCapture log;
  EXPECT_EQ(
      encode(R"({"Samples":[{"TimeISO8601":"t","Attributes":{"zml":{"R-R":{"IBI":[800]}}}}]})"),
      "01 02 74 00 02 02 20 03");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "TimelineJsonFormatter::convertDatatoIBI:"));
}

// Message -> JSON -> message -> JSON through the parser.
struct JsonRoundTrip {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  Bytes message;
  bool sameBytes;  // the value chunks come back byte for byte
};

// Numbers the definitions from 1 in list order, so an id in values is a position in that list.
// Definitions all go in before the first value, so each value chunk finds its definition already
// read.
Bytes definitionsAndValues(const char* version,
                           const std::vector<std::vector<std::string>>& definitions,
                           const std::vector<std::pair<std::uint16_t, Bytes>>& values) {
  MessageWriter m(version);
  std::uint16_t id = 1;
  for (const auto& lines : definitions) {
    Bytes payload = VexaTestKit::le16(id++);
    for (const std::string& line : lines) {
      payload.insert(payload.end(), line.begin(), line.end());
      payload.push_back('\n');
    }
    m.definitionBytes(payload);
  }
  for (const auto& [chunkId, payload] : values) m.chunk(chunkId, payload);
  return m.bytes();
}

class JsonRoundTrips : public ::testing::TestWithParam<JsonRoundTrip> {};

// One parser does all the work: decoding the message gives it the definitions, which encodeJson()
// then relies on, as it is passed nothing but the JSON.
TEST_P(JsonRoundTrips, DocumentsComeBackUnchanged) {
  const JsonRoundTrip& c = GetParam();
  BZML::ZmlParser parser;
  const std::string first = decodeJson(parser, c.message);
  const std::uint64_t size = parser.encodeJson(first, 0);
  ASSERT_EQ(size, parser.getDataSize());
  const std::string second = decodeJson(parser, parser.getData());
  EXPECT_EQ(canonical(second), canonical(first)) << hex(parser.getData());
  // Equal JSON does not prove equal chunks, whose order may differ, so both messages are replayed
  // through recording decoders and the records compared.
  if (c.sameBytes) {
    // The message's value chunks: everything after its definitions.
    VexaTestKit::RecordingDecoder original(parser.getDescriptor());
    const VexaTest::ExactBuffer a(c.message);
    parser.decodeWith(original, a.data(), a.size());
    VexaTestKit::RecordingDecoder again(parser.getDescriptor());
    const VexaTest::ExactBuffer b(parser.getData());
    parser.decodeWith(again, b.data(), b.size());
    EXPECT_EQ(again.text(), original.text());
  }
}

// Whether chunks come back the same depends on their order. In counted_arrays a lap stores Time
// before HR, but encoding by key puts HR first; in counted_arrays_in_records the group fixes the
// places. In inferred_lists the input already has the order that encoding gives, with Name before
// Samples and Time leading. Its second sample has Time 20 and no HR, so the next Time chunk alone
// must start a new element.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonRoundTrips,
    ::testing::Values(
        JsonRoundTrip{"values",
                      definitionsAndValues("0102",
                                           {{"<PTH>S.Name", "<FRM>utf8"},
                                            {"<PTH>S.Age", "<FRM>uint8"},
                                            {"<PTH>S.Delta", "<FRM>int16"},
                                            {"<PTH>S.Speed", "<FRM>float64"},
                                            {"<PTH>S.On", "<FRM>bool"},
                                            {"<PTH>S.HR", "<FRM>uint8,nill=255"},
                                            {"<PTH>S.Mode", "<FRM>enum:0=Off,1=On"},
                                            {"<PTH>S.When", "<FRM>local64"},
                                            {"<PTH>S.Id", "<FRM>uint64"}},
                                           {{1, cstr("Ann")},
                                            {2, u8(42)},
                                            {3, le16(0xFFFE)},
                                            {4, VexaTestKit::f64(0.1)},
                                            {5, u8(1)},
                                            {6, u8(255)},
                                            {7, u8(1)},
                                            {8, VexaTestKit::le64(1433154030500ull |
                                                                  (std::uint64_t{8} << 56))},
                                            {9, VexaTestKit::le64(18446744073709551615ull)}}),
                      false},  // members come back in key order
        JsonRoundTrip{"inferred_lists",
                      definitionsAndValues("0102",
                                           {{"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"},
                                            {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"},
                                            {"<PTH>Log.Name", "<FRM>utf8"}},
                                           {{3, cstr("run")},
                                            {1, le16(10)},
                                            {2, u8(120)},
                                            {1, le16(20)},
                                            {1, le16(30)},
                                            {2, u8(121)}}),
                      true},
        JsonRoundTrip{
            "marker_list",
            definitionsAndValues(
                "0112", {{"<PTH>["}, {"<PTH>,"}, {"<PTH>]"}, {"<PTH>Moves.Move.Name", "<FRM>utf8"}},
                {{1, {}}, {4, cstr("a")}, {2, {}}, {4, cstr("b")}, {3, {}}}),
            true},
        JsonRoundTrip{"counted_arrays",
                      definitionsAndValues("0113",
                                           {{"<PTH>,"},
                                            {"<PTH>]"},
                                            {"<PTH>Lap.Time", "<FRM>uint16"},
                                            {"<PTH>Lap.HR", "<FRM>uint8"},
                                            {"<FRM>uint8", "<PTH>Laps[Lap"},
                                            {"<PTH>Name", "<FRM>utf8"}},
                                           {{5, u8(2)},
                                            {3, le16(60)},
                                            {4, u8(120)},
                                            {1, {}},
                                            {3, le16(61)},
                                            {4, u8(121)},
                                            {2, {}},
                                            {6, cstr("x")}}),
                      false},
        JsonRoundTrip{"counted_arrays_in_records",
                      definitionsAndValues("0113",
                                           {{"<PTH>+Lap.Time", "<FRM>uint16"},
                                            {"<PTH>Lap.HR", "<FRM>uint8"},
                                            {"<GRP>1,2"},
                                            {"<FRM>uint8", "<PTH>Laps[&3"},
                                            {"<PTH>Session.Name", "<FRM>utf8"},
                                            {"<PTH>]"},
                                            {"<GRP>4,5"}},
                                           {{7, cat({u8(2), le16(60), u8(120), le16(61), u8(121),
                                                     cstr("am")})}}),
                      true},
        JsonRoundTrip{"aliases",
                      definitionsAndValues("0102",
                                           {{"<PTH>Samples.Sample{S"},
                                            {"<PTH>S.Time", "<FRM>uint8"},
                                            {"<PTH>}", "<FRM>uint8"}},
                                           {{1, {}}, {2, u8(7)}, {3, u8(1)}}),
                      true}),
    [](const ::testing::TestParamInfo<JsonRoundTrip>& info) {
      return std::string(info.param.name);
    });

// Chunks 800 and 810 become the Data text "800,810" inside the Attributes string, and encodeJson()
// has to take both apart again. The second sample has only HR and must come back without an R-R
// object.
TEST(JsonRoundTrip, TimelineDocumentsInTheirEmbeddedForm) {
  const Bytes message =
      definitionsAndValues("0102",
                           {{"<PTH>Samples+TimelineSample.TimeISO8601", "<FRM>utf8"},
                            {"<PTH>Samples.TimelineSample.Attributes.zml.R-R+IBI", "<FRM>uint16"},
                            {"<PTH>Samples.TimelineSample.Attributes.zml.R-R.N", "<FRM>uint8"},
                            {"<PTH>Samples.TimelineSample.Attributes.zml.HR", "<FRM>uint8"}},
                           {{1, cstr("2015-06-01T10:20:30.000+02:00")},
                            {2, le16(800)},
                            {2, le16(810)},
                            {4, u8(120)},
                            {1, cstr("2015-06-01T10:20:31.000+02:00")},
                            {4, u8(121)}});
  BZML::ZmlParser parser;
  const VexaTest::ExactBuffer exact(message);
  std::vector<std::string> texts;
  parser.decodeToJson(exact.data(), exact.size(), texts, TimelineJsonFormatter::Options());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(
      texts[0],
      R"({"Samples":[{"Attributes":"{\"zml\":{\"HR\":120,\"R-R\":{\"Data\":\"800,810\"}}}",)"
      R"("TimeISO8601":"2015-06-01T10:20:30.000+02:00"},)"
      R"({"Attributes":"{\"zml\":{\"HR\":121}}","TimeISO8601":"2015-06-01T10:20:31.000+02:00"}]})");
  parser.encodeJson(texts[0], 0);
  std::vector<std::string> again;
  const VexaTest::ExactBuffer encoded(parser.getData());
  parser.decodeToJson(encoded.data(), encoded.size(), again, TimelineJsonFormatter::Options());
  EXPECT_EQ(again, texts);
}

}  // namespace
