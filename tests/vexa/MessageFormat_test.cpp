// The format table and the time texts of the binary message format.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "vexa/MessageFormat.h"
#include "vexa/TimeText.h"

namespace {

using namespace BZML;

// Width 0 means no fixed size and applies to none, d0 and utf8. Unknown codes give 0 as well, so
// only a null formatInfo() tells them apart.
TEST(MessageFormat, TableGivesEveryFormatItsCodeWidthAndDifferentialForm) {
  struct Row {
    const char* name;
    std::uint32_t code;
    std::size_t width;
    bool differential;
    bool base;
  };
  const Row rows[] = {
      {"none", 1, 0, false, false},    {"bool", 2, 1, false, false},
      {"d0", 3, 0, true, true},        {"uint8", 10, 1, false, true},
      {"uint16", 11, 2, false, true},  {"uint32", 12, 4, false, true},
      {"uint64", 13, 8, false, true},  {"int8", 20, 1, false, true},
      {"int16", 21, 2, false, true},   {"int32", 22, 4, false, true},
      {"int64", 23, 8, false, true},   {"duint8", 30, 1, true, true},
      {"duint16", 31, 2, true, true},  {"dint8", 40, 1, true, true},
      {"dint16", 41, 2, true, true},   {"float32", 50, 4, false, true},
      {"float64", 51, 8, false, true}, {"dfloat32", 52, 4, true, true},
      {"enum", 60, 1, false, true},    {"time64", 70, 8, false, true},
      {"utc32", 71, 4, false, true},   {"utc64", 72, 8, false, true},
      {"local64", 73, 8, false, true}, {"utf8", 80, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FormatInfo* info = formatInfo(row.code);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->format, row.code);
    EXPECT_EQ(std::string(info->name), row.name);
    EXPECT_EQ(formatWidth(row.code), row.width);
    EXPECT_EQ(isDifferentialFormat(row.code), row.differential);
    EXPECT_EQ(formatStoresBase(row.code), row.base);
  }
  // Codes with no format, mostly right beside one in use: 14 follows uint64 (13), and 79 and 81
  // surround utf8 (80).
  for (std::uint32_t code : {0u, 4u, 14u, 53u, 74u, 79u, 81u, 1000u}) {
    EXPECT_EQ(formatInfo(code), nullptr) << code;
    EXPECT_EQ(formatWidth(code), 0u) << code;
  }
  // The constant holds the version's digits as characters, the first in the highest byte, so
  // comparing the numbers orders the versions.
  EXPECT_EQ(kVersion0113, 0x30313133u);
  EXPECT_LT(kVersion0102, kVersion0112);
  EXPECT_LT(kVersion0112, kVersion0113);
}

// Milliseconds fill the low 56 bits and the zone, in quarter hours, the top byte. The cast to 8
// bits keeps a negative zone from spreading further: -5 becomes FB.
std::uint64_t local64(std::uint64_t milliseconds, int quarters) {
  return milliseconds | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(quarters)) << 56);
}

// Seconds take the low 32 bits, then 16 bits each for the zone's minutes and hours. Casting to 16
// bits first keeps a negative part in its field: -5 hours become FFFB and leave the minutes alone.
std::uint64_t time64(std::uint32_t seconds, int minutes, int hours) {
  return seconds | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(minutes)) << 32) |
         (static_cast<std::uint64_t>(static_cast<std::uint16_t>(hours)) << 48);
}

