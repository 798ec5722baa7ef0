// Tests of the device date and time conversions, month arithmetic and
// zoned local time under fixed time zones.
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "TestHelpers.h"

namespace bpt = boost::posix_time;
namespace bg = boost::gregorian;

namespace {

using CommonTest::ScopedTimeZone;

// The microseconds are added as a separate duration, so they don't depend on the resolution of the
// fourth time_duration argument.
bpt::ptime at(int y, int mo, int d, int h, int mi, int s, int micros = 0) {
  return bpt::ptime(bg::date(y, mo, d), bpt::time_duration(h, mi, s) + bpt::microseconds(micros));
}

TEST(TimeTextTest, TimeToStringShowsMillisecondsOnlyWhenAskedAndPresent) {
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9), false), "2014-05-06T07:08:09");
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9), true), "2014-05-06T07:08:09");
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 5000), true), "2014-05-06T07:08:09.005");
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 5000), false), "2014-05-06T07:08:09");
  // The fraction is rounded to the nearest millisecond, not cut: 1500 microseconds become .002.
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 1500), true), "2014-05-06T07:08:09.002");
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 123000), true), "2014-05-06T07:08:09.123");
  // Whether there is a fraction is decided before rounding: 400 microseconds round to zero but
  // still print .000, while a whole second prints no fraction at all.
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 400), true), "2014-05-06T07:08:09.000");
  // Rounding never reaches four digits.
  EXPECT_EQ(Util::TimeToString(at(2014, 5, 6, 7, 8, 9, 999600), true), "2014-05-06T07:08:09.999");
  EXPECT_EQ(Util::TimeToString(bpt::ptime(), true), "not-a-date-time");
}

TEST(TimeTextTest, StringToTimeReadsWhatTimeToStringWrites) {
  const bpt::ptime t = at(2014, 5, 6, 7, 8, 9, 123000);
  // The round trip is exact because the time has no part finer than a millisecond.
  EXPECT_EQ(Util::StringToTime(Util::TimeToString(t, true)), t);
  // Digits after the point are a decimal fraction, so .5 is 500 milliseconds and not 5.
  EXPECT_EQ(Util::StringToTime("2014-05-06T07:08:09.5"), at(2014, 5, 6, 7, 8, 9, 500000));
  EXPECT_EQ(Util::StringToTime("2014/05/06T07:08"), at(2014, 5, 6, 7, 8, 0));
  // A well-formed date outside the calendar gives std::out_of_range; for text that cannot be split
  // into fields the tests below ask for no more than some std::exception.
  EXPECT_THROW(Util::StringToTime("2014-13-06T07:08:09"), std::out_of_range);
  EXPECT_THROW(Util::StringToTime("2014-02-30T07:08:09"), std::out_of_range);
  EXPECT_THROW(Util::StringToTime("x-05-06T07:08:09"), std::exception);
  EXPECT_THROW(Util::StringToTime("2014-05-06"), std::exception);
}

TEST(DeviceTimeTest, DateTimeToStringForEachRecordKind) {
  const Date date{2014, 5, 6};
  std::string out;
  EXPECT_TRUE(Util::DateTimeToString(out, date, TimeHMS{7, 8, 9}));
  EXPECT_EQ(out, "2014-05-06T07:08:09");
  // The last field of TimeHMMSec holds seconds and milliseconds together: 9123 is 9 seconds and
  // 123 milliseconds. With 9000 below there is no remainder, and the fraction is left out.
  EXPECT_TRUE(Util::DateTimeToString(out, date, TimeHMMSec{7, 8, 9123}));
  EXPECT_EQ(out, "2014-05-06T07:08:09.123");
  EXPECT_TRUE(Util::DateTimeToString(out, date, TimeHMMSec{7, 8, 9000}));
  EXPECT_EQ(out, "2014-05-06T07:08:09");
  EXPECT_TRUE(Util::DateTimeToString(out, date, TimeHM{12, 30}));
  EXPECT_EQ(out, "2014-05-06T12:30:00");
  // Hours beyond a day carry into the next day.
  EXPECT_TRUE(Util::DateTimeToString(out, date, TimeHMMSec{25, 0, 0}));
  EXPECT_EQ(out, "2014-05-07T01:00:00");
}

