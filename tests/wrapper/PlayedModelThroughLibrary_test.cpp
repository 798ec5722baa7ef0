// One played dive computer downloaded end to end: the csp-emulator program
// playing the model named by HOLVINE_PLAYED_MODEL ("tesmo2", "tralox") on
// a pseudo-terminal listed through HOLVINE_SERIAL_PORTS, and a host linked
// against libHolvineWrapper.so with the device catalogue: found, settings
// read, dives downloaded into the log library once, the personal text
// written into the emulator's memory, and the emulator pulled in the
// middle of a download. The library keeps one start-up per process, so
// each model has a test program of its own built from this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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

// What each played model shows of itself.
struct Played {
  const char* model;          // --play
  const char* family;         // name and family the host is told
  const char* serial;         // from the model's image
  bool clock;                 // the model's clock is set over CSP
  const char* personalWrite;  // the emulator's line for the personal text write
  // The catalogue row whose half-duplex line discipline (a pause of 700 ms
  // after every request, for the real adapter) the test's copy of the
  // catalogue turns into plain duplex, or null: a pseudo-terminal needs no
  // turn-around, and 32 KiB in 120-byte packets would take minutes.
  const char* halfDuplexRow;
};

const Played kPlayed[] = {
    // EEPROM write at 360 (0x0168) of 40 bytes, the text first.
    {"tesmo2", "Tesmo2", "12340568", true, "write 6: 01 68 28 45 32 45 00", nullptr},
    // Memory write at 350 (0x015e).
    {"tralox", "Tralox", "12340569", false, "write 6: 01 5e 28 45 32 45 00",
     "<device name=\"Varkel Tralox\""},
};

const Played& played() {
  for (const Played& p : kPlayed)
    if (std::strcmp(p.model, HOLVINE_PLAYED_MODEL) == 0) return p;
  std::abort();
}

std::size_t diveFiles(const fs::path& data) {
  return ThroughLibrary::diveFiles(data, played().serial);
}

// The device catalogue, with the played model's row in plain duplex when
// it asks for a half-duplex line.
void copyCatalogue(const fs::path& to, const char* halfDuplexRow) {
  std::string catalogue = text(fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml");
  if (halfDuplexRow) {
    const std::size_t row = catalogue.find(halfDuplexRow);
    ASSERT_NE(row, std::string::npos);
    const std::string from = "<duplex>ACW2</duplex>";
    const std::size_t at = catalogue.find(from, row);
    ASSERT_LT(at, catalogue.find("</device>", row));
    catalogue.replace(at, from.size(), "<duplex>duplex</duplex>");
  }
  std::ofstream(to) << catalogue;
}

TEST(PlayedModelThroughLibrary, FoundReadDownloadedWrittenAndPulled) {
  const Played& model = played();
  TempDir dir;
  const fs::path data = dir / "data", config = dir / "config";
  fs::create_directories(config);
  for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / f, config / f);
  copyCatalogue(config / "Devices.xml", model.halfDuplexRow);

  // Paced like a line of 460,800 baud, so a download takes a while.
  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR,
                                      {"--play", model.model, "--baud", "460800"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  const std::string found =
      std::string("found ") + model.family + "|" + model.family + "|" + model.serial;
  ASSERT_TRUE(eventually([&] { return gHeard.has(found); }, 30s));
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
  EXPECT_NE(index.find(model.serial), std::string::npos);

  loadLogs();  // nothing new
  EXPECT_EQ(gHeard.takeProgress().back(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_EQ(text(data / "library.xml"), index);

  EXPECT_EQ(setDeviceTime(), model.clock);
  if (model.clock) {
    EXPECT_TRUE(emulator.waitForOutput("write 16:", 10s));
  }

  std::ofstream(data / "settings_ui.xml")
      << "<zml><DeviceSettings><PersonalInfo>E2E</PersonalInfo></DeviceSettings></zml>";
  saveSettingsToDevice();
  EXPECT_TRUE(eventually([] { return gHeard.has("done 1 7"); }, 10s));
  EXPECT_TRUE(emulator.waitForOutput(model.personalWrite, 10s));

  // Pulled in the middle of a download: failure, the stored dives stay.
  auto download = std::async(std::launch::async, [] { loadLogs(); });
  ASSERT_TRUE(eventually([] { return gHeard.lastProgress() >= 10; }, 30s));
  emulator.stop();
  ASSERT_EQ(download.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(gHeard.takeProgress().back(), -1);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_TRUE(eventually([&] { return gHeard.has(std::string("lost ") + model.serial); }, 30s));

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
