// The route store image: limits, corners, the meridian wrap, the offsets
// in single-precision steps, the altitude graph and the CRC.
#include "platformdevices/sorvel/QuarnelRouteStore.h"

#include <algorithm>
#include <boost/crc.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/Iso8859.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "common/Unit.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "tessarine/LittleEndian.h"

namespace Tessarine::Quarnel {

namespace pt = boost::property_tree;

namespace {

// Turns a route tree into the store image route by route, holding records and points in memory and
// writing to the caller's buffer only after every limit has passed. Each point goes from text in
// radians to degrees times 10^7, then to whole-metre offsets from the centre of its route's
// bounding box. Routes reaching far to both sides of Greenwich are shifted and read again before
// that centre is taken. Records are sorted by name at the end while points stay put, which works
// because each record already holds its first point's index. The CRC comes last, over the finished
// bytes.
constexpr float kPi = 3.1415927f;
// One minute of arc counts as a nautical mile, so a degree is 111,120 m.
constexpr double kMetresPerDegree = 60.0 * 1852.0;

// Coordinates are degrees times 10^7: 180 degrees is 1,800,000,000, which still fits 32 signed
// bits. The altitude stays 0 in the plain layout.
struct GeoPoint {
  std::int32_t latitude = 0;
  std::int32_t longitude = 0;
  std::int16_t altitude = 0;
};

// One number of a point as the field tables of the watch read it: a
// missing key or a text that is no number leaves 0 (the latter logged);
// the value in the table's unit, rounded half away from zero and clamped
// to the field. Read directly (keys without paths, the text parsed once):
// the points are most of a store's build.
template <typename T>
T pointField(const pt::ptree& point, const char* key, Unit::UnitType unit) {
  const auto it = point.find(key);
  if (it == point.not_found()) return 0;
  const std::string& text = it->second.data();
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  double value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // from_chars takes no leading plus sign and must use up the whole trimmed text, so "+5" and
  // "12m" both end here.
  if (error != std::errc() || stop != end || begin == end) {
    HLOG_ERROR("TreeToStruct: value '%s' of %s is not a number, field left as it was",
               text.c_str(), key);
    return 0;
  }
  if (unit != Unit::None) value = Unit::Convert(unit, Unit::Radian, value);
  // "inf" and "nan" parse as numbers, so they get this far and throw instead of becoming 0.
  if (!std::isfinite(value)) throw DeviceException("Failed to convert routepoint");
  const double rounded = std::round(value);
  constexpr double low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
  // The clamp comes before the cast because converting an out-of-range double to an integer is
  // undefined; an altitude of 40000 is stored as 32767.
  return static_cast<T>(std::clamp(rounded, low, high));
}

GeoPoint readPoint(const pt::ptree& node, RouteLayout layout) {
  GeoPoint p;
  p.longitude = pointField<std::int32_t>(node, "longitude", Unit::Degrees10E7th);
  p.latitude = pointField<std::int32_t>(node, "latitude", Unit::Degrees10E7th);
  if (layout == RouteLayout::AltiGraph)
    p.altitude = pointField<std::int16_t>(node, "altitude", Unit::None);
  return p;
}

struct Corners {
  GeoPoint southWest, northEast;
};

// Starting from the first point keeps a route with only negative coordinates from gaining a false
// corner at 0. Longitudes are compared as plain numbers, so a route across the 180-degree meridian
// looks almost 360 degrees wide until it is shifted.
Corners findCornerCoordinates(const std::vector<GeoPoint>& points) {
  if (points.empty()) return {};
  Corners c{points.front(), points.front()};
  for (const GeoPoint& p : points) {
    c.southWest.latitude = std::min(c.southWest.latitude, p.latitude);
    c.southWest.longitude = std::min(c.southWest.longitude, p.longitude);
    c.northEast.latitude = std::max(c.northEast.latitude, p.latitude);
    c.northEast.longitude = std::max(c.northEast.longitude, p.longitude);
  }
  return c;
}

// Shifts every point's longitude (radians) by 180 degrees, in single
// precision, in the route's working copy.
void wrapCoordinatesAround180(pt::ptree& points) {
  for (auto& [key, point] : points) {
    const float longitude = point.get<float>("longitude", 0.0f);
    // 179 degrees becomes -1 and -179 becomes 1, so neighbours across the meridian become
    // neighbours around 0. A missing longitude counts as 0 and becomes -180 degrees.
    const float shifted = longitude < 0 ? longitude + kPi : longitude - kPi;
    point.put("longitude", shifted);
  }
}

std::uint16_t u16Of(const pt::ptree& node, const char* key) {
  const unsigned value = node.get<unsigned>(key);
  // Throwing keeps a value such as 70000 from being stored as its low 16 bits, 4464.
  if (value > 0xFFFF) throw pt::ptree_bad_data(std::string("value out of range: ") + key, value);
  return static_cast<std::uint16_t>(value);
}

// The point's host waypoint type, 255 when absent.
std::uint8_t typeOf(const pt::ptree& point) {
  // Stricter than pointField: apart from a missing key, anything but plain digits from 0 to 255
  // throws, spaces included.
  const auto it = point.find("type");
  if (it == point.not_found()) return 255;
  const std::string& text = it->second.data();
  unsigned value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || text.empty() || value > 0xFF)
    throw DeviceException("Failed to convert routepoint");
  return static_cast<std::uint8_t>(value);
}

// Writing byte by byte fixes the byte order on any host and allows unaligned places such as offset
// 22 of a record.
void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

struct RouteRecord {
  std::vector<std::uint8_t> bytes;
  std::string name;  // the stored name, for the order
};

}  // namespace

