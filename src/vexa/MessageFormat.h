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
inline constexpr FormatInfo kFormats[24] = {
    {"none", FormatNone, 0, false, false},
    {"bool", FormatBool, 1, false, false},
    {"d0", FormatD0, 0, true, true},
    {"uint8", FormatUint8, 1, false, true},
    {"uint16", FormatUint16, 2, false, true},
    {"uint32", FormatUint32, 4, false, true},
    {"uint64", FormatUint64, 8, false, true},
    {"int8", FormatInt8, 1, false, true},
    {"int16", FormatInt16, 2, false, true},
    {"int32", FormatInt32, 4, false, true},
    {"int64", FormatInt64, 8, false, true},
    {"duint8", FormatDuint8, 1, true, true},
    {"duint16", FormatDuint16, 2, true, true},
    {"dint8", FormatDint8, 1, true, true},
    {"dint16", FormatDint16, 2, true, true},
    {"float32", FormatFloat32, 4, false, true},
    {"float64", FormatFloat64, 8, false, true},
    {"dfloat32", FormatDfloat32, 4, true, true},
    {"enum", FormatEnum, 1, false, true},
    {"time64", FormatTime64, 8, false, true},
    {"utc32", FormatUtc32, 4, false, true},
    {"utc64", FormatUtc64, 8, false, true},
    {"local64", FormatLocal64, 8, false, true},
    {"utf8", FormatUtf8, 0, false, false},
};

namespace detail {
// Index into kFormats by code, -1 for codes not in the table.
struct FormatIndex {
  signed char index[FormatUtf8 + 1];
  constexpr FormatIndex() : index{} {
    for (signed char& i : index) i = -1;
    for (int i = 0; i < 24; ++i) index[kFormats[i].format] = static_cast<signed char>(i);
  }
};
inline constexpr FormatIndex kFormatIndex;
}  // namespace detail

// The entry of a format code, or null for codes not in the table.
inline const FormatInfo* formatInfo(std::uint32_t format) {
  if (format > FormatUtf8) return nullptr;
  const int i = detail::kFormatIndex.index[format];
  return i < 0 ? nullptr : &kFormats[i];
}
// Width of one value; 0 for codes not in the table.
inline std::size_t formatWidth(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info ? info->width : 0;
}
inline bool isDifferentialFormat(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info && info->differential;
}
inline bool formatStoresBase(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info && info->storesBase;
}
inline bool isTimeFormat(std::uint32_t format) {
  return format == FormatTime64 || format == FormatUtc32 || format == FormatUtc64 ||
         format == FormatLocal64;
}
// The formats a counted array's element count may be stored in.
inline bool isArrayCountFormat(std::uint32_t format) {
  return (format >= FormatUint8 && format <= FormatUint64) ||
         (format >= FormatInt8 && format <= FormatInt64) || format == FormatFloat32 ||
         format == FormatFloat64;
}
// The format's name, or an empty text.
inline std::string formatName(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info ? info->name : "";
}

}  // namespace BZML
