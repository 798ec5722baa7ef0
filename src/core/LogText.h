// What the log does to a formatted message before it is written: control
// characters are escaped so that no text can start a line of its own.
// E-mail hiding (Util::HideEmails) is declared in core/Log.h and lives
// beside this in LogText.cpp. Private to the core.
#pragma once

#include <string>

namespace Holvine::detail {

// The text with each control character written as a visible escape: "\n",
// "\r" and "\t" for line feed, carriage return and tab, "\xHH" for the
// other C0 characters and DEL, "\uHHHH" for the C1 characters and the
// line and paragraph separators (U+2028, U+2029) of UTF-8 text.
// Printable text, UTF-8 or not, is kept byte for byte; a backslash stays
// a single backslash. Linear in the text, no allocation beyond the result.
std::string escapeControlCharacters(const std::string& text);

}  // namespace Holvine::detail
