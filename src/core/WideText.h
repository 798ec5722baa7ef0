// Conversions between the host's multibyte texts and wide (UTF-32) texts,
// used at the C boundary for directory names.
#pragma once

#include <string>
#include <string_view>

namespace Util {

// Decodes UTF-8; malformed or truncated sequences become U+FFFD. Reads
// nothing beyond the given bytes.
std::wstring utf8ToWide(std::string_view text);
// Encodes UTF-32 as UTF-8; values that are no Unicode scalar become U+FFFD.
std::string wideToUtf8(std::wstring_view text);
// Converts with the process locale's multibyte conversion; under the "C"
// or "POSIX" locale, or when the locale cannot convert the text, decodes
// UTF-8 so that non-ASCII directory names still work.
std::wstring localeToWide(const char* text);

}  // namespace Util
