// The route store image of the first GPS watch family, built from a host
// route tree without any device: a 130,000-byte buffer, 0xFF where
// nothing is stored (little-endian):
//   0  point record size (8 plain, 12 with the altitude graph)
//   1  route record size (48 plain, 52 with the altitude graph), 0, 1
//   4  route count (32 bits)      8  point count (32 bits)
//   12 CRC-16/CCITT-FALSE over the route records, then the point records
//      (0 for an empty store)     14..31 zero
//   32 up to 50 route records, names descending
//   2432 (2632) up to 10,000 point records in the order the routes came,
//      each route's first-point index naming its own points
// A route record holds the name (16 bytes, ISO 8859-1, byte 15 zero), its
// first point, its point count, the distance, its centre (degrees times
// 10^7), half width and half height (metres), the start and end type
// bytes, a reserved byte and the flags (bit 0: longitudes shifted by 180
// degrees around the meridian opposite Greenwich); the altitude-graph
// record adds ascent and descent. A point holds its east and north offset
// from the route's centre in metres, with the altitude graph also its
// altitude and its relative position along the route (0 to 65,535).
//
// The third-generation watch stores the same image as a binary area.
// Pure functions of their arguments; any thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>

namespace Tessarine::Quarnel {

enum class RouteLayout { Plain, AltiGraph };

namespace RouteStore {
constexpr std::uint32_t kSize = 130000;
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kMaxRoutes = 50;
constexpr std::uint32_t kMaxRoutePoints = 1000;
constexpr std::uint32_t kMaxPoints = 10000;
constexpr std::uint32_t kNameSize = 16;
constexpr std::uint8_t kFlagWrapped = 0x01;
// The value of a point's "altitude" that means it has none.
constexpr int kNoAltitude = 30000;

constexpr std::uint32_t pointSize(RouteLayout layout) {
  return layout == RouteLayout::Plain ? 8 : 12;
}
constexpr std::uint32_t routeSize(RouteLayout layout) {
  return layout == RouteLayout::Plain ? 48 : 52;
}
constexpr std::uint32_t pointArea(RouteLayout layout) {
  return kHeaderSize + kMaxRoutes * routeSize(layout);
}
}  // namespace RouteStore

// What a build stored.
struct RouteStoreContents {
  RouteLayout layout = RouteLayout::Plain;
  std::uint32_t routes = 0;
  std::uint32_t points = 0;
  // The header and the route records, sent at the store's start.
  std::uint32_t headerAndRoutesLength() const {
    return RouteStore::kHeaderSize + routes * RouteStore::routeSize(layout);
  }
  // The point records, sent at pointArea(layout).
  std::uint32_t pointsLength() const { return points * RouteStore::pointSize(layout); }
};

enum class RouteStoreResult { OK, TooManyRoutes, TooManyRoutePoints, TooManyPoints };

// Builds the image of the route tree (its children of any key, in order)
// into buffer (at least RouteStore::kSize bytes). mapTypes says whether
// the points' host waypoint types go through the watch's type table. A
// limit exceeded is logged at ERROR and answered; the buffer is then
// unspecified. A route or point without a required key, or with a value
// of the wrong form, throws the tree's exception; a point that cannot be
// converted throws DeviceException "Failed to convert routepoint".
RouteStoreResult buildRouteStore(const boost::property_tree::ptree& routes, RouteLayout layout,
                                 bool mapTypes, std::uint8_t* buffer,
                                 RouteStoreContents& contents);

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection, no
// final XOR), continued from crc.
std::uint16_t routeStoreCrc(const std::uint8_t* bytes, std::size_t count,
                            std::uint16_t crc = 0xFFFF);

}  // namespace Tessarine::Quarnel
