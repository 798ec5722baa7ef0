// Waypoints of the first GPS watch family: the 51-byte record the watch
// keeps (sent and received as it stands) and the 34-byte one of firmware
// 1.0, their field tables to and from a host waypoint node, the table
// between host waypoint types and the watch's type and subtype bytes, and
// the type index guessed from the end of a name. Plain data and pure
// functions; any thread.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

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
constexpr std::size_t kLatitude = 39;
constexpr std::size_t kLongitude = 43;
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

// Offsets of the firmware 1.0 record: no route fields.
namespace LegacyWaypointRecord {
constexpr std::size_t kSize = 34;
constexpr std::size_t kMinute = 0;
constexpr std::size_t kHour = 1;
constexpr std::size_t kDay = 2;
constexpr std::size_t kMonth = 3;
constexpr std::size_t kYear = 4;  // 16 bits
constexpr std::size_t kName = 6;  // 16 bytes, ISO 8859-1
constexpr std::size_t kLatitude = 22;
constexpr std::size_t kLongitude = 26;
constexpr std::size_t kType = 30;
constexpr std::size_t kSubtype = 31;
constexpr std::size_t kTypeIndex = 32;
constexpr std::size_t kFlags = 33;
}  // namespace LegacyWaypointRecord

struct LegacyWaypointData {
  std::uint8_t bytes[LegacyWaypointRecord::kSize];
};
static_assert(sizeof(LegacyWaypointData) == 34);

// "name", "latitude", "longitude", "type", "subtype", "flags" and the end
// row, for each record.
extern const Serialization::StructMap quarnelWaypoint[7];
extern const Serialization::StructMap legacyQuarnelWaypoint[7];

// The most waypoints a load reads: the request's index is 16 bits.
constexpr std::uint32_t kMaxWaypoints = 65536;

// The order the watch keeps its records in: route name ascending (as
// bytes up to the first zero, an empty one first), route index ascending,
// name descending, then year, month, day, hour and minute ascending.
bool waypointBefore(const WaypointData& a, const WaypointData& b);
// The 1.0 order: year, month, day, hour and minute ascending, then the
// name ascending (as bytes up to the first zero).
bool legacyWaypointBefore(const LegacyWaypointData& a, const LegacyWaypointData& b);

// Where a record keeps what the conversions below read and write.
struct WaypointLayout {
  const Serialization::StructMap* map;
  std::size_t size;
  std::size_t name, minute, hour, day, month, year, latitude, longitude, type, subtype, typeIndex,
      flags;
  // The current record: a route name and index, and a name whose 16th
  // byte is always 0. The 1.0 record has neither.
  bool routes;
  // The watch's order of two records of this layout.
  bool (*before)(const std::uint8_t* a, const std::uint8_t* b);
};
extern const WaypointLayout kWaypointLayout;
extern const WaypointLayout kLegacyWaypointLayout;

using WaypointBytes = std::vector<std::uint8_t>;

// A record of layout.size bytes as a host waypoint node: name (from ISO
// 8859-1), coordinates in radians, timestamp, host type, subtype, flags,
// "action" from the flags, and "routename"/"routeindex" when the record
// names a route.
boost::property_tree::ptree waypointNode(const WaypointLayout& layout, const std::uint8_t* record);
// A host waypoint node as a record of the layout. A node without "name"
// or "timestamp" throws the tree's bad-path error; one that does not
// convert (a "timestamp" that does not parse included) DeviceException
// "Failed to convert waypoints".
WaypointBytes waypointRecord(const WaypointLayout& layout, const boost::property_tree::ptree& node);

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
