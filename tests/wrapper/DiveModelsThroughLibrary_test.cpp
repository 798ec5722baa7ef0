// Every played CSP dive computer but the Vantra (VantorThroughLibrary has
// its own, longer walk) downloaded end to end: the csp-emulator program
// playing the model on a pseudo-terminal listed through
// HOLVINE_SERIAL_PORTS, paced like a line of 460,800 baud, and a host
// linked against libHolvineWrapper.so with the device catalogue: found
// under its name and family, settings read, dives downloaded into the log
// library once, the clock set where the model has one, the personal text
// written into the emulator's memory, and the emulator pulled in the
// middle of a download (failure reported, the stored dives kept). CTest
// runs each model in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "HostRecorder.h"
#include "ThroughLibrary.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;
using ThroughLibrary::diveFiles;
using ThroughLibrary::gHeard;

namespace {

// How the test's copy of the catalogue differs for a model.
enum class Row {
  asListed,
  // The row's half-duplex line discipline (a pause of 700 ms after every
  // request, for the real adapter) turned into plain duplex: a
  // pseudo-terminal needs no turn-around, and 32 KiB in 120-byte reads
  // would take minutes.
  duplex,
  // No row lists the model: one is cut from the Lumar2 row and put after it.
  fromLumar2,
};

struct Played {
  const char* model;          // --play
  const char* name;           // the name the host is told
  const char* family;         // and the family
  const char* type;           // the device class of its catalogue row
  const char* serial;         // from the model's image
  bool clock;                 // the clock is set over CSP
  const char* personalWrite;  // the emulator's line for the personal text write
  Row row;
};

// EEPROM writes of 40 bytes, the text first: at 360 (0x0168) on the
// upgraded series, at 350 (0x015e) on the 32 KiB models.
const char* const kAt360 = "write 6: 01 68 28 45 32 45 00";
const char* const kAt350 = "write 6: 01 5e 28 45 32 45 00";

const Played kPlayed[] = {
    {"lumar2", "Lumar2", "Lumar2", "Lumar2Device", "12340567", true, kAt360, Row::asListed},
    {"lumarf", "LumarF", "LumarF", "LumarFDevice", "12340567", true, kAt360, Row::fromLumar2},
    {"kalder2", "Kalder2", "Kalder2", "Kalder2Device", "12340567", true, kAt360, Row::asListed},
    {"tesmo2", "Tesmo2", "Tesmo2", "Tesmo2Device", "12340568", true, kAt360, Row::asListed},
    {"tralox", "Tralox", "Tralox", "Tralox", "12340569", false, kAt350, Row::duplex},
    {"lumar", "Lumar", "Lumar", "Lumar", "12340567", false, kAt350, Row::asListed},
    {"tesmo", "Tesmo", "Tesmo", "Tesmo", "12340567", false, kAt350, Row::asListed},
    {"kalder", "Kalder", "Kalder", "Kalder", "12340567", false, kAt350, Row::asListed},
    {"ravik3", "Ravik3", "Ravik3", "Ravik3", "12340567", false, kAt350, Row::duplex},
    {"ravik2", "Ravik2", "Ravik3", "Ravik3", "12340567", false, kAt350, Row::duplex},
};

void PrintTo(const Played& played, std::ostream* os) { *os << played.model; }

// The project's catalogue with the model's row as the test needs it.
std::string catalogueFor(const Played& p) {
  std::string catalogue =
      TestSupport::readFile(TestSupport::sourceDir() / "src/device/catalogue/Devices.xml");
  const std::string type = std::string("type=\"") + p.type + "\"";
  const std::string close = "\n  </device>";  // a row's own, not a match's
  if (p.row == Row::duplex) {
    const std::size_t row = catalogue.find(type);
    const std::string from = "<duplex>ACW2</duplex>";
    const std::size_t at = catalogue.find(from, row);
    EXPECT_LT(at, catalogue.find(close, row)) << p.model;
    if (at < catalogue.find(close, row))
      catalogue.replace(at, from.size(), "<duplex>duplex</duplex>");
  } else if (p.row == Row::fromLumar2) {
    EXPECT_EQ(catalogue.find(type), std::string::npos) << "the catalogue lists " << p.type;
    const std::size_t start = catalogue.find("<device name=\"Varkel Lumar2\"");
    const std::size_t end = catalogue.find(close, start) + close.size();
    std::string row = catalogue.substr(start, end - start);
    const auto swap = [&row](const std::string& from, const std::string& to) {
      row.replace(row.find(from), from.size(), to);
    };
    swap("type=\"Lumar2Device\"", type);
    swap("Varkel Lumar2", std::string("Varkel ") + p.name);
    swap("<device>Lumar2</device>", std::string("<device>") + p.name + "</device>");
    catalogue.insert(end, "\n  " + row);
  }
  return catalogue;
}

class DiveModelsThroughLibrary : public ::testing::TestWithParam<Played> {};

TEST_P(DiveModelsThroughLibrary, FoundReadDownloadedWrittenAndPulled) {
  const Played& model = GetParam();
  gHeard.clear();
  TempDir dir;
  const WrapperTest::LibraryDirs dirs =
      WrapperTest::makeLibraryDirs(dir.path(), catalogueFor(model));
  const fs::path& data = dirs.data;

  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR,
                                      {"--play", model.model, "--baud", "460800"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), dirs.config.c_str(), "host.log", &ThroughLibrary::onFound,
           &ThroughLibrary::onLost, &ThroughLibrary::onProgress, nullptr, &ThroughLibrary::onDone);
  const std::string found =
      std::string("found ") + model.name + "|" + model.family + "|" + model.serial;
  ASSERT_TRUE(eventually([&] { return gHeard.has(found); }, 30s)) << found;
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  EXPECT_NE(TestSupport::readFile(data / "settings_dev.xml")
                .find("<PersonalInfo>Demo Diver</PersonalInfo>"),
            std::string::npos);

