// Conversions between the host's multibyte texts and wide (UTF-32) texts,
// used at the C boundary for directory names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Util {

// Decodes UTF-8; malformed or truncated sequences become U+FFFD. Reads
// nothing beyond the given bytes.
std::wstring utf8ToWide(std::string_view text);
// Encodes UTF-32 as UTF-8; values that are no Unicode scalar become U+FFFD.
std::string wideToUtf8(std::wstring_view text);
// As wideToUtf8, but none when a value is no Unicode scalar.
std::optional<std::string> wideToUtf8Strict(std::wstring_view text);
// Converts with the multibyte conversion of the environment's locale (the
// empty locale name, as setlocale would choose it) without touching the
// process's or the thread's locale; under a "C" or "POSIX" character type,
// or when the environment names no usable locale, decodes UTF-8. None when
// the text is not valid in that conversion. Any thread.
std::optional<std::wstring> environmentToWide(const char* text);

}  // namespace Util
