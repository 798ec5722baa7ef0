// Implementation of the device date and time conversions over
// boost.DateTime: text forms, record conversions, month arithmetic and
// zoned local time text.
#include "common/DateTime.h"

#include <atomic>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_parsing.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <cstdio>
#include <exception>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace bpt = boost::posix_time;
namespace bg = boost::gregorian;

namespace Util {

namespace {

const std::locale& timeTextLocale() {
  // The locale owns the facet; facets are not changed after construction,
  // so one locale serves every thread.
  static const std::locale locale(std::locale::classic(), new bpt::time_facet("%Y-%m-%dT%H:%M:%S"));
  return locale;
}

TimeHMMSec widen(const TimeHM& t) { return TimeHMMSec{t.hour, t.minute, 0}; }
TimeHMMSec widen(const TimeHMS& t) {
  return TimeHMMSec{t.hour, t.minute, static_cast<std::uint32_t>(t.second) * 1000};
}
void narrow(const TimeHMMSec& from, TimeHMMSec& to) { to = from; }
void narrow(const TimeHMMSec& from, TimeHMS& to) {
  to = TimeHMS{from.hour, from.minute, static_cast<std::uint8_t>(from.milliseconds / 1000)};
}
void narrow(const TimeHMMSec& from, TimeHM& to) { to = TimeHM{from.hour, from.minute}; }

template <typename TimeRecord>
bool dateTimeToString(std::string& out, const Date& date, const TimeRecord& time) {
  try {
    out = TimeToString(DeviceTimeToTime(date, time), true);
    return true;
  } catch (const std::exception&) {
    out = kFallbackTimeText;
    return false;
  }
}

template <typename TimeRecord>
bool stringToDateTime(const std::string& text, Date& date, TimeRecord& time) {
  try {
    const bpt::ptime t = StringToTime(text);
    const bg::date::ymd_type ymd = t.date().year_month_day();
    const bpt::time_duration tod = t.time_of_day();
    const Date d{static_cast<std::uint16_t>(ymd.year), static_cast<std::uint8_t>(ymd.month),
                 static_cast<std::uint8_t>(ymd.day)};
    const TimeHMMSec full{static_cast<std::uint8_t>(tod.hours()),
                          static_cast<std::uint8_t>(tod.minutes()),
                          static_cast<std::uint32_t>(tod.seconds()) * 1000};
    date = d;
    narrow(full, time);
    return true;
  } catch (const std::exception&) {
    date = Date{1980, 1, 1};
    narrow(TimeHMMSec{0, 0, 0}, time);
    return false;
  }
}

// boost's text-to-number conversion of the 16-bit fields (year, month,
// day, minutes, seconds) overflows a signed multiplication on tokens that
// hold digits after a control, punctuation or non-ASCII byte. Such tokens
// can never be numbers, so they are refused before boost reads them.
// Tokens are cut as boost cuts them; only those it reads as 16-bit
// numbers are checked (tokens 0 to 2 of a date, 1 and 2 of a time).
void refuseMalformedNumbers(std::string_view part, std::string_view separators,
                            std::size_t firstToken, std::size_t lastToken) {
  std::size_t token = 0;
  std::size_t pos = 0;
  while (pos < part.size() && token <= lastToken) {
    if (separators.find(part[pos]) != std::string_view::npos) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < part.size() && separators.find(part[end]) == std::string_view::npos) ++end;
    if (token >= firstToken) {
      for (std::size_t i = pos; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(part[i]);
        const bool leadingPlus = c == '+' && i == pos;
        if (c >= 0x80 || (c < '0' && !leadingPlus)) throw boost::bad_lexical_cast();
      }
    }
    ++token;
    pos = end;
  }
}

constexpr std::string_view kDateSeparators(",-. /", 5);
constexpr std::string_view kTimeSeparators("-:,.", 4);

void refuseMalformedDate(std::string_view text) {
  refuseMalformedNumbers(text, kDateSeparators, 0, 2);
}

void refuseMalformedTime(std::string_view text) {
  const std::size_t t = text.find('T');
  refuseMalformedDate(text.substr(0, t));
  if (t != std::string_view::npos)
    refuseMalformedNumbers(text.substr(t + 1), kTimeSeparators, 1, 2);
}

bg::date systemToday(bool local) {
  return local ? bg::day_clock::local_day() : bg::day_clock::universal_day();
}

std::atomic<TodayFunction> todayFunction{&systemToday};

}  // namespace

std::string TimeToString(const bpt::ptime& t, bool withFraction) {
  if (t.is_special()) {
    // The date library's own words for the special values.
    std::ostringstream out;
    out.imbue(timeTextLocale());
    out << t;
    return out.str();
  }
  // Written digit by digit: logs format a time for each of their samples,
  // and a stream with a time facet (or printf) costs several times as
  // much. A ptime's year has four digits and its time of day is below 24 h.
  const bg::date::ymd_type day = t.date().year_month_day();
  const bpt::time_duration clock = t.time_of_day();
  char text[24];
  const auto digits = [&text](std::size_t at, long value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10)
      text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  digits(0, static_cast<long>(day.year), 4);
  text[4] = '-';
  digits(5, static_cast<long>(day.month), 2);
  text[7] = '-';
  digits(8, static_cast<long>(day.day), 2);
  text[10] = 'T';
  digits(11, static_cast<long>(clock.hours()), 2);
  text[13] = ':';
  digits(14, static_cast<long>(clock.minutes()), 2);
  text[16] = ':';
  digits(17, static_cast<long>(clock.seconds()), 2);
  std::size_t length = 19;
  if (withFraction) {
    const std::int64_t micros = clock.fractional_seconds();
    if (micros != 0) {
      // 999.5 ms and more would round to four digits; keep the seconds
      // as they are and show .999.
      long millis = static_cast<long>(static_cast<double>(micros) / 1000.0 + 0.5);
      if (millis > 999) millis = 999;
      text[19] = '.';
      digits(20, millis, 3);
      length = 23;
    }
  }
  return std::string(text, length);
}

