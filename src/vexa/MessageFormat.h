// Constants and tables of the binary message format: the header magic and
// versions, the array model flags, the value formats with their widths and
// differential forms, the definition kinds and the descriptor line tags.
// Everything here is plain data shared by the descriptor set, the decoders
// and the encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BZML {

// Value formats. 0 means "not set" and has no name.
enum ZmlFormat : std::uint32_t {
  FormatUnset = 0,
  FormatNone = 1,
  FormatBool = 2,
  FormatD0 = 3,
  FormatUint8 = 10,
  FormatUint16 = 11,
  FormatUint32 = 12,
  FormatUint64 = 13,
  FormatInt8 = 20,
  FormatInt16 = 21,
  FormatInt32 = 22,
  FormatInt64 = 23,
  FormatDuint8 = 30,
  FormatDuint16 = 31,
  FormatDint8 = 40,
  FormatDint16 = 41,
  FormatFloat32 = 50,
  FormatFloat64 = 51,
  FormatDfloat32 = 52,
  FormatEnum = 60,
  FormatTime64 = 70,
  FormatUtc32 = 71,
  FormatUtc64 = 72,
  FormatLocal64 = 73,
  FormatUtf8 = 80,
};

// What a definition stands for in the tree.
enum PathKind : std::uint32_t {
  KindUnset = 0,
  KindValue = 1,
  KindGroup = 2,
  KindQuery = 3,
  KindAliasOpener = 4,
  KindAliasCloser = 5,
  KindArrayOpener = 6,   // the "[" marker of version "0112"
  KindCountedArray = 7,  // 'container[element' of version "0113"
  KindArrayCloser = 8,
  KindArraySeparator = 9,
};
constexpr std::uint32_t kKindCount = 10;

// Descriptor line tags.
enum ZmlTag : std::uint32_t {
  TagPTH = 0,
  TagGRP = 1,
  TagFRM = 2,
  TagMOD = 3,
  TagREF = 4,
  TagDELTAREF = 5,
  TagQRY = 6,
};

// The four header bytes "VEXA" and the version digits, each read as one
// big-endian number, so versions compare numerically.
constexpr std::uint32_t fourCharacters(const char (&text)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}
constexpr std::uint32_t kMessageMagic = fourCharacters("VEXA");
constexpr std::uint32_t kVersion0102 = fourCharacters("0102");
constexpr std::uint32_t kVersion0103 = fourCharacters("0103");
constexpr std::uint32_t kVersion0112 = fourCharacters("0112");
constexpr std::uint32_t kVersion0113 = fourCharacters("0113");
constexpr std::size_t kMessageHeaderSize = 8;

// Array model flags of a descriptor set (ZmlDescriptor::arraySupport).
constexpr std::uint8_t kArraysNone = 1;     // repeated chunks marked by '+'
constexpr std::uint8_t kArraysMarkers = 2;  // opener, separator, closer chunks
constexpr std::uint8_t kArraysCounted = 4;  // counted arrays

// Chunk header escapes: an id or size byte of 0xFF is followed by the
// 16-bit id or the 32-bit size.
constexpr std::uint8_t kEscape = 0xFF;

struct FormatInfo {
  const char* name;
  ZmlFormat format;
  std::uint8_t width;  // bytes of one value; 0 for none, d0 and utf8
  bool differential;   // the stored number is added to a base value
  bool storesBase;     // values of the format update the base tables
};

// The 24 named formats, in code order.
extern const FormatInfo kFormats[24];

// The entry of a format code, or null for codes not in the table.
const FormatInfo* formatInfo(std::uint32_t format);
// Width of one value; 0 for codes not in the table.
std::size_t formatWidth(std::uint32_t format);
bool isDifferentialFormat(std::uint32_t format);
bool formatStoresBase(std::uint32_t format);
bool isTimeFormat(std::uint32_t format);
// The formats a counted array's element count may be stored in.
bool isArrayCountFormat(std::uint32_t format);
// The format's name, or an empty text.
std::string formatName(std::uint32_t format);

}  // namespace BZML
