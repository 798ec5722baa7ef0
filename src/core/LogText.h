// What the log does to a formatted message before it is written: control
// characters are escaped so that no text can start a line of its own, and
// e-mail addresses are hidden (Util::HideEmails, which core/Log.h brings
// to every user of the log). The escaping is private to the core.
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

namespace Util {
// Replaces every e-mail address in the text by "***": plain and UTF-8
// local parts, quoted local parts ("john doe"@), domains with or without
// dots and in UTF-8, address literals (user@[192.0.2.1]), and the
// percent-encoded separator (user%40example.com). One linear pass with
// constant stack; text around an address is kept.
std::string HideEmails(const std::string& text);
}  // namespace Util
