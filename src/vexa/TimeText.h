// The text form of the message format's four time formats,
// 'YYYY-MM-DDThh:mm:ss.fff+hh:mm', in both directions:
//   time64   seconds of local wall-clock time in bits 0-31, zone minutes in
//            bits 32-47, signed zone hours in bits 48-63
//   utc32    seconds since 1970 UTC
//   utc64    microseconds since 1970 UTC
//   local64  milliseconds of local wall-clock time in bits 0-55, the zone
//            in signed quarter hours in bits 56-63
#pragma once

#include <cstdint>
#include <string>

namespace BZML {

// "%FT%T" of the seconds since 1970-01-01 read as UTC; empty when the time
// cannot be broken down.
std::string to_iso_extended_string(std::uint64_t seconds);
// "%+03d:%02d".
std::string get_zone(int hours, int minutes);

// The text of a stored time value; empty for other formats and for times
// that cannot be broken down.
std::string timeToText(std::uint64_t value, std::uint32_t format);

// The stored number of a time text; 0 for other formats, for texts shorter
// than a date and time and for zones that do not split into hours and
// minutes. A text that is no valid date and time raises the date library's
// error (a std::exception), an hour or minute part that is no integer
// boost::bad_lexical_cast.
std::uint64_t timeFromText(const std::string& text, std::uint32_t format);

}  // namespace BZML