TEST(DeviceTimeTest, UnusableDatesGiveTheFallbackText) {
  // Besides months and days out of range, the list has February 29 of a common year and 1399, one
  // year before the date library's range starts.
  const Date bad[] = {{2014, 13, 1}, {2014, 4, 31}, {2014, 0, 1}, {2014, 1, 0},
                      {2015, 2, 29}, {1399, 1, 1},  {0, 0, 0}};
  for (const Date& d : bad) {
    SCOPED_TRACE(testing::Message() << d.year << "-" << int(d.month) << "-" << int(d.day));
    // The preset text shows that a failed conversion overwrites the output with the fallback
    // rather than leaving it alone.
    std::string out = "unchanged";
    EXPECT_FALSE(Util::DateTimeToString(out, d, TimeHMS{1, 2, 3}));
    EXPECT_EQ(out, "1980-01-01T00:00:00");
    // The same dates throw here: the string form reports failure by its return value and a
    // fallback, the time form by an exception.
    EXPECT_THROW(Util::DeviceTimeToTime(d, TimeHM{0, 0}), std::out_of_range);
  }
  std::string out;
  EXPECT_TRUE(Util::DateTimeToString(out, Date{2016, 2, 29}, TimeHM{0, 0}));
}

TEST(DeviceTimeTest, StringToDateTimeFillsRecordsAndDropsTheFraction) {
  Date date{};
  TimeHMMSec full{};
  EXPECT_TRUE(Util::StringToDateTime("2014-05-06T07:08:09.5", date, full));
  EXPECT_EQ(date.year, 2014);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 6);
  EXPECT_EQ(full.hour, 7);
  EXPECT_EQ(full.minute, 8);
  // The half second is dropped, so the field holds 9 seconds as 9000 milliseconds, not 9500.
  EXPECT_EQ(full.milliseconds, 9000u);

  TimeHMS hms{};
  EXPECT_TRUE(Util::StringToDateTime("2013-12-31T23:59:58", date, hms));
  EXPECT_EQ(date.year, 2013);
  EXPECT_EQ(hms.hour, 23);
  EXPECT_EQ(hms.minute, 59);
  EXPECT_EQ(hms.second, 58);

  TimeHM hm{};
  // TimeHM receives hour and minute; the 45 seconds of the text are dropped without making the
  // call fail.
  EXPECT_TRUE(Util::StringToDateTime("2013-05-01T12:30:45", date, hm));
  EXPECT_EQ(hm.hour, 12);
  EXPECT_EQ(hm.minute, 30);
}

TEST(DeviceTimeTest, UnreadableTextGivesTheFallbackRecords) {
  for (const char* bad : {"2014-05-06 07:08:09", "yyyy-mm-ddThh:mm:ss", "", "T", "2014-05-06T",
                          "2014-02-30T00:00:00", "2014-05-06Tab:cd"}) {
    SCOPED_TRACE(bad);
    // The records start with nonzero values, so the checks below prove that failure resets each
    // field to the start of 1980 instead of keeping the caller's data or half of the parsed text.
    Date date{2000, 2, 3};
    TimeHMMSec time{4, 5, 6};
    EXPECT_FALSE(Util::StringToDateTime(bad, date, time));
    EXPECT_EQ(date.year, 1980);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(time.hour, 0);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.milliseconds, 0u);
  }
}

