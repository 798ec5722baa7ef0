// Text conversion between the watches' single-byte ISO 8859-1 fields (with
// the three letters Œ, œ and Ÿ placed as in ISO 8859-15) and UTF-8.
#pragma once

#include <string>

namespace Util {

// Device bytes to UTF-8. Every byte is converted, zero bytes included:
// 0x00-0x7F unchanged, 0xBC/0xBD/0xBE as U+0152/U+0153/U+0178, any other
// byte from 0x80 as U+0080-U+00FF.
std::string ConvertFromISO8859(std::string bytes);

// UTF-8 to device bytes, read up to the first zero byte. Control
// characters and '{', '|', '}', '~', 0x7F-0xA0 are dropped; a two-byte
// character gives the low eight bits of its code point (U+0152, U+0153 and
// U+0178 give 0xBC, 0xBD, 0xBE); three- and four-byte characters are
// dropped whole (the lead and the continuation bytes after it). A two-byte
// lead at the end is taken with a zero continuation.
std::string ConvertToISO8859(std::string text);

}  // namespace Util