std::uint16_t routeStoreCrc(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
  // With no reflection and no final XOR, a checksum is also the engine's state, so passing it back
  // in continues the sum. Zero bytes return crc unchanged; the text "123456789" from the default
  // start gives 0x29B1.
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> engine(crc);
  engine.process_bytes(bytes, count);
  return engine.checksum();
}

RouteStoreResult buildRouteStore(const pt::ptree& routes, RouteLayout layout, bool mapTypes,
                                 std::uint8_t* buffer, RouteStoreContents& contents) {
  namespace S = RouteStore;
  // Cleared first, so a refused build reports zero routes and points.
  contents = RouteStoreContents{};
  contents.layout = layout;
  if (routes.size() > S::kMaxRoutes) {
    HLOG_ERROR("QuarnelDevice::saveRoutes: too many routes (%d)", static_cast<int>(routes.size()));
    return RouteStoreResult::TooManyRoutes;
  }
  const std::uint32_t routeSize = S::routeSize(layout);
  const std::uint32_t pointSize = S::pointSize(layout);
  std::vector<RouteRecord> records;
  std::vector<std::uint8_t> points;
  std::uint32_t pointTotal = 0;

  for (const auto& [routeKey, route] : routes) {
    RouteRecord record;
    record.bytes.assign(routeSize, 0);
    std::uint8_t* r = record.bytes.data();
    // Converting before the cut makes the size limit count stored single-byte characters, so no
    // multi-byte character is split.
    const std::string name = Util::ConvertToISO8859(route.get<std::string>("name"));
    std::memcpy(r, name.data(), std::min<std::size_t>(name.size(), S::kNameSize));
    r[S::kNameSize - 1] = 0;
    // Taken from the stored bytes, at most 15 characters, so the sort sees the same name as the
    // watch.
    record.name = std::string(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), S::kNameSize));
    // pointTotal does not include this route yet, so it is the index of its first point: after
    // routes of 100 and 250 points the third starts at 350.
    put32(r + 16, pointTotal);
    put32(r + 22, route.get<std::uint32_t>("distance"));
    if (layout == RouteLayout::AltiGraph) {
      put16(r + 48, u16Of(route, "ascent"));
      put16(r + 50, u16Of(route, "descent"));
    }
    // The route's points; a working copy only when they are shifted.
    const pt::ptree* routePointsOf = &route.get_child("routepoints");
    // Declared outside the wrap branch because routePointsOf may point to it until the type bytes
    // are read below.
    pt::ptree shiftedPoints;
    const std::size_t count = routePointsOf->size();
    if (count > S::kMaxRoutePoints) {
      HLOG_ERROR("QuarnelDevice::saveRoutes: too many points (%d) in route %s",
                 static_cast<int>(count), name.c_str());
      return RouteStoreResult::TooManyRoutePoints;
    }
    // The count stored is the points the route has.
    put16(r + 20, static_cast<std::uint16_t>(count));
    if (const auto hostCount = route.get_optional<unsigned>("pointcount");
        hostCount && *hostCount != count)
      HLOG_INFO("QuarnelDevice::saveRoutes: route %s gives %u points but has %u", name.c_str(),
                *hostCount, static_cast<unsigned>(count));

    std::vector<GeoPoint> geo;
    geo.reserve(count);
    for (const auto& [key, point] : *routePointsOf) geo.push_back(readPoint(point, layout));
    Corners corners = findCornerCoordinates(geo);
    // Points at 179 and -179 degrees would give a centre at 0 and a width of 358 degrees; shifted,
    // they lie 2 degrees apart. Only the extremes are tested, so a route from -100 to 100 through
    // Greenwich is shifted too.
    if (!geo.empty() &&
        static_cast<float>(corners.southWest.longitude) / 10000000.0 <= -90 &&
        static_cast<float>(corners.northEast.longitude) / 10000000.0 >= 90) {
      HLOG_DEBUG("QuarnelDevice::saveRoutes: wrapping route %s around 180 degrees meridian",
                 name.c_str());
      // The centre stored below is in shifted longitudes, and this bit is what tells a reader so.
      r[47] |= S::kFlagWrapped;
      shiftedPoints = *routePointsOf;
      wrapCoordinatesAround180(shiftedPoints);
      routePointsOf = &shiftedPoints;
      geo.clear();
      for (const auto& [key, point] : *routePointsOf) geo.push_back(readPoint(point, layout));
      corners = findCornerCoordinates(geo);
    }
    // Added as doubles because two longitudes near 180 degrees sum to about 3.6 billion, beyond 32
    // signed bits. The cast drops the fraction.
    const auto latC = static_cast<std::int32_t>(
        (static_cast<double>(corners.southWest.latitude) + corners.northEast.latitude) * 0.5);
    const auto lonC = static_cast<std::int32_t>(
        (static_cast<double>(corners.southWest.longitude) + corners.northEast.longitude) * 0.5);
    put32(r + 26, static_cast<std::uint32_t>(latC));
    put32(r + 30, static_cast<std::uint32_t>(lonC));

    // A degree of longitude shrinks with latitude: at 60 degrees it counts as 55,560 m. The
    // centre's latitude serves the whole route.
    const double scale = std::cos(static_cast<float>(latC) / 10000000.0 * kPi / 180.0);
    std::vector<std::int32_t> xs(count), ys(count);
    std::int32_t halfWidth = 0, halfHeight = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // The difference is taken in 64 bits, then rounded to a float, which is exact up to
      // 16,777,216 units, about 1.68 degrees.
      const double dLon = static_cast<float>(static_cast<std::int64_t>(geo[i].longitude) - lonC);
      const double dLat = static_cast<float>(static_cast<std::int64_t>(geo[i].latitude) - latC);
      // The cast cuts towards zero: 100,000 units are 1,111 m at the equator and 555 m at 60
      // degrees latitude.
      xs[i] = static_cast<std::int32_t>(scale * (dLon / 10000000.0 * kMetresPerDegree));
      ys[i] = static_cast<std::int32_t>(dLat / 10000000.0 * kMetresPerDegree);
      // Measured on the stored offsets, so the box covers each point even after rounding.
      halfWidth = std::max(halfWidth, std::abs(xs[i]));
      halfHeight = std::max(halfHeight, std::abs(ys[i]));
    }
    put32(r + 34, static_cast<std::uint32_t>(halfWidth));
    put32(r + 38, static_cast<std::uint32_t>(halfHeight));

    // Type bytes: the first point gives the start, the last the end.
    std::size_t index = 0;
    for (const auto& [key, point] : *routePointsOf) {
      const std::uint8_t type = typeOf(point);
      // Every point overwrites the end type, so the last one stays, and a single point gives both.
      // Unmapped types leave bytes 43 and 45 at 0.
      if (mapTypes) {
        if (index == 0) WaypointMapping::mapWaypointTypeToQuarnel(type, r[42], r[43]);
        WaypointMapping::mapWaypointTypeToQuarnel(type, r[44], r[45]);
      } else {
        if (index == 0) r[42] = type;
        r[44] = type;
      }
      ++index;
    }

    // The altitude graph: the route's length and first known altitude.
    double total = 0;
    // A separate pass is needed: positions divide by the full length, and leading points without
    // altitude borrow the first known one. If none is known, 30000 itself is stored.
    int firstAltitude = S::kNoAltitude;
    if (layout == RouteLayout::AltiGraph) {
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) total += std::sqrt(std::pow(xs[i] - xs[i - 1], 2.0) + std::pow(ys[i] - ys[i - 1], 2.0));
        if (firstAltitude == S::kNoAltitude && geo[i].altitude != S::kNoAltitude)
          firstAltitude = geo[i].altitude;
      }
    }
    double along = 0;
    int previousAltitude = firstAltitude;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t p[12] = {};
      put32(p, static_cast<std::uint32_t>(xs[i]));
      put32(p + 4, static_cast<std::uint32_t>(ys[i]));
      if (layout == RouteLayout::AltiGraph) {
        if (i > 0) along += std::sqrt(std::pow(xs[i] - xs[i - 1], 2.0) + std::pow(ys[i] - ys[i - 1], 2.0));
        // A gap repeats the altitude before it: 30000, 120, 30000, 150 is stored as 120, 120, 120,
        // 150.
        const int altitude = geo[i].altitude == S::kNoAltitude ? previousAltitude : geo[i].altitude;
        previousAltitude = altitude;
        put16(p + 8, static_cast<std::uint16_t>(static_cast<std::int16_t>(altitude)));
        // At 250 m of 1,000 m the position is 16,383. Both passes add the same steps in the same
        // order, so the last point gets exactly 65,535. A route of zero length would divide by
        // zero and gets 0 instead.
        const auto position = total > 0 ? static_cast<std::uint16_t>(along / total * 65535) : 0;
        put16(p + 10, position);
      }
      points.insert(points.end(), p, p + pointSize);
    }
    pointTotal += static_cast<std::uint32_t>(count);
    records.push_back(std::move(record));
  }
  // Fifty routes of 1,000 points pass the earlier limits but not this one, which also keeps the
  // point copy below inside the buffer.
  if (pointTotal > S::kMaxPoints) {
    HLOG_ERROR("QuarnelDevice::saveRoutes: too many route points (%d) to save to device",
               static_cast<int>(pointTotal));
    return RouteStoreResult::TooManyPoints;
  }
  // Stable, so routes with equal stored names keep the tree's order.
  std::stable_sort(records.begin(), records.end(),
                   [](const RouteRecord& a, const RouteRecord& b) { return a.name > b.name; });

  std::memset(buffer, 0xFF, S::kSize);
  std::memset(buffer, 0, S::kHeaderSize);
  buffer[0] = static_cast<std::uint8_t>(pointSize);
  buffer[1] = static_cast<std::uint8_t>(routeSize);
  buffer[2] = 0x00;
  buffer[3] = 0x01;
  put32(buffer + 4, static_cast<std::uint32_t>(records.size()));
  put32(buffer + 8, pointTotal);
  std::uint8_t* at = buffer + S::kHeaderSize;
  for (const RouteRecord& record : records) {
    std::memcpy(at, record.bytes.data(), routeSize);
    at += routeSize;
  }
  // The point area starts at a fixed place however few routes there are; unused record slots
  // before it stay 0xFF.
  if (!points.empty()) std::memcpy(buffer + S::pointArea(layout), points.data(), points.size());
  contents.routes = static_cast<std::uint32_t>(records.size());
  contents.points = pointTotal;
  if (contents.routes > 0 || contents.points > 0) {
    // The sum skips the header, which holds the CRC itself, and the unused slots: three plain
    // routes cover bytes 32 to 175, then the points from 2432.
    std::uint16_t crc = routeStoreCrc(buffer + S::kHeaderSize, contents.routes * routeSize);
    crc = routeStoreCrc(buffer + S::pointArea(layout), contents.pointsLength(), crc);
    put16(buffer + 12, crc);
  }
  return RouteStoreResult::OK;
}

}  // namespace Tessarine::Quarnel
