// The file-system dive computer end to end: the nsp-emulator program
// playing it (--selka) on a pseudo-terminal listed under a link that is
// gone while it restarts, and a host linked against libHolvineWrapper.so
// with a catalogue row of class "Selka" on a serial line: found under its
// display name with its history read and its debug file deleted, its dive
// logs downloaded into the log library (and not read again), and a
// settings save that restarts it and waits for it to come back. Then the
// edges of the download as the host sees them: a name the library holds in
// another letter case, a file without ".", a log time with milliseconds,
// missing event and "rnd" directories, and a FAT image of the same files
// (read with setImageFile by selka-image-download, which no export
// reaches) giving the same library as the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FatFixtures.h"

#include "HolvineApi.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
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
  gHeard.clear();
}

// --- The download's edges ---------------------------------------------------

// The index entries of the device 1234 in library.xml, each as its
// children.
using Entry = std::map<std::string, std::string>;
std::vector<Entry> indexEntries(const fs::path& data) {
  pt::ptree index;
  std::istringstream in(text(data / "library.xml"));
  pt::read_xml(in, index);
  std::vector<Entry> entries;
  for (const auto& [key, device] : index.get_child("Devices")) {
    if (device.get<std::string>("Serial", "") != "1234") continue;
    const auto logs = device.get_child_optional("Logs");
    if (!logs) continue;
    for (const auto& [name, log] : *logs) {
      if (name != "Log") continue;
      Entry entry;
      for (const auto& [k, v] : log) entry[k] = v.data();
      entries.push_back(entry);
    }
  }
  return entries;
}

// The stored files' names in data, of the serial 1234.
std::set<std::string> storedLogs(const fs::path& data) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".zml" && name.find("-1234-") != std::string::npos)
      names.insert(name);
  }
  return names;
}

// The host of one test: the emulator with the test's further options on a
// pseudo-terminal, the library started on it, the dive computer found and
// its settings read; stopped, and started again on the same data.
class SelkaDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dirs = WrapperTest::makeLibraryDirs(dir.path(), kCatalogue);
    data = dirs.data;
    config = dirs.config;
  }
  void start(const std::vector<std::string>& options) {
    const fs::path link = dir / "selka-serial";
    std::vector<std::string> arguments = {"--pty", "--selka", "--serial", "1234",
                                          "--link", link.string(), "--print-requests"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    emulator.emplace(HOLVINE_NSP_EMULATOR, arguments);
    // Nothing an earlier host of this program heard may answer the waits.
    gHeard.clear();
    ::setenv("HOLVINE_SERIAL_PORTS", link.c_str(), 1);
    init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
             &onDone);
    started = true;
    ASSERT_TRUE(eventually([] { return gHeard.has("found Ixora Tor|Selka|1234"); }, 30s));
    ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
    gHeard.takeProgress();
  }
  // The host log, complete once the library is stopped.
  std::string hostLog() {
    stop();
    return text(data / "host.log");
  }
  // The library stopped, then the emulator; what the host heard forgotten.
  void stop() {
    if (!started) return;
    started = false;
    deinit();
    ::unsetenv("HOLVINE_SERIAL_PORTS");
    emulator.reset();
    gHeard.clear();
  }
  void TearDown() override { stop(); }
  // Every request sent so far is in the emulator's output once the
  // request of a file download that nothing else asks for is.
  void readAllRequests() {
    EXPECT_FALSE(downloadFile("0:/NOFILE.TXT", (dir / "nofile").c_str()));
    ASSERT_TRUE(emulator->waitForOutput("request 16.0 0:/NOFILE.TXT", 10s));
  }
  // Whether the emulator printed the line as it stands.
  bool requested(const std::string& line) const {
    const auto& lines = emulator->output();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempDir dir;
  fs::path data, config;
  std::optional<SerialEmu::EmulatorProcess> emulator;
  bool started = false;
};

