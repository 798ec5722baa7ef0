// Device date and time records and their conversions to time points and
// ISO 8601 text ("%Y-%m-%dT%H:%M:%S", optionally ".mmm"), date arithmetic
// by months and days, and zoned local time text for the watch clock.
// Time points are boost ptime values with microsecond resolution.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <optional>
#include <string>

// Device records, as the devices store them.
struct Date {
  std::uint16_t year;
  std::uint8_t month;  // 1-12
  std::uint8_t day;    // 1-31
};
// Four bytes: year in bits 0-15, month in 16-23, day in 24-31 when copied
// as a little-endian 32-bit value.
static_assert(sizeof(Date) == 4);

struct TimeHM {
  std::uint8_t hour;
  std::uint8_t minute;
};

struct TimeHMS {
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
};

struct TimeHMMSec {
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint32_t milliseconds;  // since the start of the minute, below 60,000
};

namespace Util {

// 1970-01-01 00:00:00.
inline const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));

// Stands for a device time that cannot be used.
inline constexpr const char kFallbackTimeText[] = "1980-01-01T00:00:00";

// "%Y-%m-%dT%H:%M:%S"; with withFraction and a non-zero part below one
// second, '.' and the milliseconds rounded half up (at most 999).
std::string TimeToString(const boost::posix_time::ptime& t, bool withFraction);

// Date and time separated by 'T' (year-month-day, "T", h:m:s with an
// optional fraction). Throws the date library's exceptions (derived from
// std::out_of_range) or boost::bad_lexical_cast for bad text.
boost::posix_time::ptime StringToTime(const std::string& text);

// The record's date plus its time of day. Throws std::out_of_range for a
// date that does not exist; hours, minutes and milliseconds beyond a day
// carry into the following days.
boost::posix_time::ptime DeviceTimeToTime(const Date& date, const TimeHM& time);
boost::posix_time::ptime DeviceTimeToTime(const Date& date, const TimeHMS& time);
boost::posix_time::ptime DeviceTimeToTime(const Date& date, const TimeHMMSec& time);

// TimeToString(DeviceTimeToTime(...), true) into out and true; for records
// that make no valid time, kFallbackTimeText and false. Never throws.
bool DateTimeToString(std::string& out, const Date& date, const TimeHM& time);
bool DateTimeToString(std::string& out, const Date& date, const TimeHMS& time);
bool DateTimeToString(std::string& out, const Date& date, const TimeHMMSec& time);

// StringToTime, then the records (the part below one second dropped) and
// true; for text that cannot be read, 1980-01-01 00:00 and false. Never
// throws.
bool StringToDateTime(const std::string& text, Date& date, TimeHM& time);
bool StringToDateTime(const std::string& text, Date& date, TimeHMS& time);
bool StringToDateTime(const std::string& text, Date& date, TimeHMMSec& time);

// Today (local or UTC day) moved by the given number of months, as
// "YYYY-MM-DD". The day of the month is kept, reduced to the last day of a
// shorter target month; a month's last day lands on the target's last day.
// A target outside the calendar's years throws std::out_of_range.
std::string DateStringByMonth(long months, bool local);
// The same from a given day; DateStringByMonth uses it with the clock's.
std::string DateStringByMonth(long months, const boost::gregorian::date& today);

// Days from the date text from to the date text to (negative when to is
// earlier). Throws the date library's exceptions for bad text.
int DateOffset(const std::string& from, const std::string& to);

// A date text ("YYYY-MM-DD", other separators allowed) as a device date.
// Throws the date library's exceptions for bad text.
Date StringToDeviceDate(const std::string& text);

// local as ISO extended text followed by the offset local - utc as sign,
// hours and minutes: "2015-06-01T12:00:00+0300".
std::string ISO8601ExtendedLocalTime(const boost::posix_time::ptime& local,
                                     const boost::posix_time::ptime& utc);

// Keeps letters, digits and '+': "2015-06-01T12:34:56+0300" gives
// "20150601T123456+0300".
std::string ISO8601NonDashed(const std::string& text);

// An ISO 8601 time ("2015-06-01T12:34:56", an optional fraction, then an
// optional "Z" or offset "+03", "+0300" or "+03:00", either sign) as the
// UTC time it names; a time without offset is taken as it stands. None
// for any other text.
std::optional<boost::posix_time::ptime> ISO8601ToUtc(const std::string& text);

// Source of today's date for DateStringByMonth(months, local). Tests
// install a fixed one; null restores the system day clock. Any thread.
using TodayFunction = boost::gregorian::date (*)(bool local);
void setTodayFunction(TodayFunction function);

}  // namespace Util
