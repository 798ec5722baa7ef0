// The Lumar2, LumarF and Kalder2 downloaded end to end: the csp-emulator
// program playing the model (HOLVINE_PLAYED_MODEL) on a pseudo-terminal
// listed through HOLVINE_SERIAL_PORTS, and a host linked against
// libHolvineWrapper.so with the device catalogue: found, settings read,
// the dives downloaded into the log library once. One program per model,
// as the library is started once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

struct Model {
  const char* played;  // the emulator's name of it
  const char* found;   // "name|family" as the host hears it
  const char* type;    // the device class
};

const Model kModels[] = {
    {"lumar2", "Lumar2|Lumar2", "Lumar2Device"},
    {"lumarf", "LumarF|LumarF", "LumarFDevice"},
    {"kalder2", "Kalder2|Kalder2", "Kalder2Device"},
};

const Model& model() {
  for (const Model& m : kModels)
    if (std::string(m.played) == HOLVINE_PLAYED_MODEL) return m;
  return kModels[0];
}

std::size_t diveFiles(const fs::path& data) { return ThroughLibrary::diveFiles(data, "12340567"); }

// The catalogue, with a row for a model it does not list (the free-diving
// edition), cut from the Lumar2 row and put after it.
void writeCatalogue(const fs::path& to, const Model& m) {
  std::string catalogue = text(fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml");
  const std::string type = std::string("type=\"") + m.type + "\"";
  if (catalogue.find(type) == std::string::npos) {
    const std::size_t start = catalogue.find("<device name=\"Varkel Lumar2\"");
    const std::string close = "\n  </device>";  // the row's own, not a match's
    const std::size_t end = catalogue.find(close, start) + close.size();
    std::string row = catalogue.substr(start, end - start);
    const std::string name = std::string(m.found).substr(0, std::string(m.found).find('|'));
    const std::string lumar2Type = "type=\"Lumar2Device\"", lumar2Name = "<device>Lumar2</device>";
    row.replace(row.find(lumar2Type), lumar2Type.size(), type);
    row.replace(row.find("Varkel Lumar2"), 13, "Varkel " + name);
    row.replace(row.find(lumar2Name), lumar2Name.size(), "<device>" + name + "</device>");
    catalogue.insert(end, "\n  " + row);  // right after the Lumar2 row
  }
  std::ofstream(to) << catalogue;
}

// The suite is named after the model (HOLVINE_SUITE), so each program
// has its own test names.
TEST(HOLVINE_SUITE, FoundReadAndDownloadedOnce) {
  const Model& m = model();
  TempDir dir;
  const fs::path data = dir / "data", config = dir / "config";
  fs::create_directories(config);
  for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / f, config / f);
  writeCatalogue(config / "Devices.xml", m);

  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR, {"--play", m.played});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  ASSERT_TRUE(
      eventually([&] { return gHeard.has(std::string("found ") + m.found + "|12340567"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  const std::string settings = text(data / "settings_dev.xml");
  EXPECT_NE(settings.find("<PersonalInfo>Demo Diver</PersonalInfo>"), std::string::npos);
  EXPECT_NE(settings.find("<Type>Free</Type>"), std::string::npos);

  loadLogs();
  EXPECT_EQ(gHeard.lastProgress(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  const std::string index = text(data / "library.xml");
  loadLogs();  // nothing new
  EXPECT_EQ(gHeard.lastProgress(), 100);
  EXPECT_EQ(diveFiles(data), 4u);
  EXPECT_EQ(text(data / "library.xml"), index);

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
