// The route store image built without a device, against a reference
// computed here from the layout and the offset formula: both layouts, the
// order, the limits, the meridian wrap, the altitude graph and the CRC.
#include "platformdevices/sorvel/QuarnelRouteStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "tessarine/LittleEndian.h"

namespace {

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;
using Bytes = std::vector<std::uint8_t>;

// Multiplying degrees by this gives radians, the unit in which the tree holds latitude and
// longitude.
constexpr double kRadian = std::numbers::pi / 180.0;

struct Point {
  double lat, lon;  // degrees
  // 30000 marks a point without an altitude; the reference fills the gap from another point of the
  // route.
  int altitude = 30000;
  int type = -1;  // -1: no "type"
};

struct Route {
  std::string name;
  std::vector<Point> points;
  std::uint32_t distance = 1000;
  std::uint16_t ascent = 10, descent = 20;
};

// Builds the tree in the shape buildRouteStore reads: a "route" child per route, with its
// "routepoint" children under "routepoints". A property tree keeps the order of insertion, and the
// stored point indexes depend on it. A route without points still gets its empty "routepoints"
// node.
pt::ptree treeOf(const std::vector<Route>& routes) {
  pt::ptree tree;
  for (const Route& r : routes) {
    pt::ptree node;
    node.put("name", r.name);
    node.put("distance", r.distance);
    node.put("ascent", r.ascent);
    node.put("descent", r.descent);
    pt::ptree& points = node.put_child("routepoints", pt::ptree{});
    for (const Point& p : r.points) {
      pt::ptree point;
      point.put("latitude", p.lat * kRadian);
      point.put("longitude", p.lon * kRadian);
      point.put("altitude", p.altitude);
      // A negative type leaves the key out, which is a different input from a type of 0.
      if (p.type >= 0) point.put("type", p.type);
      points.push_back({"routepoint", point});
    }
    tree.push_back({"route", node});
  }
  return tree;
}

// --- The reference ---------------------------------------------------------

std::uint16_t bitwiseCrc(const std::uint8_t* bytes, std::size_t n, std::uint16_t crc = 0xFFFF) {
  // Works bit by bit from the highest bit down, without a table. Passing an earlier result as crc
  // carries the sum on over a further block.
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Writes the low bytes of value, lowest first: 1000 in two bytes becomes E8 03. The position is
// not checked, so b must already reach at + width.
void le(Bytes& b, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// 60.1 degrees become 601000000. Going through radians repeats the rounding of the tree's values,
// where a direct product with 1e7 could land on a neighbouring integer.
std::int32_t e7(double degrees) {
  // As the tree holds it: radians, back to degrees times 10^7, rounded.
  return static_cast<std::int32_t>(std::llround(degrees * kRadian / std::numbers::pi * 180 * 1e7));
}

// Unwrapped routes with no types (255 both ends, unmapped).
Bytes reference(std::vector<Route> routes, bool graph) {
  // The point area begins behind room for 50 records, however many routes there are: at 32 + 50 *
  // 48 = 2432 in the plain layout and at 32 + 50 * 52 = 2632 with the graph.
  const std::size_t rs = graph ? 52 : 48, ps = graph ? 12 : 8, area = 32 + 50 * rs;
  // The length has to equal RouteStore::kSize, because whole images are compared. Record slots and
  // point space that no route uses keep the 0xFF.
  Bytes image(130000, 0xFF);
  std::vector<Bytes> records;
  Bytes points;
  std::uint32_t first = 0;
  for (const Route& r : routes) {
    Bytes rec(rs, 0);
    // At most 15 characters are copied into the 16-byte field, so its last byte stays zero and
    // ends the string. "Gamma ridge trail long" is stored as "Gamma ridge tra".
    std::memcpy(rec.data(), r.name.data(), std::min<std::size_t>(r.name.size(), 15));
    le(rec, 16, first, 4);
    le(rec, 20, r.points.size(), 2);
    le(rec, 22, r.distance, 4);
    // These zeros survive just for a route without points, whose centre is then 0/0. Otherwise the
    // first point replaces all four, so a route far from 0/0 is not stretched towards it.
    std::int32_t minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      const std::int32_t la = e7(r.points[i].lat), lo = e7(r.points[i].lon);
      if (i == 0 || la < minLat) minLat = la;
      if (i == 0 || la > maxLat) maxLat = la;
      if (i == 0 || lo < minLon) minLon = lo;
      if (i == 0 || lo > maxLon) maxLon = lo;
    }
    // The sum is made in double because two longitudes near 180 degrees add up to about 3.6e9,
    // more than an int32 holds. The cast then drops any half unit, towards zero.
    const auto latC = static_cast<std::int32_t>((double(minLat) + maxLat) / 2);
    const auto lonC = static_cast<std::int32_t>((double(minLon) + maxLon) / 2);
    le(rec, 26, static_cast<std::uint32_t>(latC), 4);
    le(rec, 30, static_cast<std::uint32_t>(lonC), 4);
    std::vector<double> x, y;
    std::int32_t w = 0, h = 0;
    for (const Point& p : r.points) {
      // The difference is taken in integers and then narrowed to float, which is exact up to 2^24,
      // about 1.68 degrees, and rounded beyond that. Doing this in double could change the last
      // metre and break the byte comparison.
      const float dx = static_cast<float>(e7(p.lon) - lonC), dy = static_cast<float>(e7(p.lat) - latC);
      // One cosine, that of the centre latitude, scales the east-west offsets of the whole route.
      // Pi is the float value widened to double, again so that the results agree to the byte.
      const double c = std::cos(double(static_cast<float>(latC)) / 1e7 * double(3.1415927f) / 180);
      // A degree counts as 111120 metres and fractions are cut off, not rounded: 0.001 degrees
      // give 111.12, stored as 111.
      x.push_back(std::trunc(c * (double(dx) / 1e7 * 111120)));
      y.push_back(std::trunc(double(dy) / 1e7 * 111120));
      // The half sizes are the largest distances from the centre on either side, taken from the
      // truncated offsets.
      w = std::max<std::int32_t>(w, std::abs(static_cast<std::int32_t>(x.back())));
      h = std::max<std::int32_t>(h, std::abs(static_cast<std::int32_t>(y.back())));
    }
    le(rec, 34, static_cast<std::uint32_t>(w), 4);
    le(rec, 38, static_cast<std::uint32_t>(h), 4);
    // Bytes 43 and 45, the sub-types, stay 0. A route without points has no ends, so its type
    // bytes stay 0 as well.
    if (!r.points.empty()) rec[42] = rec[44] = 255;
    if (graph) {
      le(rec, 48, r.ascent, 2);
      le(rec, 50, r.descent, 2);
    }
    double total = 0, along = 0;
    // The length is summed over the truncated offsets, the same values the loop below adds up, so
    // that the last point reaches exactly the total.
    for (std::size_t i = 1; i < x.size(); ++i) total += std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
    // Looks ahead for the first real altitude, so that points before it have something to take. If
    // no point has one, 30000 itself is stored.
    int known = 30000;
    for (const Point& p : r.points)
      if (known == 30000) known = p.altitude;
    for (std::size_t i = 0; i < x.size(); ++i) {
      Bytes pt(ps, 0);
      le(pt, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(x[i])), 4);
      le(pt, 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(y[i])), 4);
      if (graph) {
        if (i > 0) along += std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
        if (r.points[i].altitude != 30000) known = r.points[i].altitude;
        le(pt, 8, static_cast<std::uint16_t>(known), 2);
        // The share of the way covered so far, scaled to 0..65535. A single point, or several at
        // one place, has a total of 0 and gets 0 instead of a division by zero.
        le(pt, 10, total > 0 ? static_cast<std::uint16_t>(along / total * 65535) : 0, 2);
      }
      points.insert(points.end(), pt.begin(), pt.end());
    }
    // Indexes are given out in input order, before the records are sorted. The sort moves the
    // records but not the points, so each record still leads to its own.
    first += static_cast<std::uint32_t>(r.points.size());
    records.push_back(rec);
  }
  // Compares the names as stored, up to their zero byte. Being stable, the sort leaves routes with
  // equal stored names in input order.
  std::stable_sort(records.begin(), records.end(), [](const Bytes& a, const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(a.data())) >
           std::string(reinterpret_cast<const char*>(b.data()));
  });
  std::memset(image.data(), 0, 32);
  image[0] = static_cast<std::uint8_t>(ps);
  image[1] = static_cast<std::uint8_t>(rs);
  image[3] = 1;
  le(image, 4, records.size(), 4);
  le(image, 8, first, 4);
  // The sum covers the records and then the points, joined without the 0xFF gap between the two
  // areas. The header is not part of it.
  Bytes crcInput;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::copy(records[i].begin(), records[i].end(), image.begin() + 32 + i * rs);
    crcInput.insert(crcInput.end(), records[i].begin(), records[i].end());
  }
  std::copy(points.begin(), points.end(), image.begin() + area);
  crcInput.insert(crcInput.end(), points.begin(), points.end());
  // Over no bytes the function would return its start value 0xFFFF; an empty store has 0 here
  // instead.
  if (!crcInput.empty()) le(image, 12, bitwiseCrc(crcInput.data(), crcInput.size()), 2);
  return image;
}