bpt::ptime StringToTime(const std::string& text) {
  refuseMalformedTime(text);
  return boost::date_time::parse_delimited_time<bpt::ptime>(text, 'T');
}

bpt::ptime DeviceTimeToTime(const Date& date, const TimeHMMSec& time) {
  const bg::date day(date.year, date.month, date.day);
  return bpt::ptime(day,
                    bpt::hours(time.hour) + bpt::minutes(time.minute) +
                        bpt::microseconds(static_cast<std::int64_t>(time.milliseconds) * 1000));
}
bpt::ptime DeviceTimeToTime(const Date& date, const TimeHM& time) {
  return DeviceTimeToTime(date, widen(time));
}
bpt::ptime DeviceTimeToTime(const Date& date, const TimeHMS& time) {
  return DeviceTimeToTime(date, widen(time));
}

bool DateTimeToString(std::string& out, const Date& date, const TimeHM& time) {
  return dateTimeToString(out, date, time);
}
bool DateTimeToString(std::string& out, const Date& date, const TimeHMS& time) {
  return dateTimeToString(out, date, time);
}
bool DateTimeToString(std::string& out, const Date& date, const TimeHMMSec& time) {
  return dateTimeToString(out, date, time);
}

bool StringToDateTime(const std::string& text, Date& date, TimeHM& time) {
  return stringToDateTime(text, date, time);
}
bool StringToDateTime(const std::string& text, Date& date, TimeHMS& time) {
  return stringToDateTime(text, date, time);
}
bool StringToDateTime(const std::string& text, Date& date, TimeHMMSec& time) {
  return stringToDateTime(text, date, time);
}

std::string DateStringByMonth(long months, bool local) {
  return DateStringByMonth(months, todayFunction.load()(local));
}

std::string DateStringByMonth(long months, const bg::date& today) {
  // Far beyond the calendar's range of years 1400 to 9999.
  constexpr long kMonthLimit = 12L * 10000;
  if (months > kMonthLimit || months < -kMonthLimit)
    throw std::out_of_range("DateStringByMonth: month offset out of range");
  bg::date day = today;
  // The month iterator keeps the day of the month, clips it to the end of
  // a shorter month and keeps a month's last day on the last day.
  if (months != 0) day = day + bg::months(static_cast<int>(months));
  return bg::to_iso_extended_string(day);
}

int DateOffset(const std::string& from, const std::string& to) {
  refuseMalformedDate(from);
  refuseMalformedDate(to);
  const bg::date a = bg::from_string(from);
  const bg::date b = bg::from_string(to);
  return static_cast<int>((b - a).days());
}

Date StringToDeviceDate(const std::string& text) {
  refuseMalformedDate(text);
  const bg::date d = bg::from_string(text);
  const bg::date::ymd_type ymd = d.year_month_day();
  return Date{static_cast<std::uint16_t>(ymd.year), static_cast<std::uint8_t>(ymd.month),
              static_cast<std::uint8_t>(ymd.day)};
}

std::string ISO8601ExtendedLocalTime(const bpt::ptime& local, const bpt::ptime& utc) {
  std::string text = bpt::to_iso_extended_string(local);
  const bpt::time_duration offset = local - utc;
  if (offset.is_special()) return text;
  const bool negative = offset.is_negative();
  const bpt::time_duration magnitude = negative ? offset.invert_sign() : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld%02ld", negative ? '-' : '+',
                static_cast<long>(magnitude.hours()), static_cast<long>(magnitude.minutes()));
  return text + zone;
}

std::string ISO8601NonDashed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+') out += c;
  return out;
}

std::optional<boost::posix_time::ptime> ISO8601ToUtc(const std::string& text) {
  // The offset starts at the first sign or "Z" after the time of day.
  const std::size_t t = text.find('T');
  if (t == std::string::npos) return std::nullopt;
  const std::size_t zone = text.find_first_of("Z+-", t);
  const std::string local = text.substr(0, zone);
  boost::posix_time::ptime time;
  try {
    time = StringToTime(local);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (time.is_special()) return std::nullopt;
  if (zone == std::string::npos) return time;
  const std::string offset = text.substr(zone);
  if (offset == "Z") return time;
  std::string digits;
  for (std::size_t i = 1; i < offset.size(); ++i) {
    if (offset[i] == ':' && i == 3) continue;
    if (!std::isdigit(static_cast<unsigned char>(offset[i]))) return std::nullopt;
    digits += offset[i];
  }
  if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
  const int hours = std::stoi(digits.substr(0, 2));
  const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
  if (hours > 23 || minutes > 59) return std::nullopt;
  const boost::posix_time::time_duration shift =
      boost::posix_time::hours(hours) + boost::posix_time::minutes(minutes);
  // Local = UTC + offset.
  return offset[0] == '-' ? time + shift : time - shift;
}

void setTodayFunction(TodayFunction function) {
  todayFunction.store(function != nullptr ? function : &systemToday);
}

}  // namespace Util
