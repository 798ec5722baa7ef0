// Every operation of the NSP device base that talks to the device holds
// the device's operation lock while its task runs: another thread (the
// device manager's alive probe) cannot take it meanwhile, and can once
// the operation has returned. The device stays silent and the operation
// is ended by its port going away, so no wait is timed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "EmulatedConnection.h"
#include "NspTestDevice.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using NspTest::TestNspDevice;
namespace bg = boost::gregorian;
namespace bpt = boost::posix_time;

struct Operation {
  const char* name;
  std::function<void(NspEndDevice&)> run;
};

std::vector<Operation> operations() {
  static std::uint8_t buffer[64];
  static const TestSupport::TempDir dir;
  static const std::filesystem::path local = [] {
    TestSupport::writeFile(dir / "local.bin", "abc");
    return dir / "local.bin";
  }();
  return {
      {"queryDevice", [](NspEndDevice& d) { d.queryDevice(); }},
      {"createMatchTree",
       [](NspEndDevice& d) {
         boost::property_tree::ptree tree;
         d.createMatchTree(tree);
       }},
      {"isAlive", [](NspEndDevice& d) { d.isAlive(); }},
      {"getDate",
       [](NspEndDevice& d) {
         bg::date date;
         d.getDate(date);
       }},
      {"setDate", [](NspEndDevice& d) { d.setDate(bg::date(2020, 2, 2)); }},
      {"getTime",
       [](NspEndDevice& d) {
         bpt::time_duration time;
         d.getTime(time);
       }},
      {"setTime", [](NspEndDevice& d) { d.setTime(bpt::time_duration(1, 2, 3)); }},
      {"setDateAndTime",
       [](NspEndDevice& d) {
         d.setDateAndTime(bg::date(2020, 2, 2), bpt::time_duration(1, 2, 3));
       }},
      {"login", [](NspEndDevice& d) { d.login(NspEndDevice::LoginCode{}); }},
      {"logout", [](NspEndDevice& d) { d.logout(); }},
      {"readRam", [](NspEndDevice& d) { d.readRam(0, buffer, sizeof buffer); }},
      {"readFlash", [](NspEndDevice& d) { d.readFlash(0, buffer, sizeof buffer); }},
      {"readExtFlash", [](NspEndDevice& d) { d.readExtFlash(0, buffer, sizeof buffer); }},
      {"readEeprom", [](NspEndDevice& d) { d.readEeprom(0, buffer, sizeof buffer); }},
      {"writeEeprom", [](NspEndDevice& d) { d.writeEeprom(0, buffer, sizeof buffer); }},
      {"writeExtFlash", [](NspEndDevice& d) { d.writeExtFlash(0, buffer, sizeof buffer); }},
      {"eraseExtFlash", [](NspEndDevice& d) { d.eraseExtFlash(0, 64); }},
      {"getBatteryLevel", [](NspEndDevice& d) { d.getBatteryLevel(); }},
      {"captureDisplay", [](NspEndDevice& d) { d.captureDisplay(); }},
      {"releaseDisplay", [](NspEndDevice& d) { d.releaseDisplay(); }},
      {"setDisplay", [](NspEndDevice& d) { d.setDisplay(0, 0, 8, 8, buffer); }},
      {"reverseDisplay", [](NspEndDevice& d) { d.reverseDisplay(); }},
      {"restart", [](NspEndDevice& d) { d.restart(); }},
      {"enterFirmwareUpdate", [](NspEndDevice& d) { d.enterFirmwareUpdate(); }},
      {"uploadFirmware",
       [](NspEndDevice& d) {
         d.uploadFirmware(std::vector<std::uint8_t>(100), FirmwareUploadOptions{1});
       }},
      {"downloadFile", [](NspEndDevice& d) { d.downloadFile("/A", local); }},
      {"uploadFile", [](NspEndDevice& d) { d.uploadFile(local, "/A"); }},
      {"deleteFile", [](NspEndDevice& d) { d.deleteFile("/A"); }},
  };
}

TEST(NspEndDeviceLock, EveryDeviceOperationHoldsTheOperationLock) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    NspEmu::EmulatedConnection c;
    NspEmu::Behaviour silent;
    silent.silent = true;
    c.emulator().setBehaviour(silent);
    TestNspDevice device(c.sharedHost(), true);

    auto running = std::async(std::launch::async, [&] { operation.run(device); });
    ASSERT_TRUE(c.emulator().waitForRequests(1, 30s));
    EXPECT_FALSE(device.tryLockOperations().owns_lock());

    c.closeHostPort();
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    running.get();
    EXPECT_TRUE(device.tryLockOperations().owns_lock());
  }
}

}  // namespace
