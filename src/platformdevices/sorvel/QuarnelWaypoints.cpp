// The waypoint record's field table, the type table and the type index guess.
#include "platformdevices/sorvel/QuarnelWaypoints.h"

#include <cstring>
#include <string>
#include <tuple>

namespace Tessarine::Quarnel {

using namespace Serialization;

const StructMap quarnelWaypoint[7] = {
    {"name", 0, TYPE_STRING, 16, Unit::None},
    {"latitude", 39, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"longitude", 43, TYPE_INT32, 4, Unit::Degrees10E7th},
    {"type", 47, TYPE_UINT8, 1, Unit::None},
    {"subtype", 48, TYPE_UINT8, 1, Unit::None},
    {"flags", 50, TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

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
  return std::string(begin, strnlen(begin, 16));
}

}  // namespace

bool waypointBefore(const WaypointData& a, const WaypointData& b) {
  namespace R = WaypointRecord;
  const auto routeOf = [](const WaypointData& w) {
    return std::make_tuple(textOf(w.bytes + R::kRouteName), w.bytes[R::kRouteIndex]);
  };
  if (routeOf(a) != routeOf(b)) return routeOf(a) < routeOf(b);
  const std::string nameA = textOf(a.bytes + R::kName), nameB = textOf(b.bytes + R::kName);
  if (nameA != nameB) return nameA > nameB;
  const auto timeOf = [](const WaypointData& w) {
    return std::make_tuple(w.bytes[R::kYear] | w.bytes[R::kYear + 1] << 8, w.bytes[R::kMonth],
                           w.bytes[R::kDay], w.bytes[R::kHour], w.bytes[R::kMinute]);
  };
  return timeOf(a) < timeOf(b);
}

void WaypointMapping::mapWaypointTypeToQuarnel(std::uint8_t hostType, std::uint8_t& type,
                                               std::uint8_t& subtype) {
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
  if (first == std::string::npos || digits.size() - first > 3) return 0;
  const unsigned value = static_cast<unsigned>(std::stoul(digits.substr(first)));
  return value > maximum ? 0 : static_cast<std::uint8_t>(value);
}

}  // namespace Tessarine::Quarnel