// Fractions are cut, not rounded: 999 microseconds show as .000. In local64 one number holds the
// whole zone, so -5 quarters are -75 minutes, or -01:15. In time64 the hours give the sign, so 30
// minutes with -5 hours read -05:30, and minutes of -1 show as 00. A format that is no time gives
// an empty text.
TEST(TimeText, StoredTimesRenderWithTheirFractionAndZone) {
  struct Row {
    std::uint64_t value;
    std::uint32_t format;
    const char* text;
  };
  const Row rows[] = {
      {1500000000123456ull, FormatUtc64, "2017-07-14T02:40:00.123+00:00"},
      {1500000000000999ull, FormatUtc64, "2017-07-14T02:40:00.000+00:00"},
      {1433154030u, FormatUtc32, "2015-06-01T10:20:30.000+00:00"},
      {0, FormatUtc32, "1970-01-01T00:00:00.000+00:00"},
      {local64(1433154030500ull, -5), FormatLocal64, "2015-06-01T10:20:30.500-01:15"},
      {local64(1433154030500ull, -2), FormatLocal64, "2015-06-01T10:20:30.500-00:30"},
      {local64(1433154030500ull, 9), FormatLocal64, "2015-06-01T10:20:30.500+02:15"},
      {local64(1433154030007ull, 0), FormatLocal64, "2015-06-01T10:20:30.007+00:00"},
      {time64(1433154030u, 30, -5), FormatTime64, "2015-06-01T10:20:30.000-05:30"},
      {time64(1433154030u, 30, 0), FormatTime64, "2015-06-01T10:20:30.000+00:30"},
      {time64(1433154030u, -1, 2), FormatTime64, "2015-06-01T10:20:30.000+02:00"},
      {1433154030u, FormatUint32, ""},
      // Seconds beyond what the calendar breaks down give no text.
      {~0ull, FormatUtc32, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(timeToText(row.value, row.format), row.text) << row.text;
  }
  // Hours come first and carry the sign. 86399 is the last second of the first day.
  EXPECT_EQ(get_zone(-5, 30), "-05:30");
  EXPECT_EQ(get_zone(14, 0), "+14:00");
  EXPECT_EQ(to_iso_extended_string(86399), "1970-01-01T23:59:59");
}

// The zone is stored or dropped but never subtracted: 10:20:30 with +02:00 gives the same seconds
// as 10:20:30 in UTC. Each format keeps what it has room for: .5 becomes 500 milliseconds in
// local64 and 500000 microseconds in utc64, while time64 and utc32 drop it. In local64 +02:00 is 8
// quarters and -05:30 is -22. A text with no time part gives 0 and does not throw.
TEST(TimeText, TimeTextsGiveTheirStoredNumbers) {
  struct Row {
    const char* text;
    std::uint32_t format;
    std::uint64_t value;
  };
  const Row rows[] = {
      {"2015-06-01T10:20:30.5+02:00", FormatTime64, time64(1433154030u, 0, 2)},
      {"2015-06-01T10:20:30.5+02:00", FormatLocal64, local64(1433154030500ull, 8)},
      {"2015-06-01T10:20:30.5+02:00", FormatUtc64, 1433154030500000ull},
      {"2015-06-01T10:20:30.5+02:00", FormatUtc32, 1433154030u},
      {"2015-06-01T10:20:30-05:30", FormatLocal64, local64(1433154030000ull, -22)},
      {"2015-06-01T10:20:30-00:30", FormatLocal64, local64(1433154030000ull, 2)},
      {"2015-06-01T10:20:30-05:30", FormatTime64, time64(1433154030u, 30, -5)},
      {"2015-06-01T10:20:30.12", FormatUtc64, 1433154030120000ull},
      {"2015-06-01T10:20:30.123+00:00", FormatUtc64, 1433154030123000ull},
      // More than three fraction digits count as milliseconds unchanged.
      {"2015-06-01T10:20:30.1234", FormatLocal64, local64(1433154031234ull, 0)},
      {"2015/06/01T10:20:30", FormatUtc32, 1433154030u},
      {"2015-06-01T10:20:30.xy", FormatUtc64, 1433154030000000ull},
      // Zones out of range count as 0; a zone that is no hh:mm gives 0.
      {"2015-06-01T10:20:30+15:00", FormatTime64, time64(1433154030u, 0, 0)},
      {"2015-06-01T10:20:30+01:75", FormatTime64, time64(1433154030u, 0, 1)},
      {"2015-06-01T10:20:30+01:00:00", FormatLocal64, 0},
      {"2015-06-01", FormatUtc32, 0},
      {"2015-06-01", FormatUtc64, 0},
      {"2015-06-01", FormatTime64, 0},
      {"2015-06-01", FormatLocal64, 0},
      {"2015-06-01T10:20:30", FormatUint64, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(timeFromText(row.text, row.format), row.value) << row.text << " " << row.format;
  }
}

// The kind of exception tells what was wrong: a field outside the calendar, a text of the wrong
// shape, or a zone that is not a number. The 19 letters are as long as a full date and time, so
// they are parsed and rejected instead of giving 0 like a short text. The last line shows that
// February 29 passes in a leap year.
TEST(TimeText, InvalidDatesAndZonesRaise) {
  EXPECT_THROW(timeFromText("2015-13-01T10:20:30", FormatUtc32), std::out_of_range);
  EXPECT_THROW(timeFromText("2015-02-29T10:20:30", FormatUtc32), std::out_of_range);
  EXPECT_THROW(timeFromText("2015-06-01T24:00:00", FormatUtc32), std::out_of_range);
  EXPECT_THROW(timeFromText("2015-06-01X10:20:30", FormatUtc32), std::invalid_argument);
  EXPECT_THROW(timeFromText("abcdefghijklmnopqrs", FormatUtc64), std::invalid_argument);
  EXPECT_THROW(timeFromText("2015-06-01T10:20:30+ab:00", FormatTime64), boost::bad_lexical_cast);
  EXPECT_EQ(timeFromText("2016-02-29T00:00:00", FormatUtc32), 1456704000u);
}

// The values are ones a text can hold in full. The utc64 number is a whole count of milliseconds,
// since the text has three fraction digits and would lose the rest. The zones reach up to +14:00
// (56 quarters), and -12 hours with 45 minutes checks that the sign and the minutes both survive.
TEST(TimeText, TextsOfStoredTimesReadBackToTheSameNumbers) {
  const std::uint64_t values[][2] = {
      {FormatUtc32, 1433154030u},
      {FormatUtc64, 1500000000123000ull},
      {FormatLocal64, local64(1433154030500ull, -22)},
      {FormatLocal64, local64(1433154030500ull, 56)},
      {FormatTime64, time64(1433154030u, 45, -12)},
      {FormatTime64, time64(1433154030u, 0, 14)},
  };
  for (const auto& row : values) {
    const auto format = static_cast<std::uint32_t>(row[0]);
    const std::string text = timeToText(row[1], format);
    EXPECT_EQ(timeFromText(text, format), row[1]) << text;
  }
}

}  // namespace
