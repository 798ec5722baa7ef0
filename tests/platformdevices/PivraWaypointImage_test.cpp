// The third-generation watch's binary waypoint image: its header and CRC
// (checked against a CRC computed here bit by bit from its definition),
// the record fields in both forms, the watch's order, the bound on the
// records that fit and names cut on character boundaries.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/pivra/PivraWaypointImage.h"
#include "support/LogCapture.h"

namespace {

namespace pt = boost::property_tree;
namespace W = Pivra::WaypointImage;
using Pivra::Waypoint;

// Trees given to the library hold latitude and longitude in radians, so the tests write degrees
// and multiply by this.
constexpr double kRadian = 3.14159265358979323846 / 180.0;
// A model that stores altitudes (54-byte records) and one that does not.
const std::string kAltitudeModel = "Fendra";
const std::string kPlainModel = "Pivra";

// CRC-16 with polynomial 0x1021, start 0xFFFF, no reflection, no final
// XOR, one bit at a time.
std::uint16_t crc16(const std::uint8_t* bytes, std::size_t n) {
  // The register starts full of ones, so a run over no bytes returns 0xFFFF; the test of an image
  // without records expects that value.
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    // Each byte enters at the high end because the register shifts left and its top bit decides
    // whether the polynomial is applied.
    crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

std::uint16_t le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
// The top byte is made unsigned before the shift, since a promoted int shifted by 24 could run
// into the sign bit. The cast turns western longitudes back into negative numbers: -24.25 degrees
// is stored as about -242500000, in units of 1e-7 degree.
std::int32_t le32(const std::uint8_t* at) {
  return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                   static_cast<std::uint32_t>(at[3]) << 24);
}
std::string text(const std::uint8_t* at) {
  return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), 16));
}

// Builds one waypoint node as the conversion reads it. For a point outside any route the route
// keys are left out altogether and not put in empty.
pt::ptree poi(const std::string& name, const std::string& route = "", int index = 0,
              const std::string& timestamp = "2015-03-01T10:20:30") {
  pt::ptree node;
  node.put("name", name);
  node.put("latitude", 60.5 * kRadian);
  node.put("longitude", -24.25 * kRadian);
  node.put("timestamp", timestamp);
  node.put("type", 3);
  if (!route.empty()) {
    node.put("routename", route);
    node.put("routeindex", index);
  }
  return node;
}

// An image as the conversion returns it, with the buffer owned here. record() takes its stride
// from byte 0 of the image, the record size, so one helper serves both forms: record 1 starts 54
// or 52 bytes after record 0. It must not be called before bytes is set.
struct Image {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;
  std::uint32_t other = 0;
  bool complete = false;
  const std::uint8_t* record(std::uint32_t i) const {
    return bytes.get() + W::kHeaderSize + i * bytes[0];
  }
};

Image build(const pt::ptree& tree, const std::string& model = kAltitudeModel,
            const std::string& version = "2.0.0") {
  Image image;
  // The conversion takes the other length before the image size. Both are 32-bit references, so a
  // swap would compile and only the size checks would notice.
  image.complete = PivraDevice::waypointsTreeToBinArray(tree, image.bytes, image.other, image.size,
                                                        model, version);
  return image;
}

TEST(PivraWaypointImage, ThreePoisWithAltitudes) {
  pt::ptree tree;
  for (const char* name : {"One", "Two", "Three"}) {
    pt::ptree node = poi(name);
    node.put("altitude", 120);
    tree.push_back({"waypoint", node});
  }
  const Image image = build(tree);
  ASSERT_TRUE(image.complete);
  EXPECT_EQ(image.size, 16384u);
  EXPECT_EQ(image.other, 20480u);
  const std::uint8_t* b = image.bytes.get();
  EXPECT_EQ(b[0], 0x36);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b[2], 0x03);
  EXPECT_EQ(b[3], 0x00);
  // The CRC covers the records alone, 3 times 54 = 162 bytes behind the 32-byte header. Header
  // bytes 6 to 31 and everything from byte 194 on must be 0xFF filling.
  EXPECT_EQ(le16(b + 4), crc16(b + 32, 162));
  for (std::uint32_t i = 6; i < 32; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  for (std::uint32_t i = 32 + 162; i < 16384; ++i) ASSERT_EQ(b[i], 0xFF) << i;
}

