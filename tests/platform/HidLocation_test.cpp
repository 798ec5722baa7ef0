// HID location ids: the encoding of bus and port path, and the lookup
// from a hidraw node through a fixture tree shaped like sysfs.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/HidLocation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(HidLocation, EncodesBusAndPortsAndTellsSocketsApart) {
  EXPECT_EQ(Platform::usbLocationId(1, "2"), 0x01200000u);
  EXPECT_EQ(Platform::usbLocationId(1, "2.3"), 0x01230000u);
  EXPECT_EQ(Platform::usbLocationId(3, "1.15.2.4.5.6"), 0x031F2456u);
  EXPECT_NE(Platform::usbLocationId(1, "2.3"), Platform::usbLocationId(1, "2.4"));
  EXPECT_NE(Platform::usbLocationId(1, "2.3"), Platform::usbLocationId(2, "2.3"));
  // Paths that do not fit the digits are folded, still per socket.
  const auto deep = Platform::usbLocationId(1, "1.2.3.4.5.6.7");
  const auto wide = Platform::usbLocationId(1, "16");
  ASSERT_TRUE(deep && wide);
  EXPECT_NE(*deep, *wide);
  EXPECT_EQ(*wide >> 24, 1u);
  EXPECT_EQ(Platform::usbLocationId(1, "16"), wide) << "stable";
  for (const char* bad : {"", "a", "1..2", "1.", "1234"})
    EXPECT_FALSE(Platform::usbLocationId(1, bad).has_value()) << bad;
}

TEST(HidLocation, FollowsTheHidrawNodeToItsUsbDevice) {
  TestSupport::TempDir dir;
  const fs::path usbDevice = dir.path() / "devices/usb1/1-2/1-2.3";
  const fs::path hid = usbDevice / "1-2.3:1.0/0003:1234:0019.0001";
  fs::create_directories(hid);
  TestSupport::writeFile(dir.path() / "devices/usb1/busnum", "1\n");
  TestSupport::writeFile(dir.path() / "devices/usb1/devpath", "0\n");
  TestSupport::writeFile(usbDevice / "busnum", "1\n");
  TestSupport::writeFile(usbDevice / "devpath", "2.3\n");
  fs::create_directories(dir.path() / "class/hidraw/hidraw4");
  fs::create_directory_symlink(hid, dir.path() / "class/hidraw/hidraw4/device");
  const std::string sysClass = (dir.path() / "class/hidraw").string();

  EXPECT_EQ(Platform::hidLocationId("/dev/hidraw4", sysClass), 0x01230000u);
  EXPECT_FALSE(Platform::hidLocationId("/dev/hidraw5", sysClass).has_value());
  EXPECT_FALSE(Platform::hidLocationId("", sysClass).has_value());

  // A node with no USB device above it (for example Bluetooth HID).
  const fs::path bluetooth = dir.path() / "devices/virtual/bt/0005:1234:0019.0002";
  fs::create_directories(bluetooth);
  fs::create_directories(dir.path() / "class/hidraw/hidraw6");
  fs::create_directory_symlink(bluetooth, dir.path() / "class/hidraw/hidraw6/device");
  EXPECT_FALSE(Platform::hidLocationId("/dev/hidraw6", sysClass).has_value());
}

}  // namespace
