// The NSP device base's firmware upload and device files against the
// emulated device: the steps of an upload and the header hook a device
// class may change, and what each file operation answers (the device's
// requests and the host's files are looked at directly).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "NspTestDevice.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tasks/NspFileTasks.h"

namespace fs = std::filesystem;

namespace {

using NspEmu::Bytes;
using NspTest::TestNspDevice;
using TestSupport::readFile;
using TestSupport::writeFile;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// "id.subId/size" of each request the device received.
std::vector<std::string> sent(NspEmu::NspEmulator& emulator) {
  std::vector<std::string> out;
  for (const auto& r : emulator.requests())
    out.push_back(std::to_string(r.id) + "." + std::to_string(r.subId) + "/" +
                  std::to_string(r.data.size()));
  return out;
}

// A device class whose header step fails a number of times first: the
// upload takes its header through the hook, so a class may change it.
class FlakyHeaderDevice : public TestNspDevice {
 public:
  using TestNspDevice::TestNspDevice;
  unsigned failures = 0;
  unsigned headerCalls = 0;

 protected:
  DeviceResult doSendFirmwareHeader(const std::uint8_t* header, std::size_t size) override {
    if (++headerCalls <= failures) return DeviceResult::ERROR_TIMEOUT;
    return TestNspDevice::doSendFirmwareHeader(header, size);
  }
};

std::vector<float> gProgress;
void recordProgress(void*, Task::DeviceTask*, float progress) { gProgress.push_back(progress); }

TEST(NspEndDeviceFirmware, HeaderGoesThroughItsHookUntilItIsTakenThenPiecesAndFinish) {
  const std::vector<std::string> whole = {"14.0/48", "14.1/512", "14.1/88", "14.3/0"};
  const struct {
    const char* name;
    unsigned failures;
    int attempts;
    DeviceResult result;
    std::vector<std::string> sent;
    unsigned headerCalls;
  } cases[] = {
      {"taken at once", 0, 4, DeviceResult::OK, whole, 1},
      {"taken at the last attempt", 3, 4, DeviceResult::OK, whole, 4},
      {"attempts used up", 4, 4, DeviceResult::ERROR_TIMEOUT, {}, 4},
      {"a single attempt", 1, 1, DeviceResult::ERROR_TIMEOUT, {}, 1},
  };
  const Bytes image = pattern(640, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NspEmu::EmulatedConnection connection;
    connection.emulator().update([](NspEmu::DeviceModel& m) { m.updateMode = true; });
    FlakyHeaderDevice device(connection.sharedHost(), true);
    device.failures = c.failures;
    FirmwareUploadOptions options;
    options.headerAttempts = c.attempts;
    options.retryPause = std::chrono::milliseconds(0);
    options.progress = &recordProgress;
    gProgress.clear();

    EXPECT_EQ(device.uploadFirmware(image, options), c.result);
    EXPECT_EQ(device.headerCalls, c.headerCalls);
    EXPECT_EQ(sent(connection.emulator()), c.sent);
    if (c.result != DeviceResult::OK) continue;
    const auto firmware = connection.emulator().state().firmware;
    EXPECT_EQ(firmware.header, Bytes(image.begin(), image.begin() + 40));
    EXPECT_EQ(firmware.image, Bytes(image.begin() + 40, image.end()));
    EXPECT_TRUE(firmware.finished);
    ASSERT_FALSE(gProgress.empty());
    EXPECT_TRUE(std::is_sorted(gProgress.begin(), gProgress.end()));
    EXPECT_FLOAT_EQ(gProgress.back(), 1.0f);
  }
}

TEST(NspEndDeviceFirmware, ImageShorterThanItsHeaderIsRefusedUnsent) {
  NspEmu::EmulatedConnection connection;
  TestNspDevice device(connection.sharedHost(), true);
  for (const std::size_t size : {0u, 1u, 39u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(device.uploadFirmware(pattern(size, 1), FirmwareUploadOptions{}),
              DeviceResult::NOT_VALID_DATA);
  }
  EXPECT_TRUE(connection.emulator().requests().empty());
}

TEST(NspEndDeviceFirmware, UpdateModeIsEnteredByItsSystemRequest) {
  NspEmu::EmulatedConnection connection;
  TestNspDevice device(connection.sharedHost(), true);
  EXPECT_EQ(device.enterFirmwareUpdate(), DeviceResult::OK);
  EXPECT_EQ(sent(connection.emulator()), (std::vector<std::string>{"2.2/0"}));
  EXPECT_TRUE(connection.emulator().state().updateMode);
}

class NspEndDeviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.emulator().update([this](NspEmu::DeviceModel& m) {
      m.fileSystem.files["/A"] = bytes;
      m.fileSystem.files["/EMPTY"] = {};
    });
  }
  bool deviceFileOpen() { return connection.emulator().state().fileSystem.open.has_value(); }