struct Built {
  Q::RouteStoreResult result;
  Q::RouteStoreContents contents;
  Bytes image;
};

// The buffer starts as zeros, so any 0xFF found in the image was written by buildRouteStore. The
// tree has to be built from routes the caller lists in input order.
Built build(const std::vector<Route>& routes, Q::RouteLayout layout, bool mapTypes = false) {
  Built b{Q::RouteStoreResult::OK, {}, Bytes(Q::RouteStore::kSize, 0)};
  b.result = Q::buildRouteStore(treeOf(routes), layout, mapTypes, b.image.data(), b.contents);
  return b;
}

// Between them the routes cover an altitude gap at both ends, southern latitudes with their own
// totals, and a name that is too long with no altitude at all. They have 3 + 2 + 2 = 7 points.
const std::vector<Route>& sampleRoutes() {
  static const std::vector<Route> routes = {
      {"Alpha", {{60.1, 24.9, 30000}, {60.1005, 24.9012, 120}, {60.1011, 24.9001, 30000}}},
      {"Beta", {{-33.9, 18.4, 15}, {-33.95, 18.45, 40}}, 5000, 300, 200},
      {"Gamma ridge trail long", {{0.001, 0.0}, {-0.001, 0.0}}},
  };
  return routes;
}

// --- Tests -------------------------------------------------------------------

