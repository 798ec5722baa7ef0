// The waypoint records' field tables and orders, their conversions to and
// from host nodes, the type table and the type index guess.
#include "platformdevices/sorvel/QuarnelWaypoints.h"

#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "tessarine/LittleEndian.h"

namespace Tessarine::Quarnel {

using namespace Serialization;

// Turns fixed-layout waypoint records into host property-tree nodes and back, for two record
// formats. A WaypointLayout bundles one format's field table, byte offsets and sort order, so
// waypointNode and waypointRecord serve both formats with one body each. Both let the table
// convert the plain fields first, then overwrite or add what it does not cover: character set,
// time, type mapping and route. One mapping table serves both directions, and the index guess
// comes in when a record is built. No state is kept between calls.
const StructMap quarnelWaypoint[7] = {
    {"name", 0, TYPE_STRING, 16, Unit::None},
    {"latitude", 39, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"longitude", 43, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"type", 47, TYPE_UINT8, 1, Unit::None},
    {"subtype", 48, TYPE_UINT8, 1, Unit::None},
    {"flags", 50, TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

// The same names in the same order as the table above, at other offsets. Bytes 0-5 (the time) and
// 32 (the type index) have no row, so code reaches them through the layout's offsets; in the
// current record these are 33-38 and 49.
const StructMap legacyQuarnelWaypoint[7] = {
    {"name", 6, TYPE_STRING, 16, Unit::None},
    {"latitude", 22, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"longitude", 26, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"type", 30, TYPE_UINT8, 1, Unit::None},
    {"subtype", 31, TYPE_UINT8, 1, Unit::None},
    {"flags", 33, TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

// Host types 0 to 35 occur once each, so the lookup towards the watch has one answer. The reverse
// does not: 26, 32, 33, 34 and 35 share the pair 17/0, and row order makes it read back as 26.
const WaypointMapping::Row WaypointMapping::kRows[36] = {
    {23, 5, 0},  {0, 0, 0},   {8, 7, 2},   {4, 2, 0},   {5, 2, 1},   {2, 3, 0},
    {31, 1, 0},  {19, 12, 3}, {15, 16, 3}, {21, 4, 0},  {24, 6, 0},  {6, 7, 0},
    {20, 8, 0},  {25, 9, 0},  {17, 12, 1}, {1, 0, 1},   {10, 10, 1}, {11, 10, 2},
    {14, 16, 2}, {9, 10, 0},  {30, 11, 0}, {16, 12, 0}, {3, 3, 1},   {7, 7, 1},
    {13, 16, 1}, {27, 14, 0}, {29, 15, 0}, {22, 13, 0}, {28, 14, 1}, {18, 12, 2},
    {12, 16, 0}, {26, 17, 0}, {32, 17, 0}, {33, 17, 0}, {34, 17, 0}, {35, 17, 0},
};

namespace {

std::string textOf(const std::uint8_t* field) {
  const auto* begin = reinterpret_cast<const char*>(field);
  // The bound matters: a 16-character name in the 1.0 record fills its field and leaves no
  // terminating zero.
  return std::string(begin, strnlen(begin, 16));
}

// Year, month, day, hour and minute, compared in that order. Both records
// keep them as minute, hour, day, month and a 16-bit year from t on.
static_assert(WaypointRecord::kYear == WaypointRecord::kMinute + 4 &&
              LegacyWaypointRecord::kYear == LegacyWaypointRecord::kMinute + 4);
// For example, the bytes 30, 14, 5, 7, 0xDE, 0x07 give (2014, 7, 5, 14, 30), which compares from
// the year down.
auto timeOf(const std::uint8_t* t) { return std::make_tuple(readLe16(t + 4), t[3], t[2], t[1], t[0]); }

// Each key counts only when the ones before it are equal. Two records with equal keys give false
// both ways, as a sort predicate must.
bool currentBefore(const std::uint8_t* a, const std::uint8_t* b) {
  namespace R = WaypointRecord;
  const auto routeOf = [](const std::uint8_t* w) {
    return std::make_tuple(textOf(w + R::kRouteName), w[R::kRouteIndex]);
  };
  if (routeOf(a) != routeOf(b)) return routeOf(a) < routeOf(b);
  const std::string nameA = textOf(a + R::kName), nameB = textOf(b + R::kName);
  // Reversed on purpose of the order: within one route name and index, "B" comes before "A".
  if (nameA != nameB) return nameA > nameB;
  return timeOf(a + R::kMinute) < timeOf(b + R::kMinute);
}

bool legacyBefore(const std::uint8_t* a, const std::uint8_t* b) {
  namespace R = LegacyWaypointRecord;
  const auto timeA = timeOf(a + R::kMinute), timeB = timeOf(b + R::kMinute);
  if (timeA != timeB) return timeA < timeB;
  return textOf(a + R::kName) < textOf(b + R::kName);
}

}  // namespace

bool waypointBefore(const WaypointData& a, const WaypointData& b) {
  return currentBefore(a.bytes, b.bytes);
}

bool legacyWaypointBefore(const LegacyWaypointData& a, const LegacyWaypointData& b) {
  return legacyBefore(a.bytes, b.bytes);
}

namespace R = WaypointRecord;
namespace L = LegacyWaypointRecord;
// The initialisers are positional and nearly all of one integer type, so a swapped pair would
// still compile. Keep them in the order WaypointLayout declares its members.
const WaypointLayout kWaypointLayout{
    quarnelWaypoint, R::kSize,     R::kName,    R::kMinute,  R::kHour,      R::kDay,
    R::kMonth,       R::kYear,     R::kLatitude, R::kLongitude, R::kType,   R::kSubtype,
    R::kTypeIndex,   R::kFlags,    true,         currentBefore};
const WaypointLayout kLegacyWaypointLayout{
    legacyQuarnelWaypoint, L::kSize,     L::kName,    L::kMinute,  L::kHour,      L::kDay,
    L::kMonth,             L::kYear,     L::kLatitude, L::kLongitude, L::kType,   L::kSubtype,
    L::kTypeIndex,         L::kFlags,    false,        legacyBefore};

namespace {

// Text into a 16-byte field; with terminated, its last byte is 0 (at most
// 15 survive).
void putField(std::uint8_t* field, const std::string& text, bool terminated) {
  // Clearing the field first removes what the table conversion wrote there, so a shorter text
  // leaves no old bytes behind it.
  std::memset(field, 0, 16);
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 16));
  if (terminated) field[15] = 0;
}

}  // namespace

// The table fills the node first and the later puts replace its "name" and "type". "subtype" and
// "flags" keep the record's raw bytes, so the type is the host's while the subtype stays the
// watch's.
boost::property_tree::ptree waypointNode(const WaypointLayout& layout, const std::uint8_t* b) {
  boost::property_tree::ptree node = StructToTree(layout.map, b);
  const std::string name = textOf(b + layout.name);
  node.put("name", Util::ConvertFromISO8859(name));
  // The route offsets hold for the current record only; in the 1.0 record byte 16 lies inside the
  // name and byte 32 is the type index.
  if (layout.routes) {
    const std::string route = textOf(b + R::kRouteName);
    if (!route.empty()) {
      node.put("routename", Util::ConvertFromISO8859(route));
      node.put("routeindex", static_cast<unsigned>(b[R::kRouteIndex]));
    }
  }
  const ::Date date{readLe16(b + layout.year), b[layout.month], b[layout.day]};
  const TimeHM time{b[layout.hour], b[layout.minute]};
  std::string stamp;
  Util::DateTimeToString(stamp, date, time);
  node.put("timestamp", stamp);
  std::uint8_t hostType = 0;
  WaypointMapping::mapWaypointTypeFromQuarnel(b[layout.type], b[layout.subtype], hostType);
  node.put("type", static_cast<unsigned>(hostType));
  const std::uint8_t flags = b[layout.flags];
  // Deletion is tested first, so flags of 0x03 give "delete". With neither bit set the node gets
  // no "action" at all.
  if (flags & R::kFlagDelete) {
    HLOG_TRACE("Waypoint <%s> marked for deletion", name.c_str());
    node.put("action", "delete");
  } else if (flags & R::kFlagNew) {
    HLOG_TRACE("New waypoint <%s>", name.c_str());
    node.put("action", "new");
  } else {
    HLOG_TRACE("No action required for waypoint <%s>", name.c_str());
  }
  return node;
}

// Order matters here: the table conversion writes name, type, subtype and flags from the node, and
// the steps after it replace all four with the watch's form.
WaypointBytes waypointRecord(const WaypointLayout& layout,
                             const boost::property_tree::ptree& node) {
  WaypointBytes record(layout.size, 0);
  std::uint8_t* b = record.data();
  if (!TreeToStruct(layout.map, b, node)) throw DeviceException("Failed to convert waypoints");
  // Conversion comes before the cut to the field's size, so the limit counts ISO 8859-1 bytes, one
  // per character.
  putField(b + layout.name, Util::ConvertToISO8859(node.get<std::string>("name")), layout.routes);
  ::Date date{1980, 1, 1};
  TimeHM time{0, 0};
  if (!Util::StringToDateTime(node.get<std::string>("timestamp"), date, time))
    throw DeviceException("Failed to convert waypoints");
  // Low byte first, matching readLe16 in timeOf: 2014 is stored as 0xDE, 0x07.
  b[layout.year] = static_cast<std::uint8_t>(date.year);
  b[layout.year + 1] = static_cast<std::uint8_t>(date.year >> 8);
  b[layout.month] = date.month;
  b[layout.day] = date.day;
  b[layout.hour] = time.hour;
  b[layout.minute] = time.minute;
  // The type byte holds the host type at this point and is both input and output. That works
  // because the host type is passed by value, before the outputs are set.
  WaypointMapping::mapWaypointTypeToQuarnel(b[layout.type], b[layout.type], b[layout.subtype]);
  // Read back from the record, so the index guess sees the name as stored: digits cut off by the
  // field's limit do not count.
  const std::string name = textOf(b + layout.name);
  b[layout.typeIndex] = WaypointMapping::guessWaypointTypeIndex(name.c_str());
  b[layout.flags] = 0;
  // The child's presence alone sets the flag; its value is not read.
  if (node.get_child_optional("sync_to_kestrova")) {
    b[layout.flags] |= R::kFlagNew;
    HLOG_DEBUG("Waypoint %s will be marked as NEW for Kestrova sync.", name.c_str());
  }
  if (layout.routes) {
    const std::string route = node.get<std::string>("routename", "");
    if (!route.empty()) {
      putField(b + R::kRouteName, Util::ConvertToISO8859(route), true);
      b[R::kRouteIndex] = static_cast<std::uint8_t>(node.get<unsigned>("routeindex", 0));
    } else {
      // 17 bytes are the 16 of the route name plus the route index right behind it, at 32.
      std::memset(b + R::kRouteName, 0, 17);
    }
  }
  const auto latitude = static_cast<std::int32_t>(readLe32(b + layout.latitude));
  const auto longitude = static_cast<std::int32_t>(readLe32(b + layout.longitude));
  HLOG_DEBUG("Waypoint latitude: %f (%f)", static_cast<double>(latitude),
             node.get<double>("latitude", 0.0));
  HLOG_DEBUG("Waypoint longitude: %f (%f)", static_cast<double>(longitude),
             node.get<double>("longitude", 0.0));
  if (layout.routes) {
    HLOG_DEBUG("Waypoint name: '%s'", name.c_str());
  } else {
    HLOG_DEBUG("Waypoint name: %s", name.c_str());
  }
  HLOG_DEBUG("Waypoint type: %d", b[layout.type]);
  HLOG_DEBUG("Waypoint subtype: %d", b[layout.subtype]);
  HLOG_DEBUG("Waypoint typeindex: %d", b[layout.typeIndex]);
  if (layout.routes) {
    HLOG_DEBUG("Waypoint route name: '%s'", textOf(b + R::kRouteName).c_str());
    HLOG_DEBUG("Waypoint route index: %d", b[R::kRouteIndex]);
  }
  HLOG_DEBUG("Waypoint flags: %d", b[layout.flags]);
  return record;
}

void WaypointMapping::mapWaypointTypeToQuarnel(std::uint8_t hostType, std::uint8_t& type,
                                               std::uint8_t& subtype) {
  // Set before the search, so a host type without a row, such as 40, leaves 255/255; host type 23
  // gives 5/0.
  type = 255;
  subtype = 255;
  for (const Row& row : kRows) {
    if (row.hostType != hostType) continue;
    type = row.watchType;
    subtype = row.watchSubtype;
    return;
  }
}

void WaypointMapping::mapWaypointTypeFromQuarnel(std::uint8_t type, std::uint8_t subtype,
                                                 std::uint8_t& hostType) {
  // 0 is also a real host type with the pair 0/0, so a caller cannot tell it from an unknown pair.
  hostType = 0;
  for (const Row& row : kRows) {
    if (row.watchType != type || row.watchSubtype != subtype) continue;
    hostType = row.hostType;
    return;
  }
}

std::uint8_t WaypointMapping::guessWaypointTypeIndex(const char* name, std::uint8_t maximum) {
  if (!name) return 0;
  const std::size_t length = std::strlen(name);
  std::size_t start = length;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  const std::string digits(name + start, name + length);
  // Leading zeros say nothing; more than three digits left is above any
  // 8-bit maximum.
  const std::size_t first = digits.find_first_not_of('0');
  // No digits and all zeros both end here as 0. The length limit also keeps stoul from overflowing
  // on a long run of digits.
  if (first == std::string::npos || digits.size() - first > 3) return 0;
  const unsigned value = static_cast<unsigned>(std::stoul(digits.substr(first)));
  // With the default maximum, "WP007" gives 7 and "WP100" gives 100, while "WP101" gives 0 and is
  // not clamped.
  return value > maximum ? 0 : static_cast<std::uint8_t>(value);
}

}  // namespace Tessarine::Quarnel
