// What the tests of the CSP dive computer models share: a device of the
// model's class in front of an emulated device answering in process, a
// data directory of its own, the ids of the requests the emulator saw, and
// the check that a download from a device whose memory reads go
// unanswered fails and keeps what was stored.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CspConnection.h"
#include "core/Paths.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace DiveTest {

template <typename Device>
class CspDeviceTest : public ::testing::Test {
 protected:
  explicit CspDeviceTest(CspEmu::CspDeviceModel model)
      : link(std::move(model)),
        device(std::make_shared<Device>(link.host().shared_from_this(), cache)) {}

  void SetUp() override {
    data = dir.path() / "data";
    std::filesystem::create_directories(data);
    Holvine::setDataDirectory(data);
  }

  std::vector<std::uint8_t> ids() {
    std::vector<std::uint8_t> out;
    for (const auto& frame : link.emulator().requests()) out.push_back(frame.id);
    return out;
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
    EXPECT_EQ(Holvine::LogLibrary::appInstance().getDeviceLogs(serial).count("Log"), stored);
  }

  TestSupport::TempDir dir;
  std::filesystem::path data;
  CspEmu::CspInProcess link;
  DeviceInfoCache cache;
  std::shared_ptr<Device> device;
};

}  // namespace DiveTest
