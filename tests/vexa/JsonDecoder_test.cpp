// Decoding messages written byte by byte into JSON documents, for every
// array model: lists inferred from '+' marks ("0102"), marker arrays
// ("0112"), counted arrays as chunks and inside group records ("0113"),
// and aliases; number kinds, base-only values, the explicit tag, alias
// counts, what get leaves behind, and the bounds on message data.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/JsonDecoder.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::decodeJson;
using VexaTest::sessionMessage;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::cstr;
using VexaTestKit::f32;
using VexaTestKit::le16;
using VexaTestKit::le32;
using VexaTestKit::MessageWriter;
using VexaTestKit::u8;
namespace Json = Util::Json;

// Both texts as parsed JSON, written back in one form.
std::string canonical(const std::string& text) {
  Json::Value value;
  if (!Json::read(text, value)) return "not JSON: " + text;
  return Json::write(value);
}

#define EXPECT_JSON(actual, expected) EXPECT_EQ(canonical(actual), canonical(expected))

Json::Value decodeValue(BZML::ZmlParser& parser, const Bytes& message) {
  const VexaTest::ExactBuffer exact(message);
  return parser.decodeToJson(exact.data(), exact.size());
}

TEST(JsonDecoder, ValuesAndNumberKinds) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>S.Name", "<FRM>utf8"})
      .definition(2, {"<PTH>S.Age", "<FRM>uint8"})
      .definition(3, {"<PTH>S.Delta", "<FRM>int16"})
      .definition(4, {"<PTH>S.Speed", "<FRM>float32"})
      .definition(5, {"<PTH>S.On", "<FRM>bool"})
      .definition(6, {"<PTH>S.HR", "<FRM>uint8,nill=255"})
      .definition(7, {"<PTH>S.When", "<FRM>utc32"})
      .chunk(1, cstr("Ann"))
      .chunk(2, u8(42))
      .chunk(3, le16(0xFFFE))
      .chunk(4, f32(2.5f))
      .chunk(5, u8(1))
      .chunk(6, u8(255))
      .chunk(7, le32(1433154030u));
  BZML::ZmlParser parser;
  const Json::Value doc = decodeValue(parser, m.bytes());
  EXPECT_EQ(Json::write(doc),
            R"({"S":{"Age":42,"Delta":-2,"HR":null,"Name":"Ann","On":true,"Speed":2.5,)"
            R"("When":"2015-06-01T10:20:30.000+00:00"}})");
  const Json::Object& s = doc.get_obj().at("S").get_obj();
  EXPECT_TRUE(s.at("Age").is_uint64());
  EXPECT_FALSE(s.at("Delta").is_uint64());
  EXPECT_EQ(s.at("Delta").type(), Json::Value::int_type);
  EXPECT_EQ(s.at("Speed").type(), Json::Value::real_type);
}

TEST(JsonDecoder, InferredListsFromPlusMarks) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"})
      .definition(3, {"<PTH>Log.Name", "<FRM>utf8"})
      .chunk(3, cstr("run"))
      .chunk(1, le16(10))
      .chunk(2, u8(120))
      .chunk(1, le16(20))
      .chunk(1, le16(30))
      .chunk(2, u8(121));
  EXPECT_JSON(decodeJson(m.bytes()),
              R"({"Log":{"Name":"run","Samples":[{"Time":10,"HR":120},{"Time":20},)"
              R"({"Time":30,"HR":121}]}})");
}

TEST(JsonDecoder, InferredRepeatedNodes) {
  // 'Moves+Move.Duration' beside 'Moves.Count': the node Moves.Move itself
  // repeats.
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Moves+Move.Duration", "<FRM>uint16"})
      .definition(2, {"<PTH>Moves.Move.Distance", "<FRM>uint16"})
      .definition(3, {"<PTH>Moves.Count", "<FRM>uint8"})
      .chunk(3, u8(2))
      .chunk(1, le16(60))
      .chunk(2, le16(100))
      .chunk(1, le16(70))
      .chunk(2, le16(200));
  EXPECT_JSON(decodeJson(m.bytes()),
              R"({"Moves":{"Count":2,"Move":[{"Duration":60,"Distance":100},)"
              R"({"Duration":70,"Distance":200}]}})");
}