TEST_F(SelkaDownload, ANameTheLibraryHoldsInAnotherCaseIsNotRead) {
  start({});
  loadLogs();
  ASSERT_EQ(gHeard.lastProgress(), 100);
  const std::set<std::string> first = storedLogs(data);
  ASSERT_EQ(first.size(), 4u);
  stop();

  // The same computer listing its files in lower case letters, and a new
  // dive: only the new one is read.
  start({"--selka-lower-case", "--selka-dive", "DIVE0009.LOG=2016-01-01T00:00:00"});
  loadLogs();
  // "FILECNT.DAT", the sub-directory, two held logs and the new one.
  EXPECT_EQ(gHeard.takeProgress(), (std::vector<int>{0, 100}));
  readAllRequests();
  EXPECT_TRUE(requested("request 16.8 0:/dives"));
  EXPECT_TRUE(requested("request 16.0 0:/dives/dive0009.log"));
  for (const char* held : {"0:/dives/dive0007.log", "0:/dives/dive0008.log",
                           "0:/skevlog/evt0007.log", "0:/skevlog/evt0008.log"})
    EXPECT_FALSE(requested(std::string("request 16.0 ") + held)) << held;
  std::set<std::string> expected = first;
  expected.insert("dive-1234-dive0009-2016-01-01T00_00_00.zml");
  EXPECT_EQ(storedLogs(data), expected);
  std::vector<std::string> names;
  for (const Entry& e : indexEntries(data)) names.push_back(e.at("DeviceFilename"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DIVE0007.LOG", "DIVE0008.LOG", "EVT0007.LOG",
                                             "EVT0008.LOG", "dive0009.log"}));
}

TEST_F(SelkaDownload, AFileWithoutADotIsSkippedWithItsLine) {
  start({"--selka-dive", "DIVE0009=2016-01-01T00:00:00"});
  loadLogs();
  // "FILECNT.DAT", the sub-directory, two logs and the skipped file: 3/5,
  // 4/5 and the end.
  EXPECT_EQ(gHeard.takeProgress(), (std::vector<int>{0, 60, 80, 100}));
  readAllRequests();
  EXPECT_TRUE(requested("request 16.0 0:/dives/DIVE0009"));
  EXPECT_EQ(storedLogs(data).size(), 4u);
  for (const Entry& e : indexEntries(data)) EXPECT_NE(e.at("DeviceFilename"), "DIVE0009");
  for (const std::string& name : storedLogs(data))
    EXPECT_EQ(name.find("DIVE0009"), std::string::npos) << name;
  const std::string log = hostLog();
  std::istringstream lines(log);
  std::size_t found = 0;
  for (std::string line; std::getline(lines, line);)
    found += line.find("[ERROR] ") != std::string::npos &&
             line.find("Selka: Unexcpected log filename -> skiping file") != std::string::npos;
  EXPECT_EQ(found, 1u) << log;
}

TEST_F(SelkaDownload, MillisecondsStayInTheEntryAndLeaveTheName) {
  start({"--selka-dive", "DIVE0011.LOG=2015-03-05T10:20:30.250"});
  loadLogs();
  EXPECT_EQ(gHeard.lastProgress(), 100);
  const std::string name = "dive-1234-DIVE0011-2015-03-05T10_20_30.zml";
  EXPECT_TRUE(fs::exists(data / name));
  std::vector<Entry> matching;
  for (const Entry& e : indexEntries(data))
    if (e.at("DeviceFilename") == "DIVE0011.LOG") matching.push_back(e);
  ASSERT_EQ(matching.size(), 1u);
  EXPECT_EQ(matching[0].at("Filename"), name);
  EXPECT_EQ(matching[0].at("LogTime"), "2015-03-05T10:20:30.250");
  EXPECT_EQ(matching[0].at("LogType"), "dive");
  pt::ptree stored;
  std::istringstream in(text(data / name));
  pt::read_xml(in, stored);
  EXPECT_EQ(stored.get<std::string>("zml.DeviceLog.Header.DateTime"), "2015-03-05T10:20:30.250");
}

