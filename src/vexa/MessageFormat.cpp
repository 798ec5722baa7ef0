// The value format table of the binary message format.
#include "vexa/MessageFormat.h"

namespace BZML {

const FormatInfo kFormats[24] = {
    {"none", FormatNone, 0, false, false},       {"bool", FormatBool, 1, false, false},
    {"d0", FormatD0, 0, true, true},             {"uint8", FormatUint8, 1, false, true},
    {"uint16", FormatUint16, 2, false, true},    {"uint32", FormatUint32, 4, false, true},
    {"uint64", FormatUint64, 8, false, true},    {"int8", FormatInt8, 1, false, true},
    {"int16", FormatInt16, 2, false, true},      {"int32", FormatInt32, 4, false, true},
    {"int64", FormatInt64, 8, false, true},      {"duint8", FormatDuint8, 1, true, true},
    {"duint16", FormatDuint16, 2, true, true},   {"dint8", FormatDint8, 1, true, true},
    {"dint16", FormatDint16, 2, true, true},     {"float32", FormatFloat32, 4, false, true},
    {"float64", FormatFloat64, 8, false, true},  {"dfloat32", FormatDfloat32, 4, true, true},
    {"enum", FormatEnum, 1, false, true},        {"time64", FormatTime64, 8, false, true},
    {"utc32", FormatUtc32, 4, false, true},      {"utc64", FormatUtc64, 8, false, true},
    {"local64", FormatLocal64, 8, false, true},  {"utf8", FormatUtf8, 0, false, false},
};

namespace {

// Index into kFormats by code, -1 for codes not in the table.
struct FormatIndex {
  signed char index[FormatUtf8 + 1];
  constexpr FormatIndex() : index{} {
    for (signed char& i : index) i = -1;
    for (int i = 0; i < 24; ++i) index[kFormatCodes[i]] = static_cast<signed char>(i);
  }
  static constexpr std::uint32_t kFormatCodes[24] = {
      FormatNone,    FormatBool,    FormatD0,      FormatUint8,    FormatUint16,  FormatUint32,
      FormatUint64,  FormatInt8,    FormatInt16,   FormatInt32,    FormatInt64,   FormatDuint8,
      FormatDuint16, FormatDint8,   FormatDint16,  FormatFloat32,  FormatFloat64, FormatDfloat32,
      FormatEnum,    FormatTime64,  FormatUtc32,   FormatUtc64,    FormatLocal64, FormatUtf8};
};
constexpr FormatIndex kFormatIndex;

}  // namespace

const FormatInfo* formatInfo(std::uint32_t format) {
  if (format > FormatUtf8) return nullptr;
  const int i = kFormatIndex.index[format];
  return i < 0 ? nullptr : &kFormats[i];
}

std::size_t formatWidth(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info ? info->width : 0;
}

bool isDifferentialFormat(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info && info->differential;
}

bool formatStoresBase(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info && info->storesBase;
}

bool isTimeFormat(std::uint32_t format) {
  return format == FormatTime64 || format == FormatUtc32 || format == FormatUtc64 ||
         format == FormatLocal64;
}

bool isArrayCountFormat(std::uint32_t format) {
  return (format >= FormatUint8 && format <= FormatUint64) ||
         (format >= FormatInt8 && format <= FormatInt64) || format == FormatFloat32 ||
         format == FormatFloat64;
}

std::string formatName(std::uint32_t format) {
  const FormatInfo* info = formatInfo(format);
  return info ? info->name : "";
}

}  // namespace BZML
