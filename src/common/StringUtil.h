// Text helpers used by every layer: property trees to and from JSON text,
// hexadecimal numbers and byte buffers, "\u" un-escaping, printf-style
// formatting and small conversions. Stateless, apart from the one mutex
// that serialises JSON parsing.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <sstream>
#include <string>

#include "core/Version.h"  // Util::rescueHolvineVersionString

namespace Util {

// Prefix of file addresses handed to the web client.
inline constexpr const char kFileUriPrefix[] = "file://";

// --- JSON -----------------------------------------------------------------

// The tree as compact JSON, byte for byte the property-tree JSON writer's
// text without its final newline: the root always an object, a node
// without children its value as a string, a node whose children all have
// empty keys an array; bytes below 0x20, '"', '/' and '\' escaped, all
// others as they are. A tree that writer refuses (a node with both a value
// and children, a root with a value) throws std::runtime_error with its
// message. Written straight into the string: timeline saves make one per
// sample.
std::string toJsonString(const boost::property_tree::ptree& tree);

// The text of toJsonString appended to out, which keeps its buffer: a
// caller writing many texts clears and reuses one string. When it throws,
// out holds the text up to the refused node.
void appendJsonString(std::string& out, const boost::property_tree::ptree& tree);

// An empty text gives an empty tree; anything else is parsed by
// read_json_thread_safe.
boost::property_tree::ptree jsonStringToTree(const std::string& text);

// Parses JSON from the stream into out (replacing its content) while
// holding the one process-wide JSON mutex. A syntax error or a document
// nested deeper than kMaxJsonDepth throws std::runtime_error with the
// reason; out is then unchanged. Any thread.
void read_json_thread_safe(std::stringstream& in, boost::property_tree::ptree& out);

// Deepest nesting of arrays and objects that read_json_thread_safe accepts.
inline constexpr unsigned kMaxJsonDepth = 512;

// --- XML ------------------------------------------------------------------

// The tree as XML text, byte for byte what the property-tree XML writer
// makes of it with one tab per level and the encoding "utf-8" (the form of
// "library.xml" and "settings_dev.xml"): the declaration line, then every
// child of the root as an element; "<xmlattr>" children as attributes,
// "<xmltext>" and "<xmlcomment>" children as text and comments, texts with
// the five character entities. Written straight into the string, in one
// pass; sizeHint (the size of the text written before, say) is reserved.
// Keys are written as they are: callers keep them element names.
std::string toXmlString(const boost::property_tree::ptree& tree, std::size_t sizeHint = 0);

// Writes the elements at one depth (0: the children of the root) for
// toXmlString: given an element's key and node, appends its whole text (as
// appendXmlElementText makes it at that depth) and returns true, or returns
// false to leave it to the writer. Lets a caller reuse text it kept.
struct XmlElementSource {
  int depth = 0;
  std::function<bool(std::string& out, const std::string& key,
                     const boost::property_tree::ptree& node)>
      write;
};

// toXmlString with the elements at source.depth taken from source.write.
std::string toXmlString(const boost::property_tree::ptree& tree, std::size_t sizeHint,
                        const XmlElementSource& source);

// Appends the text toXmlString writes for an element of that key and node
// at the depth (0 and up), indented with one tab per level.
void appendXmlElementText(std::string& out, const std::string& key,
                          const boost::property_tree::ptree& node, int depth);

// --- Hexadecimal numbers and buffers --------------------------------------

// An unsigned 32-bit number whose stream extraction reads base 16; the
// target type of boost::lexical_cast in StringToHex.
struct HexTo {
  std::uint32_t value = 0;
  operator std::uint32_t() const { return value; }
  friend std::istream& operator>>(std::istream& in, HexTo& out) {
    return in >> std::hex >> out.value;
  }
};

// "0x" and at least four lowercase digits: 0x001f, 0x12345.
std::string HexToString(unsigned int value);

// The whole text as one hexadecimal number; anything else (white space,
// trailing characters, more than 32 bits) throws boost::bad_lexical_cast.
unsigned int StringToHex(const std::string& text);

// Tokens separated by ',', '|' or ':' (empty ones skipped), each parsed as
// StringToHex does (a bad token throws), stored as their low 8 bits into
// buffer[0..capacity). Returns the count stored, or 0xFFFFFFFF as soon as
// a token finds no room (the bytes stored so far stay).
unsigned int StringToHexBuffer(const std::string& text, std::uint8_t* buffer,
                               unsigned int capacity);

// Every byte as two lowercase digits, separated by single spaces: "0a ff".
std::string BufferToHexString(const std::uint8_t* buffer, unsigned int length);

// Decodes up to hexLength characters of hex into at most outLength bytes
// (digits 0-9, A-F, a-f; other characters give a nibble by the same
// arithmetic, modulo 256). A final odd character fills the high nibble of
// one more byte. Returns the number of bytes touched; 0 when either length
// is 0.
unsigned int asciiStringToHexBuffer(std::uint8_t* out, unsigned int outLength, const char* hex,
                                    std::size_t hexLength);

// Encodes the bytes as uppercase digit pairs into out, as many whole pairs
// as fit into outLength characters; no terminating zero. Returns the count
// of characters written; 0 when inLength is 0 or outLength is below 2.
unsigned int hexBufferToAsciiString(char* out, unsigned int outLength, const std::uint8_t* in,
                                    std::size_t inLength);

// The leading decimal number of the text (strtol, 0 when none) in
// lowercase hexadecimal without prefix; negative numbers as their 64-bit
// two's complement.
std::string toHexString(const std::string& decimal);

// --- Other text -----------------------------------------------------------

// A copy of the text with each "\uXXXX" escape (starting at least six
// characters before the end) replaced by the low 8 bits of XXXX read as
// strtoul does in base 16. A value of 0 drops only the "\u" and keeps the
// four characters as text.
std::string convertUnicodeEscapes(std::string& text);

// One wide character per byte, the byte taken as a signed char.
std::wstring StringToWString(const std::string& text);

// A copy with every byte passed through the locale's tolower.
std::string tolower(const std::string& text);

// printf-style formatting into a string of any length. The format must be
// a literal (checked by the compiler); outside text goes in through "%s".
// An argument that cannot be formatted (an encoding error) gives an empty
// text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An integer as decimal text, without padding or grouping.
template <std::integral T>
std::string toString(T value) {
  return std::to_string(value);
}

}  // namespace Util
