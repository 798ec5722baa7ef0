// Time values of the message format to and from their text form.
#include "vexa/TimeText.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <vector>

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include "vexa/MessageFormat.h"

namespace BZML {

namespace {

// Converts packed time values to text and back, with calendar arithmetic of its own for the way in
// and gmtime_r for the way out. timeToText unpacks the number by format into seconds, fraction and
// zone, then joins the three texts. timeFromText cuts the text at zone and fraction, reduces the
// date to its basic form, has it counted as seconds and packs the result again. No state is shared
// between calls. The 56-bit mask keeps local64 milliseconds apart from the zone byte above them.
constexpr std::uint64_t kLow56 = (std::uint64_t{1} << 56) - 1;

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day falls at the end of its year and needs no
  // special case. 1970-01-01 becomes year 1969, day 306.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is taken off negative years to round the era down: year
  // -1 gives era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in 400 years. For 1970-01-01, 4 * 146097 + 135080 - 719468 gives
  // 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table unchecked.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

unsigned digitsAt(const std::string& text, std::size_t position, std::size_t count) {
  unsigned value = 0;
  // Expects digits throughout the range; the caller has checked the shape of the text first.
  for (std::size_t i = position; i < position + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Seconds from 1970-01-01 00:00:00 to the basic form "YYYYMMDDThhmmss",
// counted as UTC. Anything else raises std::invalid_argument, a date or
// time out of range std::out_of_range.
std::int64_t secondsOfBasicDateTime(const std::string& text) {
  bool shaped = text.size() == 15 && text[8] == 'T';
  for (std::size_t i = 0; shaped && i < text.size(); ++i)
    if (i != 8 && (text[i] < '0' || text[i] > '9')) shaped = false;
  if (!shaped) throw std::invalid_argument("not a date and time: " + text);
  const unsigned year = digitsAt(text, 0, 4);
  const unsigned month = digitsAt(text, 4, 2);
  const unsigned day = digitsAt(text, 6, 2);
  const unsigned hours = digitsAt(text, 9, 2);
  const unsigned minutes = digitsAt(text, 11, 2);
  const unsigned seconds = digitsAt(text, 13, 2);
  // The month is tested before daysInMonth uses it as an index. A leap second, 60, counts as out
  // of range.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hours > 23 ||
      minutes > 59 || seconds > 59)
    throw std::out_of_range("date and time out of range: " + text);
  return daysFromCivil(year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// "." and three digits of milliseconds.
std::string fractionText(std::uint64_t milliseconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%03llu", static_cast<unsigned long long>(milliseconds));
  return buffer;
}

}  // namespace

std::string to_iso_extended_string(std::uint64_t seconds) {
  // A larger number would change its value in the cast to time_t.
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return "";
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r returns null when the year does not fit into its int field.
  if (!gmtime_r(&time, &parts)) return "";
  char buffer[64];
  if (std::strftime(buffer, sizeof buffer, "%FT%T", &parts) == 0) return "";
  return buffer;
}

std::string get_zone(int hours, int minutes) {
  char buffer[32];
  // The sign counts toward the width of three, so 5 and 30 give "+05:30".
  std::snprintf(buffer, sizeof buffer, "%+03d:%02d", hours, minutes);
  return buffer;
}

std::string timeToText(std::uint64_t value, std::uint32_t format) {
  std::uint64_t seconds = 0;
  std::string fraction = ".000";
  std::string zone = "+00:00";
  switch (format) {
    case FormatTime64: {
      seconds = value & 0xFFFFFFFFu;
      // The cast to a signed 16-bit number restores the sign of the stored field; negative minutes
      // are then read as 0.
      int minutes = static_cast<std::int16_t>((value >> 32) & 0xFFFF);
      if (minutes < 0) minutes = 0;
      const int hours = static_cast<std::int16_t>((value >> 48) & 0xFFFF);
      zone = get_zone(hours, minutes);
      break;
    }
    case FormatUtc32:
      seconds = value;
      break;
    case FormatUtc64:
      seconds = value / 1000000;
      // Digits below a millisecond are dropped: 1500999 gives 1 second and ".500".
      fraction = fractionText((value % 1000000) / 1000);
      break;
    case FormatLocal64: {
      const std::uint64_t milliseconds = value & kLow56;
      seconds = milliseconds / 1000;
      fraction = fractionText(milliseconds % 1000);
      // The top byte is a signed count of quarter hours. -14 splits into -3 hours and remainder
      // -2, which gives "-03:30".
      const int quarters = static_cast<std::int8_t>((value >> 56) & 0xFF);
      const int remainder = quarters % 4;
      zone = get_zone(quarters / 4, 15 * (remainder < 0 ? -remainder : remainder));
      // Between -1 and -3 quarters the hours are 0 and would print as "+00", so the sign is set by
      // hand: -2 gives "-00:30".
      if (quarters < 0) zone[0] = '-';
      break;
    }
    default:
      return "";
  }
  const std::string dateTime = to_iso_extended_string(seconds);
  if (dateTime.empty()) return "";
  return dateTime + fraction + zone;
}

std::uint64_t timeFromText(const std::string& text, std::uint32_t format) {
  // The zone: from the first '+', or from the first '-' after the date.
  std::size_t zoneStart = text.find('+');
  // The first 19 characters hold the date and time with its own dashes, so the search for a
  // negative zone starts behind them.
  if (zoneStart == std::string::npos && text.size() >= 20) zoneStart = text.find('-', 19);
  std::string dateTime = text;
  std::string zone = "+00:00";
  if (zoneStart != std::string::npos) {
    dateTime = text.substr(0, zoneStart);
    zone = text.substr(zoneStart);
  }

  std::uint64_t milliseconds = 0;
  const std::size_t dot = dateTime.find('.');
  if (dot != std::string::npos) {
    const std::string digits = dateTime.substr(dot + 1);
    try {
      milliseconds = boost::lexical_cast<std::uint32_t>(digits);
    } catch (const boost::bad_lexical_cast&) {
      milliseconds = 0;
    }
    // One or two digits are tenths or hundredths: ".5" means 500 and ".25" means 250 milliseconds.
    if (digits.size() == 1)
      milliseconds *= 100;
    else if (digits.size() == 2)
      milliseconds *= 10;
    dateTime.resize(dot);
  }
  if (dateTime.size() < 19) return 0;

  std::string basic;
  // "2024-03-01T12:00:00" becomes "20240301T120000", the shape that secondsOfBasicDateTime
  // demands.
  for (char c : dateTime)
    if (c != '-' && c != ':' && c != '/') basic += c;
  const std::uint64_t seconds = static_cast<std::uint64_t>(secondsOfBasicDateTime(basic));

  switch (format) {
    case FormatUtc32:
      return seconds;
    case FormatUtc64:
      return seconds * 1000000 + milliseconds * 1000;
    case FormatTime64:
    case FormatLocal64:
      break;
    default:
      return 0;
  }

  std::vector<std::string> parts;
  boost::algorithm::split(parts, zone, [](char c) { return c == ':'; });
  if (parts.size() != 2) return 0;
  int hours = boost::lexical_cast<int>(parts[0]);
  int minutes = boost::lexical_cast<int>(parts[1]);
  // Hours and minutes are checked separately, so a bad one becomes 0 while the other is kept.
  if (hours < -12 || hours > 14) hours = 0;
  if (minutes < 0 || minutes > 59) minutes = 0;

  if (format == FormatTime64) {
    return (seconds & 0xFFFFFFFFu) | (static_cast<std::uint64_t>(minutes & 0xFFFF) << 32) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(hours)) << 48);
  }
  // Quarter hours take the sign of the hours; "-00:30" counts as positive.
  const int quarters = hours < 0 ? hours * 4 - minutes / 15 : hours * 4 + minutes / 15;
  // The mask stops the milliseconds from running into the zone byte. "-03:30" gives -12 - 2 = -14
  // quarters, stored as 0xF2, which timeToText reads back as the same zone.
  return ((seconds * 1000 + milliseconds) & kLow56) |
         (static_cast<std::uint64_t>(static_cast<std::uint8_t>(quarters)) << 56);
}

}  // namespace BZML