TEST(JsonDecoder, MarkerArrays) {
  MessageWriter m("0112");
  m.definition(1, {"<PTH>["})
      .definition(2, {"<PTH>,"})
      .definition(3, {"<PTH>]"})
      .definition(4, {"<PTH>Moves.Move.Name", "<FRM>utf8"})
      .definition(5, {"<PTH>Moves.Total", "<FRM>uint8"})
      .chunk(1, {})
      .chunk(4, cstr("a"))
      .chunk(2, {})
      .chunk(4, cstr("b"))
      .chunk(3, {})
      .chunk(5, u8(2));
  EXPECT_JSON(decodeJson(m.bytes()), R"({"Moves":{"Move":{"Name":["a","b"]},"Total":2}})");

  // Elements of several values, the first carrying the '+' mark: each
  // element holds its element node.
  MessageWriter objects("0112");
  objects.definition(1, {"<PTH>["})
      .definition(2, {"<PTH>,"})
      .definition(3, {"<PTH>]"})
      .definition(4, {"<PTH>Laps+Lap.Time", "<FRM>uint8"})
      .definition(5, {"<PTH>Laps.Lap.HR", "<FRM>uint8"})
      .chunk(1, {})
      .chunk(4, u8(1))
      .chunk(5, u8(100))
      .chunk(2, {})
      .chunk(4, u8(2))
      .chunk(5, u8(101))
      .chunk(3, {});
  EXPECT_JSON(decodeJson(objects.bytes()),
              R"({"Laps":[{"Lap":{"Time":1,"HR":100}},{"Lap":{"Time":2,"HR":101}}]})");
}

TEST(JsonDecoder, CountedArraysAsChunks) {
  MessageWriter m("0113");
  m.definition(1, {"<PTH>,"})
      .definition(2, {"<PTH>]"})
      .definition(3, {"<PTH>Lap.Time", "<FRM>uint16"})
      .definition(4, {"<PTH>Lap.HR", "<FRM>uint8"})
      .definition(5, {"<FRM>uint8", "<PTH>Laps[Lap"})
      .definition(6, {"<PTH>Name", "<FRM>utf8"})
      .chunk(5, u8(2))
      .chunk(3, le16(60))
      .chunk(4, u8(120))
      .chunk(1, {})
      .chunk(3, le16(61))
      .chunk(2, {})
      .chunk(6, cstr("x"));
  EXPECT_JSON(decodeJson(m.bytes()), R"({"Laps":[{"Time":60,"HR":120},{"Time":61}],"Name":"x"})");

  // Opened and closed without an element: the array is still there.
  MessageWriter empty("0113");
  empty.definition(2, {"<PTH>]"})
      .definition(3, {"<PTH>Lap.Time", "<FRM>uint16"})
      .definition(5, {"<FRM>uint8", "<PTH>Laps[Lap"})
      .chunk(5, u8(0))
      .chunk(2, {});
  EXPECT_JSON(decodeJson(empty.bytes()), R"({"Laps":[]})");
}

TEST(JsonDecoder, CountedArraysInsideGroupRecords) {
  EXPECT_JSON(decodeJson(sessionMessage(2, cat({le16(60), u8(120), le16(61), u8(121)}))),
              R"({"Laps":[{"Lap":{"Time":60,"HR":120}},{"Lap":{"Time":61,"HR":121}}],)"
              R"("Session":{"Name":"am"}})");
  // No laps: the array's node stays.
  EXPECT_JSON(decodeJson(sessionMessage(0, {})), R"({"Laps":[],"Session":{"Name":"am"}})");
  // More laps than the chunk holds: the record ends there.
  LogCapture log;
  EXPECT_JSON(decodeJson(sessionMessage(200, cat({le16(60), u8(120)}))), "null");
}

TEST(JsonDecoder, NullCountsLeaveNull) {
  MessageWriter m("0113");
  m.definition(3, {"<PTH>Lap.Time", "<FRM>uint16"})
      .definition(5, {"<FRM>uint8,nill=255", "<PTH>Laps[Lap"})
      .definition(6, {"<PTH>Name", "<FRM>utf8"})
      .chunk(5, u8(255))
      .chunk(6, cstr("x"));
  EXPECT_JSON(decodeJson(m.bytes()), R"({"Laps":null,"Name":"x"})");
}