// Digits after a punctuation, control or non-ASCII byte inside a 16-bit
// field used to overflow a signed multiplication inside the date library.
TEST(DeviceTimeTest, MalformedNumberFieldsAreRefusedCleanly) {
  // Two of the literals are split after their hex escape, because such an escape takes in all hex
  // digits that follow and would swallow the 12345 or 99999.
  for (const char* bad : {"2014-05-06T07:08:09/12345", "2014-05-06T07:1!23456:00",
                          "2014-05-\x01"
                          "12345T00:00:00",
                          "2014-05-06T07:08:9\xff"
                          "99999",
                          "1+23456-05-06T00:00:00"}) {
    SCOPED_TRACE(bad);
    Date date{};
    TimeHMS time{};
    EXPECT_FALSE(Util::StringToDateTime(bad, date, time));
    EXPECT_THROW(Util::StringToTime(bad), std::exception);
  }
  // The date-only functions take their own text, so they are held to the same refusal; in
  // DateOffset the bad text is the second argument.
  EXPECT_THROW(Util::StringToDeviceDate("2014/05/0 12345"), std::exception);
  EXPECT_THROW(Util::DateOffset("2014-05-06", "2014-05-0!12345"), std::exception);
  // What the date library accepts still reads: a leading plus sign, month
  // names, ignored trailing tokens.
  EXPECT_EQ(Util::StringToTime("2014-05-06T07:+08:09"), at(2014, 5, 6, 7, 8, 9));
  EXPECT_EQ(Util::StringToTime("2014-Jan-06T07:08:09"), at(2014, 1, 6, 7, 8, 9));
  // The number after the third separator is not part of the date, so the day is still 6.
  EXPECT_EQ(Util::StringToDeviceDate("2014-05-06-!12345").day, 6);
}

TEST(DateTest, DateOffsetAndDeviceDate) {
  // The result is the second date minus the first, in days, and negative when the second is
  // earlier. In 2016 February 28 to March 1 is 2 days because of the 29th.
  EXPECT_EQ(Util::DateOffset("2015-01-01", "2015-01-31"), 30);
  EXPECT_EQ(Util::DateOffset("2015-01-31", "2015-01-01"), -30);
  EXPECT_EQ(Util::DateOffset("2016-02-28", "2016-03-01"), 2);
  EXPECT_THROW(Util::DateOffset("2015-01-01", "nonsense"), std::exception);

  const Date d = Util::StringToDeviceDate("2013/05/01");
  EXPECT_EQ(d.year, 2013);
  EXPECT_EQ(d.month, 5);
  EXPECT_EQ(d.day, 1);
  // Copied as a little-endian 32-bit value: year, then month, then day.
  std::uint32_t packed = 0;
  std::memcpy(&packed, &d, sizeof packed);
  // For 2013-05-01 the value is 0x010507DD: 0x07DD is 2013, then 05 and 01 in the upper bytes.
  // Reordering or widening the fields of Date would break this.
  EXPECT_EQ(packed, 2013u | (5u << 16) | (1u << 24));
  EXPECT_THROW(Util::StringToDeviceDate("2013-02-29"), std::out_of_range);
}

