// Waypoints of the first GPS watch family: the 51-byte record the watch
// keeps (sent and received as it stands), its field table to and from a
// host waypoint node, the table between host waypoint types and the
// watch's type and subtype bytes, and the type index guessed from the end
// of a name. Plain data and pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/StructMap.h"

namespace Tessarine::Quarnel {

// Offsets of the record.
namespace WaypointRecord {
constexpr std::size_t kSize = 51;
constexpr std::size_t kName = 0;        // 16 bytes, ISO 8859-1
constexpr std::size_t kRouteName = 16;  // 16 bytes, ISO 8859-1
constexpr std::size_t kRouteIndex = 32;
constexpr std::size_t kMinute = 33;
constexpr std::size_t kHour = 34;
constexpr std::size_t kDay = 35;
constexpr std::size_t kMonth = 36;
constexpr std::size_t kYear = 37;  // 16 bits
constexpr std::size_t kType = 47;
constexpr std::size_t kSubtype = 48;
constexpr std::size_t kTypeIndex = 49;
constexpr std::size_t kFlags = 50;
constexpr std::uint8_t kFlagNew = 0x01;
constexpr std::uint8_t kFlagDelete = 0x02;
}  // namespace WaypointRecord

struct WaypointData {
  std::uint8_t bytes[WaypointRecord::kSize];
};
static_assert(sizeof(WaypointData) == 51);

// "name", "latitude", "longitude", "type", "subtype", "flags" and the end row.
extern const Serialization::StructMap quarnelWaypoint[7];

// The most waypoints a load reads: the request's index is 16 bits.
constexpr std::uint32_t kMaxWaypoints = 65536;

// The order the watch keeps its records in: route name ascending (as
// bytes up to the first zero, an empty one first), route index ascending,
// name descending, then year, month, day, hour and minute ascending.
bool waypointBefore(const WaypointData& a, const WaypointData& b);

struct WaypointMapping {
  struct Row {
    std::uint8_t hostType;
    std::uint8_t watchType;
    std::uint8_t watchSubtype;
  };
  static const Row kRows[36];

  // 255 and 255 for a host type not in the table.
  static void mapWaypointTypeToQuarnel(std::uint8_t hostType, std::uint8_t& type,
                                       std::uint8_t& subtype);
  // 0 for a pair not in the table; the first matching row wins.
  static void mapWaypointTypeFromQuarnel(std::uint8_t type, std::uint8_t subtype,
                                         std::uint8_t& hostType);
  // The number of the trailing digits of the name; 0 when there are none,
  // it is 0, too large to read or above maximum.
  static std::uint8_t guessWaypointTypeIndex(const char* name, std::uint8_t maximum = 100);
};

}  // namespace Tessarine::Quarnel
