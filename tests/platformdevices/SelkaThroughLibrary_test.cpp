// The file-system dive computer end to end: the nsp-emulator program
// playing it (--selka) on a pseudo-terminal listed under a link that is
// gone while it restarts, and a host linked against libHolvineWrapper.so
// with a catalogue row of class "Selka" on a serial line: found under its
// display name with its history read and its debug file deleted, its dive
// logs downloaded into the log library (and not read again), and a
// settings save that restarts it and waits for it to come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

const std::string kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Varkel Ixora Tor" type="Selka">
    )" + WrapperTest::kSerialPortRule + R"(
    <host type="NspHost"><match><device>SELKA</device></match></host>
    <protocols><protocol type="SerialFrame"/><protocol type="CRC32Protocol"/>
      <protocol type="NSP"/></protocols>
  </device>
</devices>
)";

std::size_t linesWith(const SerialEmu::EmulatorProcess& emulator, const std::string& text) {
  const auto& lines = emulator.output();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(text) != std::string::npos;
  }));
}

TEST(SelkaThroughLibrary, FoundDownloadedAndRestartedBySaving) {
  TempDir dir;
  const auto [data, config] = WrapperTest::makeLibraryDirs(dir.path(), kCatalogue);
  const fs::path link = dir / "selka-serial";
  SerialEmu::EmulatorProcess emulator(
      HOLVINE_NSP_EMULATOR, {"--pty", "--selka", "--serial", "1234", "--reboots", "1500",
                             "--link", link.string(), "--print-requests"});
  ::setenv("HOLVINE_SERIAL_PORTS", link.c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  ASSERT_TRUE(eventually([] { return gHeard.has("found Ixora Tor|Selka|1234"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  // The history query and the debug file's deletion.
  ASSERT_TRUE(emulator.waitForOutput("request 16.4 0:/FTDEBUG.TXT", 10s));
  EXPECT_GE(linesWith(emulator, "request 18.0"), 1u);
  const std::string settings = text(data / "settings_dev.xml");
  EXPECT_NE(settings.find("<Dives>42</Dives>"), std::string::npos) << settings;
  EXPECT_NE(settings.find("<Depth>3</Depth>"), std::string::npos);

  gHeard.takeProgress();
  loadLogs();
  // The dive directory: "FILECNT.DAT", a sub-directory and two logs.
  EXPECT_EQ(gHeard.takeProgress(), (std::vector<int>{0, 75, 100}));
  EXPECT_TRUE(fs::exists(data / "dive-1234-DIVE0007-2015-03-01T10_20_30.zml"));
  EXPECT_TRUE(fs::exists(data / "dive-1234-DIVE0008-2015-03-02T11_00_00.zml"));
  EXPECT_TRUE(fs::exists(data / "event-1234-EVT0007-2015-02-01T08_00_00.zml"));
  const std::string index = text(data / "library.xml");
  EXPECT_NE(index.find("<DeviceFilename>DIVE0007.LOG</DeviceFilename>"), std::string::npos);
  EXPECT_NE(index.find("<LogType>dive</LogType>"), std::string::npos);
  EXPECT_NE(index.find("<LogType>event</LogType>"), std::string::npos);

  // A second run lists the directories and reads no file.
  ASSERT_TRUE(emulator.waitForOutput("request 16.8 0:/dives", 10s));
  const std::size_t opened = linesWith(emulator, "request 16.0 ");
  loadLogs();
  EXPECT_EQ(gHeard.takeProgress().back(), 100);
  EXPECT_EQ(text(data / "library.xml"), index);
  EXPECT_TRUE(setDeviceTime());  // a request after the download's last one
  ASSERT_TRUE(emulator.waitForOutput("request 3.", 10s));
  EXPECT_EQ(linesWith(emulator, "request 16.0 "), opened);

  // A settings save: written, the computer restarts, comes back, and the
  // host hears success.
  std::ofstream(data / "settings_ui.xml")
      << "<zml><DeviceSettings><General><Depth>5</Depth></General></DeviceSettings></zml>";
  saveSettingsToDevice();
  EXPECT_TRUE(gHeard.has("done 1 7"));
  // In this order: the save, the reset, the identification after the
  // restart, and the clock set on the computer that came back.
  EXPECT_TRUE(emulator.waitForOutput("request 17.1", 10s));
  EXPECT_TRUE(emulator.waitForOutput("request 2.0", 10s));
  EXPECT_TRUE(emulator.waitForOutput("request 0.", 10s));
  EXPECT_TRUE(emulator.waitForOutput("request 3.", 10s));
  EXPECT_EQ(gHeard.count("lost 1234"), 0u);

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
