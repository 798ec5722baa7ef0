// The emulated first GPS watch's firmware generations: the settings set
// size by name and version, the 1.0 waypoint record, and what the play
// does to a watch's images.
#include "LegacyWatchFirmware.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using NspEmu::Bytes;

TEST(LegacyWatchFirmware, SettingsSetSizeByNameAndVersion) {
  struct Case {
    const char* name;
    NspEmu::Version software;
    std::size_t size;
  };
  const Case cases[] = {
      {"Quarnel", {1, 0, 7}, 69},   {"Quarnel", {1, 5, 9}, 69},  {"Quarnel", {1, 6, 0}, 70},
      {"Quarnel", {1, 8, 3}, 70},   {"Quarnel", {1, 9, 0}, 132}, {"Quarnel", {2, 3, 1}, 132},
      {"Quarnel", {2, 5, 9}, 132},  {"Quarnel", {2, 6, 0}, 188}, {"Navpuck", {2, 3, 0}, 70},
      {"Plenn", {1, 6, 20}, 0},
  };
  for (const auto& c : cases) {
    NspEmu::Identity identity;
    identity.name = c.name;
    identity.software = c.software;
    EXPECT_EQ(NspEmu::watchSettingsSize(identity), c.size)
        << c.name << ' ' << int(c.software.major) << '.' << int(c.software.minor);
  }
}

TEST(LegacyWatchFirmware, WaypointFieldsMoveToThe34ByteRecord) {
  Bytes current(51);
  std::iota(current.begin(), current.end(), std::uint8_t{0});
  const Bytes legacy = NspEmu::legacyWaypointRecord(current);
  ASSERT_EQ(legacy.size(), 34u);
  const Bytes expected = {33, 34, 35, 36, 37, 38,                              // time, year
                          0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  // name
                          39, 40, 41, 42, 43, 44, 45, 46,                      // coordinates
                          47, 48, 49, 50};                                     // type .. flags
  EXPECT_EQ(legacy, expected);
}

TEST(LegacyWatchFirmware, PlaySizesTheImagesOfTheGeneration) {
  struct Case {
    const char* name;
    NspEmu::Version software;
    std::size_t settings, waypoint;
  };
  const Case cases[] = {{"Quarnel", {1, 0, 2}, 69, 34},
                        {"Quarnel", {1, 7, 0}, 70, 51},
                        {"Navpuck", {1, 0, 0}, 70, 0},
                        {"Plenn", {1, 6, 20}, 188, 51}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NspEmu::DeviceModel model;
    model.identity.name = c.name;
    model.identity.software = c.software;
    model.watch.enabled = true;
    model.watch.settings = Bytes(188, 5);
    model.watch.waypoints = {Bytes(51, 1)};
    NspEmu::playWatchFirmware(model);
    EXPECT_EQ(model.watch.settings.size(), c.settings);
    if (c.waypoint == 0) {
      EXPECT_TRUE(model.watch.waypoints.empty());
    } else {
      ASSERT_EQ(model.watch.waypoints.size(), 1u);
      EXPECT_EQ(model.watch.waypoints[0].size(), c.waypoint);
    }
    EXPECT_EQ(model.watch.fixedSettingsSize, std::string(c.name) != "Plenn");
  }
}

}  // namespace
