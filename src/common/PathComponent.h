// File names that come from outside (devices, stored indexes, callers) and
// are joined to one of the library's directories. A safe component is one
// name inside that directory: it can never name the directory itself, its
// parent, or anything below or above it. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace Util {

// True when the text is a single, safe path component: not empty, not "."
// or "..", and holding no '/', '\\' or NUL byte. Anything else (dots,
// blanks, '+', ':', non-ASCII bytes) is allowed, so names that the device
// classes choose, such as "log-0001.xml" or "descr+A1+1.2.3", pass.
bool isSafePathComponent(std::string_view name);

// Turns outside text (a device serial number) into a safe component for a
// file or folder name: ASCII letters, digits, '-' and '_' are kept, every
// other byte becomes '_', and an empty text gives "_". Ordinary serials
// keep their names; the result always passes isSafePathComponent.
std::string toSafePathComponent(std::string_view text);

// Turns backslashes into slashes and drops "." components, in place: every
// run of three backslashes becomes one "/", then every two, then every
// single one (left to right, not overlapping), then every "/./" becomes
// "/". Four backslashes in a row thus give two slashes. Only rewrites the
// text: the result may still name anything; check it before use.
void deSlash(std::string& text);

}  // namespace Util
