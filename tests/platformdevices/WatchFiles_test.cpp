// The emulator's watch files: what the fixture program writes is what the
// emulator reads, and files that do not hold their format are refused.
#include "WatchFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "WatchFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using NspEmu::Bytes;

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WatchFiles, WhatTheFixturesWriteIsWhatTheEmulatorPlays) {
  TestSupport::TempDir dir;
  const auto logs = WatchFixtures::exerciseLogs(2);
  const Bytes pmem = WatchFixtures::pmemImage(logs);
  WatchFixtures::Waypoint home;
  home.name = "Home";
  const Bytes record = WatchFixtures::waypointRecord(home);
  ASSERT_TRUE(WatchFixtures::writeFiles(dir.path(), logs, WatchFixtures::settingsSet(), {record},
                                        pmem, {}));
  NspEmu::DeviceModel model;
  std::string error;
  ASSERT_TRUE(NspEmu::loadWatchFiles(model, dir.path(), &error)) << error;
  EXPECT_TRUE(model.watch.enabled);
  EXPECT_EQ(model.watch.settings, WatchFixtures::settingsSet());
  EXPECT_EQ(model.watch.waypoints, std::vector<Bytes>{record});
  ASSERT_EQ(model.watch.slices.size(), 2u);
  EXPECT_EQ(model.watch.slices[1], logs[1]);
  EXPECT_EQ(model.watch.pmem, pmem);
  // No flash file: an erased 4 MiB flash.
  EXPECT_EQ(model.memories[7], Bytes(0x400000, 0xFF));
}

TEST(WatchFiles, FilesThatBreakTheirFormatAreRefused) {
  struct Case {
    const char* file;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"slices.bin", {1, 0, 0, 0, 1, 0, 0, 0, 9, 9}, "slices.bin"},  // a block longer than the file
      {"slices.bin", {1, 0}, "slices.bin"},                          // a count cut short
      {"waypoints.bin", Bytes(50, 0), "waypoints.bin"},              // not whole records
      {"extflash.bin", Bytes(100, 0xFF), "extflash.bin"},            // not 4 MiB
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    TestSupport::TempDir dir;
    ASSERT_TRUE(WatchFixtures::writeFiles(dir.path(), {}, WatchFixtures::settingsSet(), {}, {}, {}));
    writeBytes(dir.path() / k.file, k.bytes);
    NspEmu::DeviceModel model;
    std::string error;
    EXPECT_FALSE(NspEmu::loadWatchFiles(model, dir.path(), &error));
    EXPECT_NE(error.find(k.reason), std::string::npos) << error;
    EXPECT_FALSE(model.watch.enabled);
  }
  TestSupport::TempDir empty;
  NspEmu::DeviceModel model;
  EXPECT_FALSE(NspEmu::loadWatchFiles(model, empty.path(), nullptr));
}

}  // namespace
