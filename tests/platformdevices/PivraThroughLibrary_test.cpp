// The third-generation watch end to end: the nsp-emulator program playing
// it (--pivra) on a pseudo-terminal listed through HOLVINE_SERIAL_PORTS, a
// real "Pivra" catalogue row moved to a serial port
// (scripts/watch-catalogue.py), and a host linked against
// libHolvineWrapper.so: found with its real serial in the library, its
// settings file written without the user key, a path request of the watch
// answered by the host's request callback while the library goes on
// talking to it, and the new moves stored by loadDevice on the current device
// (the host road: s_holvineWrapper, currentDevice and EndDevice::loadDevice),
// nothing on a second run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "HolvineApi.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "wrapper/HolvineWrapper.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;
using namespace ThroughLibrary;

namespace {

constexpr const char* kMoveFile = "binlog_1234-2015-03-01T10_20_30.bin";

// The host's answer to the watch's own requests, and what it was asked.
struct HostAnswers {
  std::mutex mutex;
  std::condition_variable called;
  std::string request;
  int calls = 0;

  static bool callback(void* context, bool, const std::string& request, std::string& reply) {
    auto* self = static_cast<HostAnswers*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->request = request;
    reply =
        "<zml><DeviceLogBook><Summary><UnsyncedKvLogCount>5</UnsyncedKvLogCount></Summary>"
        "</DeviceLogBook></zml>";
    self->called.notify_all();
    return true;
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return called.wait_for(lock, 60s, [&] { return calls > 0; });
  }
};

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::size_t moveFiles(const fs::path& data) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(data))
    n += entry.path().filename().string().rfind("binlog_", 0) == 0;
  return n;
}

TEST(PivraThroughLibrary, FoundAnsweredAndItsNewMovesStoredOnce) {
  TempDir dir;
  const auto [data, config] = WrapperTest::makeLibraryDirs(dir.path(), "");
  const std::string script = "python3 '" HOLVINE_SOURCE_DIR "/scripts/watch-catalogue.py' '" HOLVINE_SOURCE_DIR
                             "/src/device/catalogue/Devices.xml' '" +
                             (config / "Devices.xml").string() + "' --pivra";
  ASSERT_EQ(std::system(script.c_str()), 0);
  SerialEmu::EmulatorProcess emulator(
      HOLVINE_NSP_EMULATOR,
      {"--pty", "--pivra", "--serial", "1234", "--real-serial", "PV0000000042", "--print-requests"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);

  // Found under its serial, with the real one recorded in the library.
  ASSERT_TRUE(eventually([] { return gHeard.has("found Pivra|Sorvel|1234"); }, 60s))
      << text(data / "host.log");
  // The settings read, into a file without the user's key.
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 60s)) << text(data / "host.log");
  const std::string settings = text(data / "settings_dev.xml");
  EXPECT_NE(settings.find("<System>1</System>"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("k3y-0f-the-d1ver"), std::string::npos) << settings;
  EXPECT_NE(text(data / "library.xml").find("<RealSerial>PV0000000042</RealSerial>"),
            std::string::npos);

  // The host road to the current device.
  ASSERT_NE(s_holvineWrapper, nullptr);
  std::shared_ptr<EndDevice> device = s_holvineWrapper->currentDevice();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->getClassName(), "PivraDevice");
  auto* watch = static_cast<PivraDevice*>(device.get());

  // A path request of the watch reaches the host's callback, its answer
  // the watch, and the library's requests go on after it.
  // The watch speaks after its next reply: the clock set gives it one.
  HostAnswers host;
  watch->setRequestCallback(&HostAnswers::callback, &host);
  ASSERT_TRUE(emulator.tell("request"));
  ASSERT_TRUE(emulator.waitForOutput("queued 1792", 60s));
  EXPECT_TRUE(setDeviceTime());
  ASSERT_TRUE(host.wait());
  EXPECT_NE(host.request.find("DeviceLogBook"), std::string::npos) << host.request;
  ASSERT_TRUE(emulator.waitForOutput("answer 1792 ", 60s));
  EXPECT_TRUE(setDeviceTime());
  EXPECT_FALSE(gHeard.has("lost 1234"));

  // The new move is stored; a second run stores nothing.
  EXPECT_EQ(device->loadDevice(), DeviceResult::OK) << text(data / "host.log");
  EXPECT_EQ(fs::file_size(data / kMoveFile), 500u);
  EXPECT_EQ(moveFiles(data), 1u);
  const std::string index = text(data / "library.xml");
  EXPECT_EQ(countOf(index, "<LogTime>2015-03-01T10:20:30</LogTime>"), 1u) << index;
  EXPECT_EQ(device->loadDevice(), DeviceResult::OK);
  EXPECT_EQ(moveFiles(data), 1u);
  EXPECT_EQ(countOf(text(data / "library.xml"), "<Log>"), 1u);

  watch->setRequestCallback(nullptr, nullptr);
  watch = nullptr;
  device.reset();
  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
