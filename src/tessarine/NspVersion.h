// NspVersion: a version of three numbers (major, minor, patch) as the NSP
// devices report it and as the device catalogue and the firmware records
// name it. Stored byte for byte inside device identity records: major
// (8 bits), minor (8 bits), patch (16 bits, little-endian).
#pragma once

#include <cstdint>
#include <string>

struct NspVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t patch = 0;

  // Three decimal numbers separated by "." (empty pieces between dots are
  // dropped, pieces after the third ignored). Each number must be a whole
  // decimal from 0 to 65535; major and minor keep its low 8 bits. A text
  // with fewer than three numbers, or a piece that is not such a number,
  // throws boost::bad_lexical_cast.
  static NspVersion fromString(const std::string& text);

  // fromString, except that any text it refuses gives 0.0.0.
  static NspVersion fromStringOrZero(const std::string& text);

  // "%d.%d.%d" of major, minor and patch.
  std::string toString() const;

  // The 4-byte record form: major, minor, patch low byte, patch high byte.
  static NspVersion fromBytes(const std::uint8_t* bytes);
  void toBytes(std::uint8_t* bytes) const;

  // Ordered by major, then minor, then patch.
  bool operator<(const NspVersion& other) const;
  bool operator==(const NspVersion& other) const = default;
};

static_assert(sizeof(NspVersion) == 4);