TEST(JsonDecoder, Aliases) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Samples.Sample{S"})
      .definition(2, {"<PTH>S.Time", "<FRM>uint8"})
      .definition(3, {"<PTH>}", "<FRM>uint8"})
      .chunk(1, {})
      .chunk(2, u8(7))
      .chunk(3, u8(5))  // more than are open: the stack empties
      .chunk(2, u8(8));
  EXPECT_JSON(decodeJson(m.bytes()), R"({"Samples":{"Sample":{"Time":7}},"S":{"Time":8}})");
}

TEST(JsonDecoder, AliasCountsThatAreNoIntegerRaise) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>A.B{S"})
      .definition(2, {"<PTH>}", "<FRM>utf8"})
      .chunk(1, {})
      .chunk(2, cstr("many"));
  const VexaTest::ExactBuffer exact(m.bytes());
  BZML::ZmlParser parser;
  EXPECT_THROW(parser.decodeToJson(exact.data(), exact.size()), std::runtime_error);
  // With no alias open the value is not read as a count.
  MessageWriter closed("0102");
  closed.definition(2, {"<PTH>}", "<FRM>utf8"}).chunk(2, cstr("many"));
  EXPECT_NO_THROW(decodeJson(closed.bytes()));
}

TEST(JsonDecoder, BaseOnlyValuesAndTheExplicitTag) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>S.Base", "<FRM>uint16,baseonly"})
      .definition(2, {"<FRM>dint8", "<REF>1"})
      .definition(3, {"<PTH>S.Name.", "<FRM>utf8"})
      .definition(4, {"<PTH>S.Name.Lang", "<FRM>utf8"})
      .chunk(1, le16(100))
      .chunk(2, u8(5))
      .chunk(3, cstr("Ann"))
      .chunk(4, cstr("en"));
  EXPECT_JSON(decodeJson(m.bytes()), R"({"S":{"Base":105,"Name":{"Lang":"en"}}})");
}

TEST(JsonDecoder, GetWritesOneLineAndEmptiesTheDocument) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>A.B", "<FRM>uint8"}).chunk(1, u8(1));
  auto set = std::make_shared<ZmlDescriptor>();
  BZML::ZmlParser parser(set);
  JsonDecoder decoder(set);
  const VexaTest::ExactBuffer exact(m.bytes());
  parser.decodeWith(decoder, exact.data(), exact.size());
  std::ostringstream first;
  decoder.get(first);
  EXPECT_EQ(first.str(), R"({"A":{"B":1}})");
  std::ostringstream second;
  decoder.get(second);
  EXPECT_EQ(second.str(), "{}");
}

TEST(JsonDecoder, EmbeddedTimelineOutput) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Samples+TimelineSample.TimeISO8601", "<FRM>utf8"})
      .definition(2, {"<PTH>Samples.TimelineSample.Attributes.zml.HR", "<FRM>uint8"})
      .chunk(1, cstr("2015-06-01T10:20:30.000+02:00"))
      .chunk(2, u8(120))
      .chunk(1, cstr("2015-06-01T10:20:31.000+02:00"))
      .chunk(2, u8(121));
  auto set = std::make_shared<ZmlDescriptor>();
  BZML::ZmlParser parser(set);
  JsonDecoder decoder(set);
  const VexaTest::ExactBuffer exact(m.bytes());
  parser.decodeWith(decoder, exact.data(), exact.size());
  EXPECT_EQ(
      Json::write(decoder.get()),
      R"({"Samples":[{"Attributes":{"zml":{"HR":120}},"TimeISO8601":"2015-06-01T10:20:30.000+02:00"},)"
      R"({"Attributes":{"zml":{"HR":121}},"TimeISO8601":"2015-06-01T10:20:31.000+02:00"}]})");
  std::ostringstream out;
  decoder.get(out, true);
  EXPECT_EQ(
      out.str(),
      R"({"Samples":[{"Attributes":"{\"zml\":{\"HR\":120}}","TimeISO8601":"2015-06-01T10:20:30.000+02:00"},)"
      R"({"Attributes":"{\"zml\":{\"HR\":121}}","TimeISO8601":"2015-06-01T10:20:31.000+02:00"}]})");
}

