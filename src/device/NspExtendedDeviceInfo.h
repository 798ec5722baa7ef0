// NspExtendedDeviceInfo: the 48-byte identity record of a device, as the
// NSP query reply carries it (and as the CSP and ACW device bases fill it).
// Multi-byte values little-endian:
//   0 name (16 bytes, NUL-padded)   16 serial (16 bytes, NUL-padded)
//   32 swVersion  36 hwVersion  40 bslVersion (NspVersion, 4 bytes each)
//   44 maxPacketSize (32 bits): largest data length per request
#pragma once

#include <cstdint>
#include <string>

#include "tessarine/NspVersion.h"

struct NspExtendedDeviceInfo {
  static constexpr unsigned int kSize = 48;
  static constexpr unsigned int kBasicSize = 40;  // without bslVersion and maxPacketSize
  static constexpr unsigned int kTextSize = 16;

  char name[kTextSize] = {};
  char serial[kTextSize] = {};
  NspVersion swVersion;
  NspVersion hwVersion;
  NspVersion bslVersion;
  std::uint32_t maxPacketSize = 0;

  // From the record's wire form; the caller has checked that kSize bytes
  // are there.
  static NspExtendedDeviceInfo fromBytes(const std::uint8_t* bytes);
  void toBytes(std::uint8_t* bytes) const;

  // The texts up to their first NUL, at most 16 characters.
  std::string getName() const;
  std::string getSerial() const;
};

static_assert(sizeof(NspExtendedDeviceInfo) == NspExtendedDeviceInfo::kSize);