TEST(DateTest, DateStringByMonthFromAGivenDay) {
  struct Case {
    bg::date today;
    long months;
    const char* expected;
  };
  // A day the target month lacks becomes that month's last day, as January 31 plus one month gives
  // February 28 or 29. Counts may be negative or cross years: March 15, 2015 minus three months is
  // December 15, 2014.
  const Case cases[] = {
      {bg::date(2015, 1, 31), 1, "2015-02-28"},
      {bg::date(2015, 2, 28), 1, "2015-03-31"},  // last day stays last day
      {bg::date(2016, 1, 31), 1, "2016-02-29"},
      {bg::date(2015, 3, 15), -3, "2014-12-15"},
      {bg::date(2015, 3, 31), -1, "2015-02-28"},
      {bg::date(2015, 6, 10), 0, "2015-06-10"},
      {bg::date(2015, 6, 10), 24, "2017-06-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Util::DateStringByMonth(c.months, c.today), c.expected);
  }
  // The low 32 bits of this count are all zero, so narrowing it to a 32-bit int would look like a
  // move of zero months. It has to be refused instead.
  EXPECT_THROW(Util::DateStringByMonth(1L << 40, bg::date(2015, 1, 1)), std::out_of_range);
}

// The local and UTC days differ, so a result shows which of them was asked for.
bg::date fixedToday(bool local) { return local ? bg::date(2015, 1, 31) : bg::date(2015, 1, 30); }

TEST(DateTest, DateStringByMonthAsksTheInstalledClock) {
  Util::setTodayFunction(&fixedToday);
  // Both days lead to February 28, one as a last day and one by shortening, so these two lines
  // don't tell the clocks apart; the calls with zero months do.
  EXPECT_EQ(Util::DateStringByMonth(1, true), "2015-02-28");
  EXPECT_EQ(Util::DateStringByMonth(1, false), "2015-02-28");
  EXPECT_EQ(Util::DateStringByMonth(0, true), "2015-01-31");
  EXPECT_EQ(Util::DateStringByMonth(0, false), "2015-01-30");
  // The installed function would outlast this test, and the next one needs the system's date
  // again.
  Util::setTodayFunction(nullptr);
}

TEST(DateTest, SystemClockGivesTodayInTheRightZone) {
  // Far east of UTC: the local day is often not the UTC day; both must
  // match what the C library says (read before and after, in case the day
  // changes in between).
  ScopedTimeZone zone("XST-14");
  // In a POSIX zone name the sign counts westward, so the -14 above puts local time 14 hours ahead
  // of UTC.
  auto localToday = [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0.
    return bg::date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  };
  auto utcToday = [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return bg::date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  };
  // The readings before and after must enclose both calls under test; if midnight passes in
  // between, the result matches one of the two.
  const bg::date localBefore = localToday();
  const bg::date utcBefore = utcToday();
  const std::string local = Util::DateStringByMonth(0, true);
  const std::string utc = Util::DateStringByMonth(0, false);
  const bg::date localAfter = localToday();
  const bg::date utcAfter = utcToday();
  EXPECT_TRUE(local == bg::to_iso_extended_string(localBefore) ||
              local == bg::to_iso_extended_string(localAfter))
      << local;
  EXPECT_TRUE(utc == bg::to_iso_extended_string(utcBefore) ||
              utc == bg::to_iso_extended_string(utcAfter))
      << utc;
}

TEST(ZonedTimeTest, OffsetsOfExplicitTimes) {
  // The offset is not looked up anywhere: it is the local time minus this instant, so 12:00
  // against 09:00 gives +0300.
  const bpt::ptime utc = at(2015, 6, 1, 9, 0, 0);
  EXPECT_EQ(Util::ISO8601ExtendedLocalTime(at(2015, 6, 1, 12, 0, 0), utc),
            "2015-06-01T12:00:00+0300");
  EXPECT_EQ(Util::ISO8601ExtendedLocalTime(at(2015, 6, 1, 4, 0, 0), utc),
            "2015-06-01T04:00:00-0500");
  EXPECT_EQ(Util::ISO8601ExtendedLocalTime(utc, utc), "2015-06-01T09:00:00+0000");
  // The difference is minus five and a half hours, and the sign stands for hours and minutes
  // together: -0530, not -0630 with 30 minutes added back.
  EXPECT_EQ(Util::ISO8601ExtendedLocalTime(at(2015, 6, 1, 3, 30, 0), utc),
            "2015-06-01T03:30:00-0530");
  // A fraction is written with six digits and stands before the offset.
  EXPECT_EQ(Util::ISO8601ExtendedLocalTime(at(2015, 6, 1, 9, 0, 0, 250000), utc),
            "2015-06-01T09:00:00.250000+0000");
}

// The watch clock text as the platform devices build it: the local time
// of a UTC instant under the process zone, with its offset.
std::string watchClockText(const bpt::ptime& utc) {
  // The adjustor asks the C library for the local time, so the result follows the TZ setting in
  // force at the moment of the call.
  const bpt::ptime local = boost::date_time::c_local_adjustor<bpt::ptime>::utc_to_local(utc);
  return Util::ISO8601ExtendedLocalTime(local, utc);
}

TEST(ZonedTimeTest, LocalTimeUnderFixedZones) {
  struct Case {
    const char* zone;
    bpt::ptime utc;
    const char* expected;
  };
  // The rule M3.5.0 means the last Sunday of March, the 29th in 2015. The clocks change at 01:00
  // UTC, so one second after 01:59:59+0100 the local time is 03:00:00+0200.
  const Case cases[] = {
      {"UTC0", at(2015, 1, 15, 12, 0, 0), "2015-01-15T12:00:00+0000"},
      {"IST-5:30", at(2015, 1, 15, 12, 0, 0), "2015-01-15T17:30:00+0530"},
      {"NST3:30NDT,M3.2.0,M11.1.0", at(2015, 1, 15, 12, 0, 0), "2015-01-15T08:30:00-0330"},
      // Central Europe: standard time in winter, daylight saving in summer,
      // and the hour around the spring change.
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2015, 1, 15, 12, 0, 0), "2015-01-15T13:00:00+0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2015, 7, 15, 12, 0, 0), "2015-07-15T14:00:00+0200"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2015, 3, 29, 0, 59, 59), "2015-03-29T01:59:59+0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2015, 3, 29, 1, 0, 0), "2015-03-29T03:00:00+0200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // The zone must be set before the conversion and lasts for one pass of the loop, so each case
    // runs under its own.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(watchClockText(c.utc), c.expected);
  }
}