TEST(JsonDecoder, DeepPathsAndOpenArraysAreBounded) {
  LogCapture log;
  std::string deep = "A";
  for (int i = 0; i < 300; ++i) deep += ".A";
  MessageWriter m("0113");
  m.definition(1, {"<PTH>" + deep, "<FRM>uint8"}).definition(2, {"<PTH>B", "<FRM>uint8"});
  m.definition(3, {"<FRM>uint8", "<PTH>Arr[A"});
  m.chunk(1, u8(1));
  for (int i = 0; i < 200; ++i) m.chunk(3, u8(1));  // arrays opened and never closed
  m.chunk(2, u8(2));
  const std::string json = decodeJson(m.bytes());
  EXPECT_EQ(json.find("\"A\":{\"A\":{\"A\":{\"A\""), std::string::npos);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "JsonDecoder:"));

  // Arrays of group elements take the paths of all such arrays open before
  // them, so their paths would double with every one opened.
  MessageWriter growing("0113");
  growing.definition(1, {"<PTH>X", "<FRM>uint8"})
      .definition(2, {"<GRP>1"})
      .definition(3, {"<FRM>uint8", "<PTH>Array[&2"});
  for (int i = 0; i < 64; ++i) growing.chunk(3, u8(1));
  growing.chunk(1, u8(5));
  EXPECT_LT(decodeJson(growing.bytes()).size(), 20000u);
}

}  // namespace

namespace {

// More distinct places than the decoder keeps split paths for, visited
// twice: every value still lands at its own place, the second visit
// replacing the first.
TEST(JsonDecoder, ManyDistinctPathsPlaceEveryValue) {
  constexpr int kPlaces = static_cast<int>(JsonDecoder::kMaxCachedSplits) + 500;
  MessageWriter m("0102");
  for (int i = 1; i <= kPlaces; ++i)
    m.definition(static_cast<std::uint16_t>(i), {"<PTH>G" + std::to_string(i) + ".v", "<FRM>uint8"});
  for (int i = 1; i <= kPlaces; ++i)
    m.chunk(static_cast<std::uint16_t>(i), u8(static_cast<std::uint8_t>(i % 200)));
  for (int i = 1; i <= 10; ++i) m.chunk(static_cast<std::uint16_t>(i), u8(250));
  Json::Object expected;
  for (int i = 1; i <= kPlaces; ++i) {
    Json::Object place;
    place.emplace("v", Json::Value(static_cast<std::uint64_t>(i <= 10 ? 250 : i % 200)));
    expected.emplace("G" + std::to_string(i), Json::Value(std::move(place)));
  }
  EXPECT_JSON(decodeJson(m.bytes()), Json::write(Json::Value(std::move(expected))));
}

}  // namespace

namespace {

// Members added beside the node the kept walks lead to (Log.Samples)
// move it inside its object, before it and after it: every record still
// lands in the one Samples array.
TEST(JsonDecoder, MembersAddedBesideAKeptNode) {
  MessageWriter m("0102");
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"})
      .definition(3, {"<GRP>1,2"});
  constexpr int kMembers = 24;
  for (int i = 0; i < kMembers; ++i)
    m.definition(static_cast<std::uint16_t>(10 + i),
                 {"<PTH>Log." + std::string(i % 2 ? "Z" : "A") + std::to_string(i), "<FRM>uint8"});
  Json::Object log;
  Json::Array samples;
  for (int i = 0; i < kMembers; ++i) {
    m.chunk(3, cat({le16(static_cast<std::uint16_t>(i)), u8(static_cast<std::uint8_t>(100 + i))}));
    m.chunk(static_cast<std::uint16_t>(10 + i), u8(static_cast<std::uint8_t>(i)));
    Json::Object sample;
    sample.emplace("Time", Json::Value(i));
    sample.emplace("HR", Json::Value(100 + i));
    samples.push_back(Json::Value(std::move(sample)));
    log.emplace(std::string(i % 2 ? "Z" : "A") + std::to_string(i), Json::Value(i));
  }
  m.chunk(3, cat({le16(99), u8(1)}));
  Json::Object last;
  last.emplace("Time", Json::Value(99));
  last.emplace("HR", Json::Value(1));
  samples.push_back(Json::Value(std::move(last)));
  log.emplace("Samples", Json::Value(std::move(samples)));
  Json::Object root;
  root.emplace("Log", Json::Value(std::move(log)));
  EXPECT_JSON(decodeJson(m.bytes()), Json::write(Json::Value(std::move(root))));
}

}  // namespace

