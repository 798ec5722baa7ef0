// The Linux serial enumeration on a fixture tree shaped like
// /sys/class/tty, and the explicit list of extra device paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/SerialEnumeration.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using Platform::LinuxSerialPaths;

namespace {

// One tty entry whose device link points into the given subsystem (none:
// no device link, as for virtual and Bluetooth ttys).
void addTty(const fs::path& root, const std::string& name, const std::string& subsystem) {
  const fs::path entry = root / "class/tty" / name;
  fs::create_directories(entry);
  if (subsystem.empty()) return;
  const fs::path device = root / "devices" / (name + "-parent");
  fs::create_directories(device);
  // Several ttys share a subsystem folder; creating one that exists already is no error.
  fs::create_directories(root / "bus" / subsystem);
  // As in sysfs, the last part of the link's target names the subsystem, here for example
  // usb-serial.
  fs::create_symlink(root / "bus" / subsystem, device / "subsystem");
  fs::create_directory_symlink(device, entry / "device");
}

struct Fixture : ::testing::Test {
  TestSupport::TempDir dir;
  LinuxSerialPaths paths;
  void SetUp() override {
    paths.sysClassTty = (dir.path() / "class/tty").string();
    // Only the names under /dev are formed; the adapters listed from the tree need not exist on
    // the machine running the test.
    paths.devDir = "/dev";
    paths.extraVariable = "HOLVINE_TEST_SERIAL_PORTS";
    ::unsetenv("HOLVINE_TEST_SERIAL_PORTS");
    // Added out of order on purpose: sorted as text, ttyUSB10 would come before ttyUSB2.
    addTty(dir.path(), "ttyUSB10", "usb-serial");
    addTty(dir.path(), "ttyUSB2", "usb-serial");
    addTty(dir.path(), "ttyUSB0", "usb-serial");
    addTty(dir.path(), "ttyACM0", "usb");
    addTty(dir.path(), "ttyS0", "serial-base");
    addTty(dir.path(), "rfcomm0", "");
    addTty(dir.path(), "tty1", "");
  }
  // The environment belongs to the process, so a value set by one test would reach the next.
  void TearDown() override { ::unsetenv("HOLVINE_TEST_SERIAL_PORTS"); }
};

TEST_F(Fixture, ListsOnlyUsbSerialAdaptersInNumericOrder) {
  auto lister = Platform::createLinuxSerialDeviceLister(paths);
  EXPECT_EQ(lister->listSerialDevices(),
            (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST_F(Fixture, ExtraPathsAreListedOnlyWhenSetAndPresent) {
  const std::string present = (dir.path() / "pts-3").string();
  // Extra paths must exist to be listed, so this one needs a real file; an empty one will do.
  TestSupport::writeFile(present, "");
  ::setenv("HOLVINE_TEST_SERIAL_PORTS",
           (":" + present + "::/nonexistent/pts/9:/dev/ttyUSB0:" + present).c_str(), 1);
  // The value holds empty parts, a missing path, an adapter the tree already gives and one path
  // twice. Only the present file is new, and it follows the adapters.
  auto lister = Platform::createLinuxSerialDeviceLister(paths);
  EXPECT_EQ(lister->listSerialDevices(),
            (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10", present}))
      << "each path once; a missing one is left out";
}

TEST(SerialEnumeration, MissingTreeAndRealMachine) {
  LinuxSerialPaths paths;
  paths.sysClassTty = "/nonexistent/class/tty";
  paths.extraVariable.clear();
  EXPECT_TRUE(Platform::createLinuxSerialDeviceLister(paths)->listSerialDevices().empty());
  // Reads the real system, where any number of devices is right, so only the form of the entries
  // is checked.
  for (const std::string& path : Platform::createLinuxSerialDeviceLister()->listSerialDevices())
    EXPECT_FALSE(path.empty());
  EXPECT_EQ(Platform::splitPathList("a::b:"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Platform::splitPathList("").empty());
}

}  // namespace
