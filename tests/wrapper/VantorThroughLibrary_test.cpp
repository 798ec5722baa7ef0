// A dive computer downloaded end to end: the emulated Vantra (the
// csp-emulator program) on a pseudo-terminal listed through
// HOLVINE_SERIAL_PORTS, and a host linked against libHolvineWrapper.so
// with the device catalogue: found, settings read, dives downloaded into
// the log library, the clock and the settings written into the emulator,
// and the emulator pulled in the middle of a download.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;
using namespace ThroughLibrary;

namespace {

std::size_t diveFiles(const fs::path& data) { return ThroughLibrary::diveFiles(data, "12340567"); }

TEST(VantorThroughLibrary, FoundReadDownloadedWrittenAndPulled) {
  TempDir dir;
  const fs::path data = dir / "data", config = dir / "config";
  fs::create_directories(config);
  for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / f, config / f);
  fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml",
                config / "Devices.xml");

  // Paced like a line of 460,800 baud, so a download takes a while.
  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR, {"--vantra", "--baud", "460800"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  ASSERT_TRUE(eventually([] { return gHeard.has("found Vantra|Vantra|12340567"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  EXPECT_NE(text(data / "settings_dev.xml").find("<PersonalInfo>Demo Diver</PersonalInfo>"),
            std::string::npos);

  loadLogs();
  const std::vector<int> first = gHeard.takeProgress();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(first.back(), 100);
  EXPECT_GT(first.size(), 3u);  // the device's progress in between
  EXPECT_EQ(diveFiles(data), 4u);
  const std::string index = text(data / "library.xml");
  EXPECT_NE(index.find("12340567"), std::string::npos);

  loadLogs();  // nothing new
  EXPECT_EQ(gHeard.takeProgress().back(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_EQ(text(data / "library.xml"), index);

  EXPECT_TRUE(setDeviceTime());
  EXPECT_TRUE(emulator.waitForOutput("write 16:", 10s));

  std::ofstream(data / "settings_ui.xml")
      << "<zml><DeviceSettings><PersonalInfo>E2E</PersonalInfo></DeviceSettings></zml>";
  saveSettingsToDevice();
  EXPECT_TRUE(gHeard.has("done 1 7"));
  // EEPROM write at 360 (0x0168) of 40 bytes, the text first.
  EXPECT_TRUE(emulator.waitForOutput("write 6: 01 68 28 45 32 45 00", 10s));

  // Pulled in the middle of a download: failure, the stored dives stay.
  auto download = std::async(std::launch::async, [] { loadLogs(); });
  ASSERT_TRUE(eventually([] { return gHeard.lastProgress() >= 10; }, 30s));
  emulator.stop();
  ASSERT_EQ(download.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(gHeard.takeProgress().back(), -1);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_TRUE(eventually([] { return gHeard.has("lost 12340567"); }, 30s));

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
