// What the tests of the CSP dive computer models share: a device over a
// host on no port (everything it decodes comes from a handed-in image); a
// device of the model's class in front of an emulated device answering in
// process, with a data directory of its own, the ids of the requests the
// emulator saw and the checks of a download; and the check of the
// emulator's own model of a class.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "CspConnection.h"
#include "device/NspExtendedDeviceInfo.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/ProgramWide.h"
#include "support/TempDir.h"
#include "tessarine/CspHost.h"

namespace DiveTest {

// The identity record of a device named and numbered as given.
inline NspExtendedDeviceInfo deviceRecord(const char* name, const char* serial) {
  NspExtendedDeviceInfo info;
  std::snprintf(info.name, sizeof info.name, "%s", name);
  std::snprintf(info.serial, sizeof info.serial, "%s", serial);
  return info;
}

// A device of the class with that record, over a host on no port.
template <typename Device>
std::unique_ptr<Device> offlineDevice(const char* name, const char* serial) {
  return std::make_unique<Device>(deviceRecord(name, serial),
                                  std::make_shared<Tessarine::CspHost>());
}

// The dives such a device decodes from the memory image handed in.
template <typename Device>
boost::property_tree::ptree decodeImage(const char* name, const char* serial,
                                        const std::vector<std::uint8_t>& image) {
  const std::unique_ptr<Device> device = offlineDevice<Device>(name, serial);
  EXPECT_EQ(device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size())),
            DeviceResult::OK);
  EXPECT_TRUE(device->loadEeprom());
  boost::property_tree::ptree logs;
  device->ParseLogs(logs);
  return logs;
}

// The one dive among decoded dives (a failure, and an empty tree, when
// there is not exactly one).
inline boost::property_tree::ptree onlyDive(const boost::property_tree::ptree& logs) {
  EXPECT_EQ(logs.count("log"), 1u);
  return logs.count("log") == 1 ? logs.get_child("log") : boost::property_tree::ptree();
}

// The "State" of each gas in a gas list, empty where a gas has none.
inline std::vector<std::string> gasStates(const boost::property_tree::ptree& gases) {
  std::vector<std::string> out;
  for (const auto& [key, gas] : gases) out.push_back(gas.get<std::string>("State", ""));
  return out;
}

template <typename Device>
class CspDeviceTest : public ::testing::Test {
 protected:
  explicit CspDeviceTest(CspEmu::CspDeviceModel model)
      : link(std::move(model)),
        device(std::make_shared<Device>(link.host().shared_from_this(), cache)) {}

  void SetUp() override {
    data = dir.path() / "data";
    std::filesystem::create_directories(data);
    device->setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
  }

  std::vector<std::uint8_t> ids() {
    std::vector<std::uint8_t> out;
    for (const auto& frame : link.emulator().requests()) out.push_back(frame.id);
    return out;
  }

  // How many requests of the message id the emulator saw.
  std::size_t requestsOf(std::uint8_t id) {
    std::size_t n = 0;
    for (const auto& frame : link.emulator().requests()) n += frame.id == id;
    return n;
  }

  // A download stores each of the device's dives once under serial (the
  // first dive's file, when named, among them); the next download reads
  // the device's memory (message id 5) again and stores nothing new.
  void expectDownloadStoresEachDiveOnce(const std::string& serial, std::size_t dives,
                                        const std::string& firstFile = std::string()) {
    Holvine::LogLibrary& library = TestSupport::programWide<Holvine::LogLibrary>();
    library.load(data);
    ASSERT_EQ(device->loadDiveLogs(), DeviceResult::OK);
    EXPECT_EQ(library.getDeviceLogs(serial).count("Log"), dives);
    if (!firstFile.empty()) {
      EXPECT_TRUE(std::filesystem::exists(data / firstFile)) << firstFile;
    }
    const std::size_t reads = requestsOf(5);
    ASSERT_EQ(device->loadDiveLogs(), DeviceResult::OK);
    EXPECT_GT(requestsOf(5), reads);  // the device is read again, not the last image
    EXPECT_EQ(library.getDeviceLogs(serial).count("Log"), dives);
  }

  // Plans with the key set to the text, or removed when the text is null,
  // are refused as invalid before any request goes to the device.
  void expectPlansRefusedBeforeAnyRequest(const boost::property_tree::ptree& plans, const char* key,
                                          const char* value) {
    boost::property_tree::ptree bad = plans;
    if (value) {
      bad.put(key, value);
    } else {
      const std::string path = key;
      const std::size_t dot = path.rfind('.');
      bad.get_child(path.substr(0, dot)).erase(path.substr(dot + 1));
    }
    link.emulator().clearRequests();
    EXPECT_EQ(device->savePlans(bad), DeviceResult::NOT_VALID_DATA)
        << key << " " << (value ? value : "");
    EXPECT_TRUE(ids().empty()) << key;
  }

  // With the memory reads (message id 5) left unanswered, a download fails
  // with its ERROR line, and the device still has stored logs under serial.
  void expectUnreadableMemoryFailsTheDownload(const std::string& serial, std::size_t stored) {
    CspEmu::CspBehaviour silent;
    silent.unansweredIds = {5};
    link.emulator().setBehaviour(silent);
    TestSupport::LogCapture log;
    EXPECT_EQ(device->loadDiveLogs(), DeviceResult::ERROR);
    EXPECT_TRUE(
        log.contains("loadExerciseLogs: failed with exception: failed to read device memory"));
    EXPECT_EQ(TestSupport::programWide<Holvine::LogLibrary>().getDeviceLogs(serial).count("Log"), stored);
  }

  TestSupport::TempDir dir;
  std::filesystem::path data;
  CspEmu::CspInProcess link;
  DeviceInfoCache cache;
  std::shared_ptr<Device> device;
};

// The emulator's own model of the class (what csp-emulator --play serves):
// the device names itself, stores the model's dives under serial, and
// saves back the plans it reads.
template <typename Device>
void expectEmulatedModelServesImageAndPlans(CspEmu::CspDeviceModel model, const std::string& name,
                                            const std::string& serial, std::size_t dives) {
  TestSupport::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directories(data);
  TestSupport::programWide<Holvine::LogLibrary>().load(data);
  CspEmu::CspInProcess link(std::move(model));
  DeviceInfoCache cache;
  Device device(link.host().shared_from_this(), cache);
  device.setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
  ASSERT_TRUE(device.isQueried());
  EXPECT_EQ(device.getName(), name);
  ASSERT_EQ(device.loadDiveLogs(), DeviceResult::OK);
  EXPECT_EQ(TestSupport::programWide<Holvine::LogLibrary>().getDeviceLogs(serial).count("Log"), dives);
  boost::property_tree::ptree plans;
  ASSERT_EQ(device.loadPlans(plans), DeviceResult::OK);
  EXPECT_EQ(device.savePlans(plans), DeviceResult::OK);
}

}  // namespace DiveTest