  TestSupport::TempDir dir;
  NspEmu::EmulatedConnection connection;
  TestNspDevice device{connection.sharedHost(), true};
  const Bytes bytes = pattern(1300, 3);
  const std::string tooLong = std::string(Task::NSP::NspPathCommand::kMaxPathLength + 1, 'a');
};

TEST_F(NspEndDeviceFiles, DownloadAnswersWhatBecameOfTheCopy) {
  const struct {
    const char* name;
    std::string devicePath;
    bool localWritable;
    DeviceResult result;
    std::string local;  // the local file afterwards
  } cases[] = {
      {"a whole file", "/A", true, DeviceResult::OK, text(bytes)},
      {"an empty file", "/EMPTY", true, DeviceResult::NOT_DONE, ""},
      {"a local file that cannot be written", "/A", false, DeviceResult::ERROR, ""},
      {"a device path the device cannot carry", tooLong, true, DeviceResult::NOT_VALID_DATA,
       "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connection.emulator().clearRequests();
    const fs::path local = c.localWritable ? dir / "copy.bin" : dir / "no" / "copy.bin";
    if (c.localWritable) writeFile(local, "before");
    TestSupport::LogCapture quiet(LOG_LEVEL_ERROR);
    EXPECT_EQ(device.downloadFile(c.devicePath, local), c.result);
    if (c.localWritable) {
      EXPECT_EQ(readFile(local), c.local);
    }
    EXPECT_FALSE(deviceFileOpen());
    if (c.result == DeviceResult::NOT_VALID_DATA) {
      EXPECT_TRUE(connection.emulator().requests().empty());
    }
  }
  // A device file that is not there: the device's refusal, no local file.
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_NE(device.downloadFile("/NONE", dir / "none.bin"), DeviceResult::OK);
  EXPECT_FALSE(fs::exists(dir / "none.bin"));
}

TEST_F(NspEndDeviceFiles, UploadCopiesTheWholeFileWithoutARestart) {
  const fs::path local = dir / "up.bin";
  writeFile(local, text(bytes));
  EXPECT_EQ(device.uploadFile(local, "/UP"), DeviceResult::OK);
  EXPECT_EQ(connection.emulator().state().fileSystem.files.at("/UP"), bytes);
  EXPECT_EQ(sent(connection.emulator()),
            (std::vector<std::string>{"16.0/8", "16.2/520", "16.2/520", "16.2/284", "16.5/0"}));

  connection.emulator().clearRequests();
  TestSupport::LogCapture quiet(LOG_LEVEL_ERROR);
  EXPECT_EQ(device.uploadFile(dir / "missing", "/X"), DeviceResult::ERROR);
  EXPECT_EQ(device.uploadFile(local, tooLong), DeviceResult::NOT_VALID_DATA);
  EXPECT_TRUE(connection.emulator().requests().empty());

  NspEmu::Behaviour refusing;
  refusing.errorReplies[{16, 2}] = 0x01;
  connection.emulator().setBehaviour(refusing);
  EXPECT_NE(device.uploadFile(local, "/X"), DeviceResult::OK);
  EXPECT_EQ(sent(connection.emulator()),
            (std::vector<std::string>{"16.0/7", "16.2/520", "16.5/0"}));
  EXPECT_FALSE(deviceFileOpen());
}

TEST_F(NspEndDeviceFiles, DeleteRemovesTheFileAndReportsARefusal) {
  EXPECT_EQ(device.deleteFile("/A"), DeviceResult::OK);
  EXPECT_EQ(connection.emulator().state().fileSystem.files.count("/A"), 0u);

  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(device.deleteFile("/A"), DeviceResult::ERROR);
  EXPECT_TRUE(log.contains("Failed to delete file '/A', NspTask result:"));
}

}  // namespace