TEST(QuarnelRouteStore, CrcCheckValueAndContinuation) {
  const auto* text = reinterpret_cast<const std::uint8_t*>("123456789");
  EXPECT_EQ(Q::routeStoreCrc(text, 9), 0x29B1);
  // The reference is held to the same check value, so an error shared by both functions would show
  // here.
  EXPECT_EQ(bitwiseCrc(text, 9), 0x29B1);
  // Four bytes and then five, with the first result passed on, must give the sum of all nine.
  EXPECT_EQ(Q::routeStoreCrc(text + 4, 5, Q::routeStoreCrc(text, 4)), 0x29B1);
}

TEST(QuarnelRouteStore, ImageEqualsTheReferenceInBothLayouts) {
  for (const auto layout : {Q::RouteLayout::Plain, Q::RouteLayout::AltiGraph}) {
    const bool graph = layout == Q::RouteLayout::AltiGraph;
    SCOPED_TRACE(graph);
    const Built b = build(sampleRoutes(), layout);
    ASSERT_EQ(b.result, Q::RouteStoreResult::OK);
    EXPECT_EQ(b.contents.routes, 3u);
    EXPECT_EQ(b.contents.points, 7u);
    EXPECT_EQ(b.image, reference(sampleRoutes(), graph));
    EXPECT_EQ(b.image[0], graph ? 0x0C : 0x08);
    EXPECT_EQ(b.image[1], graph ? 0x34 : 0x30);
  }
}

TEST(QuarnelRouteStore, EmptyStoreIsTheHeaderWithCrcZero) {
  const Built b = build({}, Q::RouteLayout::Plain);
  ASSERT_EQ(b.result, Q::RouteStoreResult::OK);
  Bytes header(32, 0);
  header[0] = 0x08;
  header[1] = 0x30;
  header[3] = 0x01;
  EXPECT_EQ(Bytes(b.image.begin(), b.image.begin() + 32), header);
  EXPECT_EQ(b.contents.headerAndRoutesLength(), 32u);
  EXPECT_EQ(b.contents.pointsLength(), 0u);
  // The first record slot is left unwritten when there are no routes.
  EXPECT_EQ(b.image[32], 0xFF);
}