// The host's download reads the event directory unreported, then the
// dives: without the event and "rnd" directories it still ends with 100.
TEST_F(SelkaDownload, MissingEventAndRndDirectoriesStillDownloadTheDives) {
  start({"--selka-without", "0:/skevlog", "--selka-without", "0:/rndlogs"});
  loadLogs();
  EXPECT_EQ(gHeard.takeProgress(), (std::vector<int>{0, 75, 100}));
  readAllRequests();
  EXPECT_TRUE(requested("request 16.8 0:/skevlog"));
  EXPECT_EQ(storedLogs(data), (std::set<std::string>{
                                  "dive-1234-DIVE0007-2015-03-01T10_20_30.zml",
                                  "dive-1234-DIVE0008-2015-03-02T11_00_00.zml"}));
  EXPECT_EQ(indexEntries(data).size(), 2u);
  // The event directory's failed listing is in the host log.
  const std::string log = hostLog();
  EXPECT_NE(log.find("Selka: listing 0:/skevlog failed"), std::string::npos) << log;
  EXPECT_NE(log.find("loadLogs: the event logs were not downloaded"), std::string::npos);
}

// The computer goes away in the middle of its dives (it falls silent for
// good): the host hears the download fail, never finish, and what was
// stored is whole and indexed.
TEST_F(SelkaDownload, AComputerStoppedMidDownloadIsAFailedDownload) {
  std::vector<std::string> options;
  for (int day = 1; day <= 30; ++day) {
    char dive[64];
    std::snprintf(dive, sizeof dive, "DIVE00%02d.LOG=2016-01-%02dT00:00:00", day + 9, day);
    options.insert(options.end(), {"--selka-dive", dive});
  }
  // The directory listings and FILECNT.DAT come first: the computer goes
  // silent for good at the open of one of the dives in the middle.
  options.insert(options.end(), {"--selka-silent-after", "20"});
  // Questions the silent computer leaves unanswered end soon.
  std::ofstream(config / "HolvineSettings.xml")
      << "<holvine><settings><NSPTasks><defaultTimeout>500</defaultTimeout></NSPTasks>"
         "</settings></holvine>";
  start(options);
  loadLogs();
  EXPECT_EQ(gHeard.lastProgress(), -1);
  const std::vector<int> heard = gHeard.takeProgress();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 100), 0);
  // Every stored dive is in the index and whole; the index names no other.
  const std::set<std::string> files = storedLogs(data);
  EXPECT_GT(files.size(), 2u);
  EXPECT_LT(files.size(), 34u);
  std::set<std::string> indexed;
  for (const Entry& e : indexEntries(data)) indexed.insert(e.at("Filename"));
  EXPECT_EQ(indexed, files);
  for (const std::string& name : files) {
    pt::ptree stored;
    std::istringstream in(text(data / name));
    EXPECT_NO_THROW(pt::read_xml(in, stored)) << name;
    EXPECT_TRUE(stored.get_child_optional("zml")) << name;
  }
  const std::string log = hostLog();
  EXPECT_NE(log.find("loadLogs: the download failed"), std::string::npos) << log;
}

TEST_F(SelkaDownload, AFatImageOfTheFilesGivesTheSameLibrary) {
  const fs::path image = dir / "selka.img";
  start({"--selka-dive", "DIVE0011.LOG=2015-03-05T10:20:30.250", "--fat-image", image.string()});
  loadLogs();
  ASSERT_EQ(gHeard.lastProgress(), 100);
  stop();

  const fs::path imageData = dir / "image-data";
  fs::create_directories(imageData);
  const FatFixtures::ToolRun read =
      FatFixtures::run({HOLVINE_SELKA_IMAGE_DOWNLOAD, image.string(), imageData.string(), "1234"});
  ASSERT_TRUE(read.ok()) << read.output << read.errors;
  EXPECT_NE(read.output.find("events 0 dives 0\n"), std::string::npos);

  const auto comparable = [](const fs::path& from) {
    std::vector<Entry> entries = indexEntries(from);
    for (Entry& e : entries) e.erase("SyncedTime");
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const std::vector<Entry> fromDevice = comparable(data);
  EXPECT_EQ(fromDevice.size(), 5u);
  EXPECT_EQ(comparable(imageData), fromDevice);
  EXPECT_EQ(storedLogs(imageData), storedLogs(data));
  for (const std::string& name : storedLogs(data))
    EXPECT_EQ(text(imageData / name), text(data / name)) << name;
}

}  // namespace
