// Byte codings shared by the web activities and the log files: Base64 of
// the standard alphabet (RFC 4648, with padding) and gzip streams (RFC
// 1952). Decoding takes outside text, so it validates everything and is
// bounded: a decoder answers an empty optional rather than a partial
// result. Stateless; every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Util {
namespace Base64 {

// The coding of the bytes; one line, or lines of lineLength characters
// each ended by '\n' when lineLength is not 0 (the last line too).
std::string encode(std::string_view bytes, std::size_t lineLength = 0);

// The bytes of a text of the standard alphabet whose length is a multiple
// of four, '=' padding only at its end; an empty optional for any other
// text (blanks and line breaks included).
std::optional<std::string> decode(std::string_view text);

// As decode, after dropping every '\r' and '\n' (a coding written in
// lines).
std::optional<std::string> decodeLines(std::string_view text);

}  // namespace Base64

namespace Gzip {

// Level used when the caller names none.
inline constexpr int kDefaultLevel = 6;

// One gzip member holding the bytes, deflated at the level (0..9) with a
// window of 2^15 bytes.
std::string compress(std::string_view bytes, int level = kDefaultLevel);

// The bytes of a gzip stream of one or more members; an empty optional
// when the text is not gzip, is cut short, fails its check value or would
// inflate to more than limit bytes.
std::optional<std::string> decompress(std::string_view stream, std::size_t limit);

}  // namespace Gzip
}  // namespace Util