TEST(ZonedTimeTest, NonDashedForm) {
  EXPECT_EQ(Util::ISO8601NonDashed("2015-06-01T12:34:56+0300"), "20150601T123456+0300");
  EXPECT_EQ(Util::ISO8601NonDashed("2015-06-01T12:34:56-0500"), "20150601T1234560500");
  // The point and the trailing blank are dropped along with the separators, so the digit of the
  // fraction directly follows the seconds.
  EXPECT_EQ(Util::ISO8601NonDashed("2014-05-06T10:11:12.5 "), "20140506T1011125");
  EXPECT_EQ(Util::ISO8601NonDashed(""), "");
}

TEST(ZonedTimeTest, TimesWithOffsetsBecomeTheirUtcInstant) {
  // The offset is subtracted: 01:00 at +02 is 23:00 UTC on the day before, and 22:00 at -0500 is
  // 03:00 on the day after. Text without an offset is taken as UTC, like text with a Z.
  const std::pair<const char*, const char*> cases[] = {
      {"2015-06-01T12:34:56", "2015-06-01T12:34:56"},
      {"2015-06-01T12:34:56Z", "2015-06-01T12:34:56"},
      {"2015-06-01T12:34:56.250+0300", "2015-06-01T09:34:56.250"},
      {"2015-06-01T12:34:56+03:30", "2015-06-01T09:04:56"},
      {"2015-06-01T01:00:00+02", "2015-05-31T23:00:00"},
      {"2015-06-01T22:00:00-0500", "2015-06-02T03:00:00"},
  };
  for (const auto& [text, utc] : cases) {
    const auto time = Util::ISO8601ToUtc(text);
    // Failure is an empty optional, so this must stop the test before the value is read below.
    ASSERT_TRUE(time) << text;
    EXPECT_EQ(Util::TimeToString(*time, true), utc) << text;
  }
  // An offset needs two-digit hours and, if present, two-digit minutes below 60; hence +3, +0360
  // and +03:0x are refused. A date without a time is refused as well.
  for (const char* bad : {"", "x", "2015-06-01", "2015-06-01T12:34:56+3", "2015-06-01T12:34:56+0360",
                          "2015-06-01T12:34:56+03:0x", "2015-06-01T12:34:56Q"})
    EXPECT_FALSE(Util::ISO8601ToUtc(bad)) << bad;
}

TEST(ConstantsTest, Epoch) {
  EXPECT_EQ(Util::epoch, bpt::from_time_t(0));
  EXPECT_EQ(Util::TimeToString(Util::epoch, true), "1970-01-01T00:00:00");
}

}  // namespace
