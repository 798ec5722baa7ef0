// File names that come from outside (devices, stored indexes, callers) and
// are joined to one of the library's directories. A safe component is one
// name inside that directory: it can never name the directory itself, its
// parent, or anything below or above it. Stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Util {

// The longest file or folder name, in bytes, that the file systems the
// library writes to accept.
inline constexpr std::size_t kMaxPathComponentBytes = 255;
// What a durable write (Util::DurableFiles) appends to a file's name for
// the temporary file it writes first.
inline constexpr std::string_view kTemporaryFileSuffix = ".tmp";
// The longest name the library gives a file of its own, so that its
// temporary file is a name the file system accepts too.
inline constexpr std::size_t kMaxFileNameBytes = kMaxPathComponentBytes - kTemporaryFileSuffix.size();

// True when the text is a single, safe path component: not empty, not "."
// or "..", and holding no '/', '\\' or NUL byte. Anything else (dots,
// blanks, '+', ':', non-ASCII bytes) is allowed, so names that the device
// classes choose, such as "log-0001.xml" or "descr+A1+1.2.3", pass.
bool isSafePathComponent(std::string_view name);

// Turns outside text (a device serial number) into a safe component for a
// file or folder name: ASCII letters, digits, '-' and '_' are kept, every
// other byte becomes '_', and an empty text gives "_". Ordinary serials
// keep their names; the result always passes isSafePathComponent and is
// shortened by fitPathComponent to at most maxBytes.
std::string toSafePathComponent(std::string_view text,
                                std::size_t maxBytes = kMaxFileNameBytes);

// A name of at most maxBytes bytes for the given one. A name that fits is
// returned unchanged. A longer one is cut after its last whole UTF-8
// character that leaves room for "~" and 16 hexadecimal digits of the
// SHA-256 of the whole name, which are appended (before a final extension
// of up to 16 bytes such as ".xml", which is kept), so long names that
// differ anywhere stay distinct. A maxBytes too small to hold the hash
// gives the hash digits alone, cut to maxBytes. Never fails.
std::string fitPathComponent(std::string_view name, std::size_t maxBytes = kMaxFileNameBytes);

// Turns backslashes into slashes and drops "." components, in place: every
// run of three backslashes becomes one "/", then every two, then every
// single one (left to right, not overlapping), then every "/./" becomes
// "/". Four backslashes in a row thus give two slashes. Only rewrites the
// text: the result may still name anything; check it before use.
void deSlash(std::string& text);

}  // namespace Util
