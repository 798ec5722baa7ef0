// The third-generation watch's binary waypoint image (the content of its
// "Waypoints" area): a 16,384-byte buffer, 0xFF where nothing is stored,
// multi-byte fields little-endian:
//   0  record size R (52, or 54 on models that store altitudes)
//   1  format version 3        2  record count N (16 bits)
//   4  CRC-16/CCITT-FALSE over the R x N record bytes (FF FF for none)
//   6..31 0xFF                 32 the records, in the watch's order
// A record holds latitude and longitude (degrees x 10^7, 32 bits each),
// [the altitude in metres, 16 bits, 30000 when unknown,] the name and the
// route name (16 bytes each, NUL-padded, byte 15 zero), the year (16
// bits), month, day, hour, minute, second, the route index, the type, the
// subtype, the type index and the flags (0).
//
// Plain data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Pivra {

namespace WaypointImage {
constexpr std::uint32_t kSize = 16384;
// Reported by the builder beside the image's size; nothing reads it.
constexpr std::uint32_t kOtherSize = 20480;
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kRecordSize = 52;
constexpr std::uint8_t kRecordSizeWithAltitude = 54;
constexpr std::int16_t kNoAltitude = 30000;
// The most records that fit behind the header.
constexpr std::uint32_t maxRecords(std::uint32_t recordSize) {
  return (kSize - kHeaderSize) / recordSize;
}
static_assert(maxRecords(kRecordSize) == 314 && maxRecords(kRecordSizeWithAltitude) == 302);
}  // namespace WaypointImage

// One record without its altitude (the 52-byte form), as it is stored.
struct Waypoint {
  static constexpr std::size_t kLatitude = 0;
  static constexpr std::size_t kLongitude = 4;
  static constexpr std::size_t kName = 8;
  static constexpr std::size_t kRouteName = 24;
  static constexpr std::size_t kTextSize = 16;
  static constexpr std::size_t kYear = 40;
  static constexpr std::size_t kMonth = 42;
  static constexpr std::size_t kDay = 43;
  static constexpr std::size_t kHour = 44;
  static constexpr std::size_t kMinute = 45;
  static constexpr std::size_t kSecond = 46;
  static constexpr std::size_t kRouteIndex = 47;
  static constexpr std::size_t kType = 48;
  static constexpr std::size_t kSubtype = 49;
  static constexpr std::size_t kTypeIndex = 50;
  static constexpr std::size_t kFlags = 51;
  // Where the altitude goes in the 54-byte form.
  static constexpr std::size_t kAltitudeAt = 8;

  std::array<std::uint8_t, WaypointImage::kRecordSize> bytes{};

  // The watch's order: route name ascending (bytes up to the first NUL),
  // route index ascending, name descending, then year, month, day, hour
  // and minute ascending; seconds do not count.
  bool operator<(const Waypoint& other) const;
};

using WaypointAltitudePair = std::pair<Waypoint, std::int16_t>;

// Orders the pairs by their Waypoint.
bool compareWaypointAltitudePairs(const WaypointAltitudePair& a, const WaypointAltitudePair& b);

}  // namespace Pivra
