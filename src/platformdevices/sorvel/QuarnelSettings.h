// The settings set of the first GPS watch family: a 188-byte record read
// and written whole by the settings requests, its field table to and from
// the host's "settings" tree, and the bytes the table does not name that
// the watch class fills itself (the declination, the pairing ids).
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/StructMap.h"

namespace Tessarine::Quarnel {

struct SettingsSet {
  std::uint8_t bytes[188];
};
static_assert(sizeof(SettingsSet) == 188);

// Bytes of the set the table does not name.
constexpr std::size_t kDeclinationDirection = 4;  // 0 none, 1 negative, 2 positive
constexpr std::size_t kDeclinationAngle = 5;      // half degrees
constexpr std::size_t kAltitudeUnit = 10;
constexpr std::size_t kVerticalSpeedUnit = 14;
constexpr std::size_t kContrast = 46;
constexpr std::size_t kMaxHeartRate = 52;
constexpr std::size_t kRestHeartRate = 53;
constexpr std::size_t kSwimmingCalibration = 138;  // six groups of four 16-bit values

// The pairing slots whose 16-bit ids get the sensor type's prefix on the
// way to the watch: type byte, id offset, type, prefix.
struct PairingPrefix {
  std::size_t typeAt;
  std::size_t idAt;
  std::uint8_t type;
  std::uint32_t prefix;
};
constexpr PairingPrefix kPairingPrefixes[] = {
    {64, 68, 2, 0x02040000},
    {72, 76, 1, 0x02030000},
    {80, 84, 3, 0x020B0000},
};
// The sets that hold the pairing slots are at least this long.
constexpr std::size_t kPairingSlotsEnd = 88;

// Gives each paired 16-bit id (1..0xFFFF) of its sensor type the type's
// prefix, in place, in a set of at least kPairingSlotsEnd bytes.
void prefixPairingIds(std::uint8_t* set);

// 85 rows and the terminating row.
extern const Serialization::StructMap quarnelSettings[86];

}  // namespace Tessarine::Quarnel
