// The settings sets of the first GPS watch's older firmware: 132 bytes
// (2.0), 70 bytes (1.8, also the GPS sensor pod's) and 69 bytes (1.5 and
// 1.0), each with its field table and the places of the fields the
// settings operations handle themselves. Multi-byte numbers are
// little-endian; bytes no field names are written as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/StructMap.h"

namespace Tessarine::Quarnel {

struct Legacy_2_0_SettingsSet {
  std::uint8_t bytes[132];
};
struct Legacy_1_8_SettingsSet {
  std::uint8_t bytes[70];
};
struct Legacy_1_5_SettingsSet {
  std::uint8_t bytes[69];
};
static_assert(sizeof(Legacy_2_0_SettingsSet) == 132);
static_assert(sizeof(Legacy_1_8_SettingsSet) == 70);
static_assert(sizeof(Legacy_1_5_SettingsSet) == 69);

extern const Serialization::StructMap Legacy_2_0_quarnelSettings[58];
extern const Serialization::StructMap Legacy_1_8_quarnelSettings[57];
extern const Serialization::StructMap Legacy_1_5_quarnelSettings[56];

// What the settings operations need of a layout beyond its table.
struct LegacyLayout {
  const Serialization::StructMap* map;
  std::size_t size;
  std::size_t declinationDirection;  // 0 none, 1 negative, 2 positive
  std::size_t declinationAngle;      // half degrees
  std::size_t contrast;
  std::size_t altitudeUnit;
  std::size_t verticalSpeedUnit;
  std::size_t maxHeartRate;
  std::size_t restHeartRate;
  bool logsHeartRates;     // 2.0 and 1.8
  bool prefixesPairingIds;  // 2.0: 32-bit ids of the first three slots
};

constexpr LegacyLayout kLegacy_2_0_Layout{Legacy_2_0_quarnelSettings, 132, 4, 5, 46, 10, 14, 52, 53,
                                          true, true};
constexpr LegacyLayout kLegacy_1_8_Layout{Legacy_1_8_quarnelSettings, 70, 42, 43, 29, 3, 7, 35, 36,
                                          true, false};
constexpr LegacyLayout kLegacy_1_5_Layout{Legacy_1_5_quarnelSettings, 69, 41, 42, 28, 3, 7, 34, 35,
                                          false, false};

// Contrast values the watch takes; others are dropped on load and
// replaced by kDefaultContrast on save.
constexpr std::uint8_t kMinContrast = 30;
constexpr std::uint8_t kMaxContrast = 110;
constexpr std::uint8_t kDefaultContrast = 73;

}  // namespace Tessarine::Quarnel