TEST(PivraWaypointImage, NoPoisGiveCrcFFFF) {
  for (const std::string& model : {kAltitudeModel, kPlainModel}) {
    SCOPED_TRACE(model);
    pt::ptree tree;
    tree.put("empty", "");  // a child without children makes no record
    const Image image = build(tree, model);
    const std::uint8_t* b = image.bytes.get();
    EXPECT_EQ(b[0], model == kAltitudeModel ? 54 : 52);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(le16(b + 2), 0u);
    EXPECT_EQ(b[4], 0xFF);
    EXPECT_EQ(b[5], 0xFF);
    EXPECT_EQ(image.size, 16384u);
  }
}

TEST(PivraWaypointImage, RecordFieldsInBothForms) {
  pt::ptree node = poi("Cabin7", "Trail", 4, "2015-03-01T10:20:30");
  node.put("altitude", -12);
  pt::ptree tree;
  tree.push_back({"waypoint", node});
  for (const std::string& model : {kAltitudeModel, kPlainModel}) {
    SCOPED_TRACE(model);
    const Image image = build(tree, model);
    const std::uint8_t* r = image.record(0);
    // The altitude is a 16-bit number between the longitude and the name, so the form that has it
    // moves the later fields by two bytes. The offsets below are those of the 52-byte form plus
    // this shift.
    const std::size_t shift = model == kAltitudeModel ? 2 : 0;
    // Read in single precision: within a few hundred-thousandths of a degree.
    EXPECT_NEAR(le32(r), 605000000, 100);
    EXPECT_NEAR(le32(r + 4), -242500000, 100);
    if (shift) {
      EXPECT_EQ(static_cast<std::int16_t>(le16(r + 8)), -12);
    }
    EXPECT_EQ(text(r + 8 + shift), "Cabin7");
    EXPECT_EQ(text(r + 24 + shift), "Trail");
    EXPECT_EQ(le16(r + 40 + shift), 2015);
    // In stored order: month, day, hour, minute, second and the route index.
    const std::uint8_t expected[] = {3, 1, 10, 20, 30, 4};
    EXPECT_EQ(std::memcmp(r + 42 + shift, expected, sizeof expected), 0);
    EXPECT_EQ(r[50 + shift], 7);  // type index from the name's digits
    EXPECT_EQ(r[51 + shift], 0);
    if (model == kAltitudeModel) {  // no type table: the host's type, subtype 0
      EXPECT_EQ(r[48 + shift], 3);
      EXPECT_EQ(r[49 + shift], 0);
    }
    EXPECT_EQ(le16(image.bytes.get() + 4), crc16(image.record(0), image.bytes[0]));
  }
}

TEST(PivraWaypointImage, MissingAltitudeIsUnknown) {
  pt::ptree tree;
  tree.push_back({"waypoint", poi("A")});
  const Image image = build(tree);
  EXPECT_EQ(le16(image.record(0) + 8), 30000);
}