namespace {

// One object taking 32,000 distinct keys, each sorting before the ones
// placed so far, with a repeated key, a nested object and a sibling of the
// object arriving between them: every key is there once, in key order,
// with its last value.
TEST(JsonDecoder, ManyDistinctKeysInOneObject) {
  constexpr int kKeys = 32000;
  const auto keyOf = [](int i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%05d", kKeys - i);
    return std::string(key);
  };
  MessageWriter m("0113");
  for (int i = 1; i <= kKeys; ++i)
    m.definition(static_cast<std::uint16_t>(i), {"<PTH>Settings." + keyOf(i), "<FRM>uint16"});
  const auto sub = static_cast<std::uint16_t>(kKeys + 1);
  const auto sibling = static_cast<std::uint16_t>(kKeys + 2);
  m.definition(sub, {"<PTH>Settings.K15000x.Inner", "<FRM>uint8"})
      .definition(sibling, {"<PTH>Other.Value", "<FRM>uint8"});
  for (int i = 1; i <= kKeys; ++i) {
    m.chunk(static_cast<std::uint16_t>(i), le16(static_cast<std::uint16_t>(i)));
    if (i == 100) m.chunk(5, le16(7));  // a key waiting takes a new value
    if (i == 10000) m.chunk(sub, u8(1));
    if (i == 20000) m.chunk(sibling, u8(2));
  }
  Json::Object settings;
  for (int i = kKeys; i >= 1; --i)  // in key order: each goes at the end
    settings.emplace_hint(settings.end(), keyOf(i),
                          Json::Value(static_cast<std::uint64_t>(i == 5 ? 7 : i)));
  Json::Object inner;
  inner.emplace("Inner", Json::Value(std::uint64_t{1}));
  settings.emplace("K15000x", Json::Value(std::move(inner)));
  Json::Object other;
  other.emplace("Value", Json::Value(std::uint64_t{2}));
  Json::Object root;
  root.emplace("Settings", Json::Value(std::move(settings)));
  root.emplace("Other", Json::Value(std::move(other)));

  BZML::ZmlParser parser;
  const Json::Value document = decodeValue(parser, m.bytes());
  EXPECT_EQ(Json::write(document), Json::write(Json::Value(std::move(root))));
  ASSERT_EQ(document.get_obj().at("Settings").get_obj().size(), static_cast<std::size_t>(kKeys) + 1);
}

// An object whose new keys wait to be placed is then replaced: by a value
// at its own path or at its parent's, or (after a separator) by an object
// of one member. What waited goes with it, as what was placed does.
TEST(JsonDecoder, AnObjectWithKeysWaitingIsReplaced) {
  constexpr int kKeys = 64;
  struct Case {
    const char* name;
    const char* keysUnder;
    const char* replacement;  // the path of the value that comes last
    bool separator;           // a separator chunk comes before it
    const char* expected;
  };
  const Case cases[] = {
      {"value at its path", "Box", "Box", false, R"({"Box":9})"},
      {"value at its parent's path", "Top.Box", "Top", false, R"({"Top":9})"},
      {"after a separator", "Box", "Box.New", true, R"({"Box":{"New":9}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageWriter m("0113");
    for (int i = 1; i <= kKeys; ++i)
      m.definition(static_cast<std::uint16_t>(i),
                   {std::string("<PTH>") + c.keysUnder + ".K" + std::to_string(1000 - i),
                    "<FRM>uint8"});
    m.definition(100, {std::string("<PTH>") + c.replacement, "<FRM>uint8"})
        .definition(101, {"<PTH>Box.,", "<FRM>none"});
    for (int i = 1; i <= kKeys; ++i) m.chunk(static_cast<std::uint16_t>(i), u8(1));
    if (c.separator) m.chunk(101, {});
    m.chunk(100, u8(9));
    EXPECT_JSON(decodeJson(m.bytes()), c.expected);
  }
}

}  // namespace