  loadLogs();
  const std::vector<int> first = gHeard.takeProgress();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(first.back(), 100);
  EXPECT_EQ(diveFiles(data, model.serial), 4u);
  const std::string index = TestSupport::readFile(data / "library.xml");
  EXPECT_NE(index.find(model.serial), std::string::npos);

  loadLogs();  // nothing new
  EXPECT_EQ(gHeard.takeProgress().back(), 100);
  EXPECT_EQ(diveFiles(data, model.serial), 4u);
  EXPECT_EQ(TestSupport::readFile(data / "library.xml"), index);

  EXPECT_EQ(setDeviceTime(), model.clock);
  if (model.clock) {
    EXPECT_TRUE(emulator.waitForOutput("write 16:", 10s));
  }

  TestSupport::writeFile(
      data / "settings_ui.xml",
      "<zml><DeviceSettings><PersonalInfo>E2E</PersonalInfo></DeviceSettings></zml>");
  saveSettingsToDevice();
  EXPECT_TRUE(eventually([] { return gHeard.has("done 1 7"); }, 10s));
  EXPECT_TRUE(emulator.waitForOutput(model.personalWrite, 10s));

  // Pulled in the middle of a download: failure, the stored dives stay.
  auto download = std::async(std::launch::async, [] { loadLogs(); });
  ASSERT_TRUE(eventually([] { return gHeard.lastProgress() >= 10; }, 30s));
  emulator.stop();
  ASSERT_EQ(download.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(gHeard.takeProgress().back(), -1);
  EXPECT_EQ(diveFiles(data, model.serial), 4u);
  EXPECT_TRUE(eventually([&] { return gHeard.has(std::string("lost ") + model.serial); }, 30s));

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

INSTANTIATE_TEST_SUITE_P(Models, DiveModelsThroughLibrary, ::testing::ValuesIn(kPlayed),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
