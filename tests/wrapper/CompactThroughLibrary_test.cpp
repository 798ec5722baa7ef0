// The 32 KiB dive computers downloaded end to end: each emulated model
// (the csp-emulator program, --play) on a pseudo-terminal listed through
// HOLVINE_SERIAL_PORTS, and a host linked against libHolvineWrapper.so
// with the device catalogue: found under its name and family, settings
// read, dives downloaded into the log library once, the personal text
// written into the emulator's memory at 350.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;

namespace {

struct Heard {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<int> progress;
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
    progress.clear();
  }
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  std::vector<int> takeProgress() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(progress, {});
  }
};
Heard gHeard;

void onFound(const char* name, const char* family, const char* serial, const char*, const char*) {
  gHeard.add(std::string("found ") + name + "|" + family + "|" + serial);
}
void onLost(const char* serial) { gHeard.add(std::string("lost ") + serial); }
void onProgress(int p) {
  std::lock_guard<std::mutex> lock(gHeard.mutex);
  gHeard.progress.push_back(p);
}
void onDone(bool ok, int op) {
  gHeard.add("done " + std::to_string(ok) + " " + std::to_string(op));
}

std::size_t diveFiles(const fs::path& data) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    n += name.rfind("log-12340567-", 0) == 0 && entry.path().extension() == ".xml";
  }
  return n;
}

std::string text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Played {
  const char* model;  // --play
  const char* found;  // name|family as the host hears them
};

class CompactThroughLibrary : public ::testing::TestWithParam<Played> {};

TEST_P(CompactThroughLibrary, FoundReadDownloadedAndWritten) {
  const Played& played = GetParam();
  gHeard.clear();
  TempDir dir;
  const fs::path data = dir / "data", config = dir / "config";
  fs::create_directories(config);
  for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / f, config / f);
  // The catalogue, with the console row's line in plain duplex: its
  // half-duplex turnaround (700 ms after every request) would make each
  // download of the 32 KiB memory in 120-byte reads last over 3 minutes.
  std::string catalogue = text(fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml");
  const std::size_t row = catalogue.find("type=\"Ravik3\"");
  ASSERT_NE(row, std::string::npos);
  const std::size_t duplex = catalogue.find("<duplex>ACW2</duplex>", row);
  ASSERT_NE(duplex, std::string::npos);
  catalogue.replace(duplex, std::strlen("<duplex>ACW2</duplex>"), "<duplex>duplex</duplex>");
  std::ofstream(config / "Devices.xml") << catalogue;

  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR, {"--play", played.model});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  const std::string found = std::string("found ") + played.found + "|12340567";
  EXPECT_TRUE(eventually([&] { return gHeard.has(found); }, 30s)) << found;
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  EXPECT_NE(text(data / "settings_dev.xml").find("<PersonalInfo>Demo Diver</PersonalInfo>"),
            std::string::npos);

  loadLogs();
  const std::vector<int> first = gHeard.takeProgress();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_FALSE(fs::exists(data / "dumpee.bin"));
  const std::string index = text(data / "library.xml");
  EXPECT_NE(index.find("12340567"), std::string::npos);

  loadLogs();  // nothing new
  EXPECT_EQ(gHeard.takeProgress().back(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_EQ(text(data / "library.xml"), index);

  std::ofstream(data / "settings_ui.xml")
      << "<zml><DeviceSettings><PersonalInfo>E2E</PersonalInfo></DeviceSettings></zml>";
  saveSettingsToDevice();
  EXPECT_TRUE(gHeard.has("done 1 7"));
  // EEPROM write at 350 (0x015e) of 40 bytes, the text first.
  EXPECT_TRUE(emulator.waitForOutput("write 6: 01 5e 28 45 32 45 00", 10s));

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

INSTANTIATE_TEST_SUITE_P(Models, CompactThroughLibrary,
                         ::testing::Values(Played{"lumar", "Lumar|Lumar"},
                                           Played{"tesmo", "Tesmo|Tesmo"},
                                           Played{"kalder", "Kalder|Kalder"},
                                           Played{"ravik3", "Ravik3|Ravik3"},
                                           Played{"ravik2", "Ravik2|Ravik3"}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