TEST(QuarnelRouteStore, RoutesAreOrderedByNameDescendingWithTheirOwnPoints) {
  const Built b = build({{"Alpha", {{1, 1}, {1.1, 1.1}}}, {"Beta", {{2, 2}}}}, Q::RouteLayout::Plain);
  ASSERT_EQ(b.result, Q::RouteStoreResult::OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.image.data() + 32)), "Beta");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.image.data() + 80)), "Alpha");
  // Offset 16 of a record holds the index of its first point. Beta comes first in the image but
  // second in the input.
  EXPECT_EQ(Tessarine::readLe32(b.image.data() + 32 + 16), 2u);  // Beta's point after Alpha's two
  EXPECT_EQ(Tessarine::readLe32(b.image.data() + 80 + 16), 0u);
}

TEST(QuarnelRouteStore, LimitsOfRoutesAndPoints) {
  // The first route gets the extra points on top of the common count. 11 routes of 909 points make
  // 9999, and 2 more give 10001, while the longest route has 911 and stays within its own limit of
  // 1,000.
  const auto routesOf = [](std::size_t routes, std::size_t points, std::size_t extra = 0) {
    std::vector<Route> list;
    for (std::size_t r = 0; r < routes; ++r) {
      Route route{"R" + std::to_string(r), {}};
      route.points.assign(points + (r == 0 ? extra : 0), Point{10.0, 10.0});
      list.push_back(route);
    }
    return list;
  };
  struct Case {
    const char* what;
    std::vector<Route> routes;
    Q::RouteStoreResult result;
  };
  const Case cases[] = {
      {"50 routes", routesOf(50, 1), Q::RouteStoreResult::OK},
      {"51 routes", routesOf(51, 1), Q::RouteStoreResult::TooManyRoutes},
      {"1,000 points", routesOf(1, 1000), Q::RouteStoreResult::OK},
      {"1,001 points", routesOf(1, 1001), Q::RouteStoreResult::TooManyRoutePoints},
      {"10,000 in all", routesOf(10, 1000), Q::RouteStoreResult::OK},
      {"10,001 in all", routesOf(11, 909, 2), Q::RouteStoreResult::TooManyPoints},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(build(k.routes, Q::RouteLayout::Plain).result, k.result);
  }
}

TEST(QuarnelRouteStore, OffsetsFromTheCentre) {
  const Built b = build({{"Equator", {{0.001, 0.0}, {-0.001, 0.0}}}}, Q::RouteLayout::Plain);
  const std::uint8_t* p = b.image.data() + Q::RouteStore::pointArea(Q::RouteLayout::Plain);
  // Each plain point is 8 bytes, east offset before north, so + 4 and + 12 are the north offsets
  // of the two points.
  EXPECT_EQ(static_cast<std::int32_t>(Tessarine::readLe32(p + 4)), 111);
  EXPECT_EQ(static_cast<std::int32_t>(Tessarine::readLe32(p + 12)), -111);
  EXPECT_EQ(static_cast<std::int32_t>(Tessarine::readLe32(b.image.data() + 32 + 38)), 111);
}

TEST(QuarnelRouteStore, RoutesAcrossTheMeridianOppositeGreenwichAreShifted) {
  struct Case {
    double west, east;
    bool wrapped;
    std::int32_t halfWidth;  // metres at the equator
  };
  // A raw span of 180 degrees or more is shifted. From -170 to 170 it is 340 degrees, which become
  // 20 across the far meridian, so half is 10 * 111120 = 1111200. The last two cases sit on the
  // limit: 180 wraps, 179 does not and gives 89.5 * 111120 = 9945240.
  for (const Case& k : {Case{-170, 170, true, 1111200}, Case{-10, 10, false, 1111200},
                        Case{-90, 90, true, 10000800}, Case{-89, 90, false, 9945240}}) {
    SCOPED_TRACE(k.west);
    const Built b = build({{"Wide", {{0, k.west}, {0, k.east}}}}, Q::RouteLayout::Plain);
    ASSERT_EQ(b.result, Q::RouteStoreResult::OK);
    EXPECT_EQ(b.image[32 + 47], k.wrapped ? 1 : 0);
    EXPECT_NEAR(static_cast<std::int32_t>(Tessarine::readLe32(b.image.data() + 32 + 34)),
                k.halfWidth, 5);
  }
}

