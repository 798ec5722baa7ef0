// The third-generation watch's binary waypoint image: host waypoint nodes
// turned into records, sorted into the watch's order and written behind
// the header with their CRC (the route store's CRC-16).
#include "platformdevices/pivra/PivraWaypointImage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "common/Unit.h"
#include "core/Log.h"
#include "device/SorvelFeatures.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/sorvel/QuarnelRouteStore.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"

namespace pt = boost::property_tree;

namespace Pivra {

namespace {

// The bytes of a text field up to its first NUL.
std::string_view fieldText(const Waypoint& w, std::size_t at) {
  const char* text = reinterpret_cast<const char*>(w.bytes.data() + at);
  return {text, strnlen(text, Waypoint::kTextSize)};
}

std::uint16_t year(const Waypoint& w) {
  return static_cast<std::uint16_t>(w.bytes[Waypoint::kYear] | w.bytes[Waypoint::kYear + 1] << 8);
}

// Byte strings compared as unsigned bytes: <0, 0, >0.
int compareText(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

bool Waypoint::operator<(const Waypoint& other) const {
  if (const int c = compareText(fieldText(*this, kRouteName), fieldText(other, kRouteName)))
    return c < 0;
  if (bytes[kRouteIndex] != other.bytes[kRouteIndex])
    return bytes[kRouteIndex] < other.bytes[kRouteIndex];
  if (const int c = compareText(fieldText(*this, kName), fieldText(other, kName))) return c > 0;
  if (year(*this) != year(other)) return year(*this) < year(other);
  for (const std::size_t at : {kMonth, kDay, kHour, kMinute})
    if (bytes[at] != other.bytes[at]) return bytes[at] < other.bytes[at];
  return false;
}

bool compareWaypointAltitudePairs(const WaypointAltitudePair& a, const WaypointAltitudePair& b) {
  return a.first < b.first;
}

}  // namespace Pivra

namespace {

using Pivra::Waypoint;
namespace W = Pivra::WaypointImage;
namespace Q = Tessarine::Quarnel;

void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The node's own child of that key (keys without paths, read directly:
// the nodes are most of an image's build); null when missing.
const std::string* textOf(const pt::ptree& node, const char* key) {
  const auto it = node.find(key);
  return it == node.not_found() ? nullptr : &it->second.data();
}

// The child's text as a whole number (blanks around it allowed); none
// when missing or no such number.
template <typename T>
std::optional<T> numberOf(const pt::ptree& node, const char* key) {
  const std::string* text = textOf(node, key);
  if (!text) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  T value{};
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (begin == end || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A coordinate in radians (read as single precision) as degrees x 10^7,
// truncated towards zero; 0 when missing or no finite number, clamped to
// the field.
std::int32_t coordinate(const pt::ptree& node, const char* key) {
  const float radians = numberOf<float>(node, key).value_or(0.0f);
  const double degrees =
      Unit::Convert(Unit::Degree, Unit::Radian, static_cast<double>(radians) * 10000000.0);
  if (!std::isfinite(degrees)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::clamp(degrees, low, high)));
}

// At most 15 bytes of the name in the watch's encoding; on UTF-8 watches
// never half a character.
std::string shortName(const std::string* name, bool utf8) {
  if (!name) return {};
  std::string text = utf8 ? *name : Util::ConvertToISO8859(*name);
  text.resize(strnlen(text.c_str(), text.size()));
  std::size_t cut = std::min<std::size_t>(text.size(), Waypoint::kTextSize - 1);
  if (utf8 && cut < text.size())
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// A small unsigned number of the node (fallback when missing or no such
// number).
std::uint8_t byteOf(const pt::ptree& node, const char* key, std::uint8_t fallback) {
  const std::optional<int> value = numberOf<int>(node, key);
  return !value || *value < 0 || *value > 255 ? fallback : static_cast<std::uint8_t>(*value);
}

Pivra::WaypointAltitudePair record(const pt::ptree& node, bool utf8, bool mapTypes) {
  Pivra::WaypointAltitudePair pair;
  Waypoint& w = pair.first;
  std::uint8_t* b = w.bytes.data();
  put32(b + Waypoint::kLatitude, coordinate(node, "latitude"));
  put32(b + Waypoint::kLongitude, coordinate(node, "longitude"));
  const int altitude = numberOf<int>(node, "altitude").value_or(W::kNoAltitude);
  pair.second = static_cast<std::int16_t>(std::clamp<int>(
      altitude, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));

  const std::string name = shortName(textOf(node, "name"), utf8);
  std::memcpy(b + Waypoint::kName, name.data(), name.size());
  const std::string* route = textOf(node, "routename");
  if (route && !route->empty()) {
    const std::string routeName = shortName(route, utf8);
    std::memcpy(b + Waypoint::kRouteName, routeName.data(), routeName.size());
    b[Waypoint::kRouteIndex] = byteOf(node, "routeindex", 0);
  }

  Date date{};
  TimeHMS time{};
  const std::string* timestamp = textOf(node, "timestamp");
  Util::StringToDateTime(timestamp ? *timestamp : std::string(), date, time);
  put16(b + Waypoint::kYear, date.year);
  b[Waypoint::kMonth] = date.month;
  b[Waypoint::kDay] = date.day;
  b[Waypoint::kHour] = time.hour;
  b[Waypoint::kMinute] = time.minute;
  b[Waypoint::kSecond] = time.second;

  const std::uint8_t type = byteOf(node, "type", 255);
  if (mapTypes) {
    Q::WaypointMapping::mapWaypointTypeToQuarnel(type, b[Waypoint::kType], b[Waypoint::kSubtype]);
  } else {
    b[Waypoint::kType] = type;
    b[Waypoint::kSubtype] = 0;
  }
  b[Waypoint::kTypeIndex] = Q::WaypointMapping::guessWaypointTypeIndex(name.c_str());
  b[Waypoint::kFlags] = 0;
  return pair;
}

}  // namespace

bool PivraDevice::waypointsTreeToBinArray(const pt::ptree& tree,
                                          std::unique_ptr<std::uint8_t[]>& image,
                                          std::uint32_t& other, std::uint32_t& size,
                                          const std::string& model, const std::string& version) {
  image = std::make_unique<std::uint8_t[]>(W::kSize);
  std::uint8_t* out = image.get();
  std::memset(out, 0xFF, W::kSize);
  size = W::kSize;
  other = W::kOtherSize;
  HLOG_DEBUG("Model: %s, Version: %s", model.c_str(), version.c_str());

  const bool altitudes = SorvelFeatures::needsWaypointAltitude(model);
  const std::uint32_t recordSize = altitudes ? W::kRecordSizeWithAltitude : W::kRecordSize;
  const bool utf8 = SorvelFeatures::supportsUtf8Encoding(model, version);
  const bool mapTypes = SorvelFeatures::needsWaypointMapping(model);
  const std::uint32_t room = W::maxRecords(recordSize);

  std::vector<Pivra::WaypointAltitudePair> records;
  bool complete = true;
  for (const auto& [key, node] : tree) {
    if (node.empty()) continue;
    if (records.size() == room) {
      HLOG_ERROR("waypointsTreeToBinArray: no room for more than %u waypoints, the rest left out",
                 room);
      complete = false;
      break;
    }
    records.push_back(record(node, utf8, mapTypes));
  }
  std::stable_sort(records.begin(), records.end(), Pivra::compareWaypointAltitudePairs);

  std::uint8_t* at = out + W::kHeaderSize;
  for (const auto& [w, altitude] : records) {
    if (altitudes) {
      std::memcpy(at, w.bytes.data(), Waypoint::kAltitudeAt);
      put16(at + Waypoint::kAltitudeAt, static_cast<std::uint16_t>(altitude));
      std::memcpy(at + Waypoint::kAltitudeAt + 2, w.bytes.data() + Waypoint::kAltitudeAt,
                  W::kRecordSize - Waypoint::kAltitudeAt);
    } else {
      std::memcpy(at, w.bytes.data(), W::kRecordSize);
    }
    at += recordSize;
  }
  const auto count = static_cast<std::uint16_t>(records.size());
  const std::uint32_t length = recordSize * count;
  const std::uint16_t crc = Q::routeStoreCrc(out + W::kHeaderSize, length);
  out[0] = static_cast<std::uint8_t>(recordSize);
  out[1] = W::kVersion;
  put16(out + 2, count);
  put16(out + 4, crc);
  HLOG_DEBUG("%s, size(%d), crc(%d), pos(%d) hdr.wpCount(%d) hdr.wpCount * sizeof(Waypoint)=%d",
             "waypointsTreeToBinArray", static_cast<int>(size), static_cast<int>(crc),
             static_cast<int>(W::kHeaderSize + length), static_cast<int>(count),
             static_cast<int>(length));
  return complete;
}
