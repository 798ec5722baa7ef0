// JSON values written as chunks by the message builder: what is written at
// all, nil values by format, the JSON reading rules of each format, exact
// 64-bit integers, times, the chunk limit and insert positions.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/BZmlBuilder.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::define;
using VexaTestKit::hex;
namespace Json = Util::Json;

// GoogleTest builds a new fixture for each test, so every test starts with its own set and must
// define an id before using it. Expected bytes read as id, payload length, then payload with the
// low byte first.
class BuilderJson : public ::testing::Test {
 protected:
  const PathDescriptor* d(std::uint16_t id) const { return set.getDescriptor(id); }

  // The chunk one value writes, as hex ("" when nothing).
  std::string chunk(std::uint16_t id, const Json::Value& value) {
    // A new builder for each call keeps one value's bytes out of the next, and lets the returned
    // count be checked against the whole size.
    BZmlBuilder builder;
    const std::size_t written = builder.add(d(id), value);
    EXPECT_EQ(written, builder.size());
    return hex(builder.data());
  }

  ZmlDescriptor set;
};

TEST_F(BuilderJson, WhatIsWrittenAtAll) {
  ASSERT_TRUE(define(set, 1, {"<PTH>A.U8", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>A.Flag", "<FRM>none"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>A.Ask", "<QRY>"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>A.Unset"}));
  BZmlBuilder builder;
  // A null descriptor is accepted and writes nothing.
  EXPECT_EQ(builder.add(nullptr, Json::Value(1)), 0u);
  EXPECT_EQ(chunk(1, Json::Value(Json::Object())), "");
  EXPECT_EQ(chunk(1, Json::Value(Json::Array())), "");
  // Format none carries no payload: null gives the id with length 0, and a number gives no chunk
  // at all.
  EXPECT_EQ(chunk(2, Json::Value()), "02 00");
  EXPECT_EQ(chunk(2, Json::Value(1)), "");
  // A query is written for a value too, but the 5 is dropped and the length stays 0.
  EXPECT_EQ(chunk(3, Json::Value(5)), "03 00");
  EXPECT_EQ(chunk(4, Json::Value(5)), "");  // no format: only null is taken
  EXPECT_EQ(chunk(4, Json::Value()), "04 00");
}

TEST_F(BuilderJson, NullStandsForTheNilValue) {
  ASSERT_TRUE(define(set, 1, {"<PTH>N.U8", "<FRM>uint8,nill=255"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>N.Plain", "<FRM>uint16"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>N.Text", "<FRM>utf8,nill=none"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>N.NoNil", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 5, {"<PTH>N.F64", "<FRM>float64,nill=-1"}));
  ASSERT_TRUE(define(set, 6, {"<PTH>N.F32", "<FRM>float32,nill=0.5", "<MOD>x/2,y*2"}));
  ASSERT_TRUE(define(set, 7, {"<PTH>N.Bool", "<FRM>bool,nill=true"}));
  ASSERT_TRUE(define(set, 8, {"<PTH>N.Bad", "<FRM>int8,nill=abc"}));
  ASSERT_TRUE(define(set, 9, {"<PTH>N.Scaled", "<FRM>uint16,nill=1000", "<MOD>x/10,y*10"}));
  EXPECT_EQ(chunk(1, Json::Value()), "01 01 FF");
  // With no nill given, a number's null is zero at the format's full width, here two bytes.
  EXPECT_EQ(chunk(2, Json::Value()), "02 02 00 00");
  EXPECT_EQ(chunk(3, Json::Value()), "03 05 6E 6F 6E 65 00");
  EXPECT_EQ(chunk(4, Json::Value()), "04 05 6E 75 6C 6C 00");  // "null"
  // The nill text is read as a number: -1 as a double is BFF0000000000000.
  EXPECT_EQ(chunk(5, Json::Value()), "05 08 00 00 00 00 00 00 F0 BF");
  // 0.5 is 3F000000; had y*2 been applied, the bytes would be those of 1.0, 3F800000.
  EXPECT_EQ(chunk(6, Json::Value()), "06 04 00 00 00 3F");  // no modifier on nil
  EXPECT_EQ(chunk(7, Json::Value()), "07 01 01");
  // The nill text abc is no number, so zero is written.
  EXPECT_EQ(chunk(8, Json::Value()), "08 01 00");
  // The nill 1000 goes out as 03E8 unscaled, while the ordinary 12.3 below is multiplied by 10 to
  // 123, or 7B.
  EXPECT_EQ(chunk(9, Json::Value()), "09 02 E8 03");
  EXPECT_EQ(chunk(9, Json::Value(12.3)), "09 02 7B 00");
}

TEST_F(BuilderJson, EnumerationsAndBools) {
  ASSERT_TRUE(define(set, 1, {"<PTH>E.Mode", "<FRM>enum:0=Off,1=On"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>E.On", "<FRM>bool"}));
  struct Case {
    std::uint16_t id;
    Json::Value value;
    const char* written;
  };
  // Enum text is first matched to a label; otherwise a single character gives its code ("7" is 37)
  // and longer text gives 0. Numbers lose their fraction and keep the low byte: 300 is 012C, so
  // 2C, and -1.5 becomes -1, so FF.
  const Case cases[] = {
      {1, Json::Value("On"), "01 01 01"}, {1, Json::Value("7"), "01 01 37"},
      {1, Json::Value("77"), "01 01 00"}, {1, Json::Value(true), "01 01 01"},
      {1, Json::Value(300), "01 01 2C"},  {1, Json::Value(2.9), "01 01 02"},
      {1, Json::Value(-1.5), "01 01 FF"}, {2, Json::Value("false"), "02 01 00"},
      {2, Json::Value("0"), "02 01 00"},  {2, Json::Value("yes"), "02 01 01"},
      {2, Json::Value(true), "02 01 01"}, {2, Json::Value(0), "02 01 00"},
      {2, Json::Value(2.5), "02 01 01"},  {2, Json::Value(), "02 01 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(chunk(c.id, c.value), c.written) << Json::write(c.value);
}

TEST_F(BuilderJson, NumbersByFormat) {
  ASSERT_TRUE(define(set, 1, {"<PTH>V.I16", "<FRM>int16"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>V.U64", "<FRM>uint64"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>V.I64", "<FRM>int64"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>V.F32", "<FRM>float32", "<MOD>x/2,y*2"}));
  ASSERT_TRUE(define(set, 5, {"<PTH>V.Text", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 6, {"<PTH>V.Scaled", "<FRM>uint8", "<MOD>x/10,y*10"}));
  struct Case {
    std::uint16_t id;
    Json::Value value;
    const char* written;
  };
  // Unlike enums, int16 rounds halves away from zero: -2.5 gives -3 (FFFD) and 2.5 gives 3.
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a detour through
  // double would show in the last byte.
  const Case cases[] = {
      {1, Json::Value(-2.5), "01 02 FD FF"},
      {1, Json::Value(2.5), "01 02 03 00"},
      {1, Json::Value("12.5"), "01 02 0D 00"},
      {1, Json::Value("x"), "01 02 00 00"},
      {1, Json::Value(-2), "01 02 FE FF"},
      // Integers beyond a double's 53 bits are written exactly.
      {2, Json::Value(std::numeric_limits<std::uint64_t>::max()), "02 08 FF FF FF FF FF FF FF FF"},
      {2, Json::Value(std::uint64_t{9007199254740993ull}), "02 08 01 00 00 00 00 00 20 00"},
      {3, Json::Value(std::numeric_limits<std::int64_t>::min()), "03 08 00 00 00 00 00 00 00 80"},
      {4, Json::Value(0.75), "04 04 00 00 C0 3F"},
      {5, Json::Value("h\xC3\xA9"), "05 04 68 C3 A9 00"},
      {5, Json::Value(2.5), "05 04 32 2E 35 00"},
      {5, Json::Value(7u), "05 02 37 00"},
      {5, Json::Value(false), "05 06 66 61 6C 73 65 00"},
      // A modifier applies to integers too.
      {6, Json::Value(12), "06 01 78"},
  };
  // All cases share this line, so the printed value tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(chunk(c.id, c.value), c.written) << Json::write(c.value);
}

TEST_F(BuilderJson, TimesLimitAndPositions) {
  ASSERT_TRUE(define(set, 1, {"<PTH>T.When", "<FRM>utc64"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>T.Name", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>T.N", "<FRM>uint8"}));
  // The clock time is taken as written, in microseconds since 1970; the +02:00 does not shift it.
  EXPECT_EQ(chunk(1, Json::Value("2015-06-01T10:20:30.5+02:00")),
            "01 08 A0 78 E5 2C 72 17 05 00");  // 1 433 154 030 500 000
  EXPECT_ANY_THROW(chunk(1, Json::Value("2015-13-45T10:20:30+02:00")));

  LogCapture log;
  BZmlBuilder builder;
  builder.setLimit(10);
  // The limit counts the whole chunk: two header bytes, eight characters and the closing zero make
  // 11. One character less makes exactly 10, which passes.
  EXPECT_EQ(builder.add(d(2), Json::Value("12345678")), 0u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "exceeds max (10)"));
  EXPECT_EQ(builder.add(d(2), Json::Value("1234567")), 10u);
  // The total now reaches 13 bytes, so the limit holds per chunk, not for the builder.
  EXPECT_EQ(builder.add(d(3), Json::Value(9), 0), 3u);  // inserted in front
  EXPECT_EQ(hex(builder.data()), "03 01 09 02 08 31 32 33 34 35 36 37 00");

  // Without headers (the members of a group record): bare values, no limit.
  BZmlBuilder raw;
  raw.setHeaders(false);
  raw.setLimit(2);
  // Three characters and the closing zero exceed the limit of 2 and are still written.
  EXPECT_EQ(raw.add(d(2), Json::Value("abc")), 4u);
  EXPECT_EQ(raw.add(d(3), Json::Value(1), 0), 1u);
  EXPECT_EQ(hex(raw.data()), "01 61 62 63 00");
}

}  // namespace