TEST(QuarnelRouteStore, MissingAltitudesTakeTheOneBefore) {
  Route r{"Hill", {{0, 0, 30000}, {0, 0.01, 120}, {0, 0.02, 30000}, {0, 0.03, 130}}};
  const Built b = build({r}, Q::RouteLayout::AltiGraph);
  ASSERT_EQ(b.result, Q::RouteStoreResult::OK);
  const std::uint8_t* p = b.image.data() + Q::RouteStore::pointArea(Q::RouteLayout::AltiGraph);
  // The first point has none before it and takes the 120 that follows; the third takes the 120
  // before it.
  const int altitudes[] = {120, 120, 120, 130};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<std::int16_t>(Tessarine::readLe16(p + 12 * i + 8)), altitudes[i]) << i;
  EXPECT_EQ(Tessarine::readLe16(p + 10), 0);
  EXPECT_EQ(Tessarine::readLe16(p + 12 * 3 + 10), 65535);
}

TEST(QuarnelRouteStore, RouteWithoutPointsAndTheStoredPointCount) {
  // Neither the sort nor the index of "Two" is disturbed by a route that adds no points.
  pt::ptree tree = treeOf({{"Empty", {}}, {"Two", {{1, 1}, {2, 2}}}});
  std::next(tree.begin())->second.put("pointcount", 900);  // the host's count is not stored
  Bytes image(Q::RouteStore::kSize);
  Q::RouteStoreContents contents;
  ASSERT_EQ(Q::buildRouteStore(tree, Q::RouteLayout::Plain, false, image.data(), contents),
            Q::RouteStoreResult::OK);
  const std::uint8_t* two = image.data() + 32;  // "Two" sorts first
  const std::uint8_t* empty = image.data() + 80;
  EXPECT_EQ(Tessarine::readLe16(two + 20), 2);
  EXPECT_EQ(Bytes(empty + 20, empty + 22), Bytes(2, 0));
  EXPECT_EQ(Bytes(empty + 26, empty + 42), Bytes(16, 0));  // centre 0/0, half sizes 0
}

TEST(QuarnelRouteStore, TypesMappedThroughTheWatchsTable) {
  struct Case {
    bool map;
    std::uint8_t start, startSub, end, endSub;
  };
  // The table changes 8 to 7 with sub-type 2, and 26 to 17 with sub-type 0; without mapping the
  // types are stored as they are. The middle point's 3 appears in neither case, as the record
  // takes the first and last point.
  for (const Case& k : {Case{true, 7, 2, 17, 0}, Case{false, 8, 0, 26, 0}}) {
    const Built b = build({{"T", {{0, 0, 30000, 8}, {0, 1, 30000, 3}, {0, 2, 30000, 26}}}},
                          Q::RouteLayout::Plain, k.map);
    EXPECT_EQ(Bytes(b.image.begin() + 32 + 42, b.image.begin() + 32 + 46),
              (Bytes{k.start, k.startSub, k.end, k.endSub}));
  }
}

TEST(QuarnelRouteStore, BadNodesThrow) {
  pt::ptree nameless = treeOf({{"X", {{0, 0}}}});
  nameless.begin()->second.erase("name");
  Bytes image(Q::RouteStore::kSize);
  Q::RouteStoreContents contents;
  EXPECT_THROW(Q::buildRouteStore(nameless, Q::RouteLayout::Plain, false, image.data(), contents),
               pt::ptree_bad_path);
  pt::ptree steep = treeOf({{"X", {{0, 0}}}});
  // 70000 is more than the 65535 that the 16-bit ascent field can hold.
  steep.begin()->second.put("ascent", 70000);
  EXPECT_THROW(Q::buildRouteStore(steep, Q::RouteLayout::AltiGraph, false, image.data(), contents),
               pt::ptree_bad_data);
  pt::ptree oddType = treeOf({{"X", {{0, 0, 30000, 1}}}});
  oddType.begin()->second.get_child("routepoints").begin()->second.put("type", "x");
  EXPECT_THROW(Q::buildRouteStore(oddType, Q::RouteLayout::Plain, false, image.data(), contents),
               DeviceException);
  // A coordinate that is no number reads as 0, as the field tables read it.
  pt::ptree oddLatitude = treeOf({{"X", {{10, 0}, {20, 0}}}});
  oddLatitude.begin()->second.get_child("routepoints").begin()->second.put("latitude", "north");
  ASSERT_EQ(Q::buildRouteStore(oddLatitude, Q::RouteLayout::Plain, false, image.data(), contents),
            Q::RouteStoreResult::OK);
  // With 0 and 20 degrees the centre is 10. Had the bad point been dropped it would be 20, and
  // with its former value 15.
  EXPECT_EQ(static_cast<std::int32_t>(Tessarine::readLe32(image.data() + 32 + 26)),
            e7(20) / 2);
}

}  // namespace