TEST(PivraWaypointImage, WatchOrder) {
  struct Case {
    const char* what;
    pt::ptree first, second;  // given second first; expected in this order
  };
  const Case cases[] = {
      {"name descending on one route and index", poi("B", "R", 1), poi("A", "R", 1)},
      {"route name ascending, none first", poi("Z"), poi("A", "R", 1)},
      {"route index ascending", poi("A", "R", 1), poi("B", "R", 2)},
      {"date ascending for equal names", poi("A", "R", 1, "2014-01-01T00:00:00"),
       poi("A", "R", 1, "2015-01-01T00:00:00")},
      {"minute ascending", poi("A", "", 0, "2015-01-01T10:00:59"),
       poi("A", "", 0, "2015-01-01T10:01:00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pt::ptree tree;
    tree.push_back({"waypoint", c.second});
    tree.push_back({"waypoint", c.first});
    const Image image = build(tree);
    // The name tells the records apart only where the two differ. In the date and minute cases
    // both are called A, and there the comparison of the rebuilt records below is what shows the
    // order.
    EXPECT_EQ(text(image.record(0) + 10), c.first.get<std::string>("name"));
    Waypoint a, b;
    // A Waypoint is filled in the 52-byte form, so the 54-byte record is copied in two pieces
    // around its altitude: 8 bytes of position, then the 44 bytes from offset 10 on.
    std::memcpy(a.bytes.data(), image.record(0), 8);
    std::memcpy(a.bytes.data() + 8, image.record(0) + 10, 44);
    std::memcpy(b.bytes.data(), image.record(1), 8);
    std::memcpy(b.bytes.data() + 8, image.record(1) + 10, 44);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // The altitudes 1 and 0 run against the expected order, so the waypoint must decide and not
    // the altitude.
    EXPECT_TRUE(Pivra::compareWaypointAltitudePairs({a, 1}, {b, 0}));
  }
  // Seconds do not take part.
  Waypoint a, b;
  a.bytes[Waypoint::kSecond] = 1;
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
}

TEST(PivraWaypointImage, RecordsStopBeforeTheImageEnds) {
  struct Case {
    std::string model;
    std::uint32_t recordSize, room;
  };
  // Room is what fits behind the 32-byte header in 16384 bytes: 16352 / 52 gives 314 and 16352 /
  // 54 gives 302, remainders dropped. Each form is tried exactly full, one over and far over.
  for (const Case& c : {Case{kPlainModel, 52, 314}, Case{kAltitudeModel, 54, 302}}) {
    SCOPED_TRACE(c.model);
    for (const std::uint32_t given : {c.room, c.room + 1, c.room + 40}) {
      SCOPED_TRACE(given);
      pt::ptree tree;
      for (std::uint32_t i = 0; i < given; ++i) tree.push_back({"waypoint", poi("P" + std::to_string(i))});
      TestSupport::LogCapture log;
      const Image image = build(tree, c.model);
      const std::uint32_t written = std::min(given, c.room);
      EXPECT_EQ(image.complete, given <= c.room);
      // Count and CRC follow the records written, not those given: with 315 points in the 52-byte
      // form the count is 314, the return value is false and a line is logged.
      EXPECT_EQ(le16(image.bytes.get() + 2), written);
      EXPECT_EQ(le16(image.bytes.get() + 4), crc16(image.bytes.get() + 32, c.recordSize * written));
      EXPECT_EQ(log.contains("no room for more than"), given > c.room);
      EXPECT_LE(32 + c.recordSize * written, 16384u);
    }
  }
}

TEST(PivraWaypointImage, NamesCutToFifteenBytes) {
  struct Case {
    std::string version;  // Pivra before 1.4 takes ISO 8859-1
    std::string name;
    std::string stored;
  };
  const std::string fourteen = "ABCDEFGHIJKLMN";
  // The field keeps 15 bytes and a zero. Fourteen letters and a two-byte character make 16 bytes,
  // so UTF-8 watches get the letters alone; converted to ISO 8859-1 first, the character is one
  // byte and fits as the fifteenth.
  const Case cases[] = {
      {"2.0.0", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
      // A two-byte character across byte 15 is left out whole on UTF-8 watches.
      {"2.0.0", fourteen + "\xC3\xA4" + "X", fourteen},
      {"2.0.0", fourteen + "A\xC3\xA4", fourteen + "A"},
      // On ISO 8859-1 watches the same name is converted first.
      {"1.0.0", fourteen + "\xC3\xA4" + "X", fourteen + "\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.name);
    pt::ptree tree;
    tree.push_back({"waypoint", poi(c.name, c.name, 1)});
    const Image image = build(tree, kPlainModel, c.version);
    EXPECT_EQ(text(image.record(0) + 8), c.stored);
    EXPECT_EQ(text(image.record(0) + 24), c.stored);
    EXPECT_EQ(image.record(0)[8 + 15], 0);
  }
}

}  // namespace
