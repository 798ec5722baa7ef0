// The first GPS watch end to end: the emulated watch on a pseudo-terminal
// listed through HOLVINE_SERIAL_PORTS, found through a real "Quarnel"
// catalogue row (its options and log definitions, on a serial port with
// serial and CRC-32 frames), and holvine-host, which loads
// libHolvineWrapper.so, waits for the settings read and calls the current
// device's loadDevice through the exported symbols. Each host run is a
// process of its own over one data directory. The older firmware
// generations go through the catalogue's legacy rows, which choose the
// class by the software version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FdDevice.h"
#include "LegacyWatchFirmware.h"
#include "NspEmulator.h"
#include "WatchFixtures.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "wrapper/ThroughLibrary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;

constexpr std::uint8_t kApp = 11;

// Runs the program with the arguments, its standard output into output
// (none: inherited); the child's id.
pid_t spawn(const std::vector<std::string>& args, const fs::path& output = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t child = -1;
  EXPECT_EQ(posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The catalogue of one real "Quarnel" row on a serial port with serial and
// CRC-32 frames (scripts/watch-catalogue.py), with the extra options.
void writeCatalogue(const fs::path& config, const std::vector<std::string>& extraOptions) {
  std::vector<std::string> args{"python3",
                                (fs::path(HOLVINE_SOURCE_DIR) / "scripts/watch-catalogue.py").string(),
                                (fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml").string(),
                                (config / "Devices.xml").string()};
  args.insert(args.end(), extraOptions.begin(), extraOptions.end());
  int status = -1;
  ::waitpid(spawn(args), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::set<std::string> logFiles(const fs::path& data) {
  std::set<std::string> names;
  if (!fs::exists(data)) return names;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().rfind("log-", 0) == 0)
      names.insert(entry.path().filename().string());
  return names;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WatchThroughLibrary : public ::testing::Test {
 protected:
  WatchThroughLibrary() {
    fs::create_directories(config);
    for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
      fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / f, config / f);
  }
  ~WatchThroughLibrary() override { ::unsetenv("HOLVINE_SERIAL_PORTS"); }

  // The watch with count fixture logs (and its flash volume).
  void play(unsigned count, const std::string& serial = "QW0001") {
    NspEmu::DeviceModel model;
    model.identity.name = "Plenn";
    model.identity.serial = serial;
    model.identity.software = {1, 6, 20};
    model.identity.hardware = {'G', 1, 0};
    setLogs(model, count);
    emulator = std::make_unique<NspEmu::NspEmulator>(model);
    device = NspEmu::FdDevice::openPty(*emulator, NspEmu::Framing::SerialCrc32);
    ::setenv("HOLVINE_SERIAL_PORTS", device->slavePath().c_str(), 1);
  }
  static void setLogs(NspEmu::DeviceModel& model, unsigned count) {
    const auto logs = WatchFixtures::exerciseLogs(count);
    model.watch.enabled = true;
    model.watch.settings = WatchFixtures::settingsSet();
    WatchFixtures::Waypoint home;
    home.name = "Home1";
    model.watch.waypoints = {WatchFixtures::waypointRecord(home)};
    model.watch.slices.assign(logs.begin(), logs.end());
    model.watch.pmem = WatchFixtures::pmemImage(logs);
    model.memories[7] = WatchFixtures::extFlashImage(model.watch.pmem);
  }

  // Starts holvine-host with the operation (--load-device unless given)
  // over data; returns its output file.
  fs::path startHost(const fs::path& data, const std::string& name,
                     const std::string& operation = "--load-device") {
    const fs::path output = dir / (name + ".out");
    host = spawn({HOLVINE_HOST, "--data", data.string(), "--config", config.string(), "--log",
                  "host.log", "--wait", "120", operation},
                 output);
    return output;
  }
  void stopHost() {
    if (host <= 0) return;
    ::kill(host, SIGINT);
    int status = 0;
    ::waitpid(host, &status, 0);
    host = -1;
  }
  // One host run up to loadDevice's result; the host's output.
  std::string run(const fs::path& data, const std::string& name) {
    const fs::path output = startHost(data, name);
    const bool ended = eventually(
        [&] { return ThroughLibrary::text(output).find("load device: result=") != std::string::npos; },
        120s);
    stopHost();
    EXPECT_TRUE(ended) << ThroughLibrary::text(output) << ThroughLibrary::text(data / "host.log");
    return ThroughLibrary::text(output);
  }
  // One host run of the settings save with the data directory's
  // settings_ui.xml, which must succeed; the host's output.
  std::string save(const fs::path& data, const std::string& name) {
    const fs::path output = startHost(data, name, "--save-settings");
    const bool ended = eventually(
        [&] { return ThroughLibrary::text(output).find("save settings: done") != std::string::npos; },
        120s);
    stopHost();
    const std::string out = ThroughLibrary::text(output);
    EXPECT_TRUE(ended) << out << ThroughLibrary::text(data / "host.log");
    EXPECT_NE(out.find("operation done: operation=7 success=true"), std::string::npos)
        << out << ThroughLibrary::text(data / "host.log");
    return out;
  }
  std::size_t requests(std::uint8_t subId) {
    std::size_t n = 0;
    for (const auto& r : emulator->requests()) n += r.id == kApp && r.subId == subId;
    return n;
  }

  TempDir dir;
  const fs::path config = dir / "config";
  std::unique_ptr<NspEmu::NspEmulator> emulator;
  std::unique_ptr<NspEmu::FdDevice> device;
  pid_t host = -1;
};

TEST_F(WatchThroughLibrary, FoundSettingsReadLogsStoredAndMarked) {
  writeCatalogue(config, {});
  play(3);
  const fs::path data = dir / "data";
  const std::string out = run(data, "first");
  EXPECT_NE(out.find("found: name=\"Plenn\" family=\"Sorvel\" serial=\"QW0001\""),
            std::string::npos)
      << out;
  // The settings tree has no markup root, so the settings read is reported
  // as failed and no settings file is written.
  EXPECT_NE(out.find("operation done: operation=5 success=false"), std::string::npos);
  EXPECT_NE(out.find("load device: result=0"), std::string::npos) << out;
  EXPECT_GE(requests(0), 1u);  // the settings set
  EXPECT_GE(requests(2), 1u);  // the waypoint count
  EXPECT_GE(requests(3), 1u);  // the waypoint
  EXPECT_EQ(requests(27), 1u);
  const std::set<std::string> expected{"log-QW0001-2024-06-01T08_30_05.xml",
                                       "log-QW0001-2024-06-02T08_30_05.xml",
                                       "log-QW0001-2024-06-03T08_30_05.xml"};
  EXPECT_EQ(logFiles(data), expected);
  const std::string index = ThroughLibrary::text(data / "library.xml");
  EXPECT_EQ(countOf(index, "<Log>"), 3u);
  EXPECT_NE(index.find("2024-06-02T08:30:05.000"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "settings_dev.xml"));

  // A second run finds nothing new: no file, the index saved again.
  emulator->clearRequests();
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(data / "library.xml", longAgo);
  const std::string again = run(data, "second");
  EXPECT_NE(again.find("load device: result=0"), std::string::npos) << again;
  EXPECT_EQ(logFiles(data), expected);
  EXPECT_GT(fs::last_write_time(data / "library.xml"), longAgo);
  EXPECT_EQ(requests(23), 0u);
  EXPECT_EQ(requests(27), 1u);
}

// Two programs on one line: the first one holds the port and downloads
// every log; the second one hears nothing found, and says the port is busy.
TEST_F(WatchThroughLibrary, ASecondProgramOnTheSamePortFindsItBusy) {
  writeCatalogue(config, {});
  play(3);
  const fs::path first = dir / "first";
  const fs::path second = dir / "second";
  const fs::path firstOut = startHost(first, "first");
  ASSERT_TRUE(eventually(
      [&] { return ThroughLibrary::text(firstOut).find("found: ") != std::string::npos; }, 120s))
      << ThroughLibrary::text(firstOut);
  const fs::path secondOut = dir / "second.out";
  const pid_t other = spawn({HOLVINE_HOST, "--data", second.string(), "--config", config.string(),
                             "--log", "host.log", "--wait", "120", "--load-device"},
                            secondOut);
  const bool busy = eventually(
      [&] { return ThroughLibrary::text(second / "host.log").find("port busy") != std::string::npos; },
      120s);
  const bool loaded = eventually(
      [&] { return ThroughLibrary::text(firstOut).find("load device: result=") != std::string::npos; },
      120s);
  // The second program is stopped first: once the first one lets the line
  // go, the second could find the watch.
  ::kill(other, SIGINT);
  int status = 0;
  ::waitpid(other, &status, 0);
  stopHost();
  EXPECT_TRUE(busy) << ThroughLibrary::text(second / "host.log");
  ASSERT_TRUE(loaded) << ThroughLibrary::text(firstOut);
  EXPECT_NE(ThroughLibrary::text(firstOut).find("load device: result=0"), std::string::npos);
  EXPECT_EQ(logFiles(first).size(), 3u);
  EXPECT_EQ(ThroughLibrary::text(secondOut).find("found: "), std::string::npos)
      << ThroughLibrary::text(secondOut);
  EXPECT_TRUE(logFiles(second).empty());
}

TEST_F(WatchThroughLibrary, DumpReadGivesTheSameLogs) {
  writeCatalogue(config, {"legacy.use_dump_read", "firmware.upload"});
  play(2);
  const fs::path dumped = dir / "dumped";
  EXPECT_NE(run(dumped, "dump").find("load device: result=0"), std::string::npos);
  EXPECT_EQ(requests(23), 0u);
  std::size_t flashReads = 0;
  for (const auto& r : emulator->requests()) flashReads += r.id == 7;
  EXPECT_GT(flashReads, 0u);

  writeCatalogue(config, {});
  const fs::path fast = dir / "fast";
  EXPECT_NE(run(fast, "fast").find("load device: result=0"), std::string::npos);
  ASSERT_EQ(logFiles(dumped).size(), 2u);
  EXPECT_EQ(logFiles(dumped), logFiles(fast));
  for (const auto& name : logFiles(fast))
    EXPECT_EQ(ThroughLibrary::text(dumped / name), ThroughLibrary::text(fast / name)) << name;
}

TEST_F(WatchThroughLibrary, PulledMidDownloadKeepsWhatWasStored) {
  writeCatalogue(config, {});
  play(2);
  const fs::path data = dir / "data";
  EXPECT_NE(run(data, "first").find("load device: result=0"), std::string::npos);
  ASSERT_EQ(logFiles(data).size(), 2u);

  emulator->update([](NspEmu::DeviceModel& m) { setLogs(m, 3); });
  emulator->clearRequests();
  const fs::path output = startHost(data, "pulled");
  ASSERT_TRUE(eventually([&] { return requests(23) >= 50; }, 120s));
  device.reset();  // the watch leaves its port
  const bool ended = eventually(
      [&] { return ThroughLibrary::text(output).find("load device: result=") != std::string::npos; },
      120s);
  stopHost();
  const std::string out = ThroughLibrary::text(output);
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(out.find("load device: result=0"), std::string::npos) << out;
  EXPECT_EQ(logFiles(data).size(), 2u);
  EXPECT_EQ(countOf(ThroughLibrary::text(data / "library.xml"), "<Log>"), 2u);
}

TEST_F(WatchThroughLibrary, HostileSerialStaysInTheDataDirectory) {
  writeCatalogue(config, {});
  play(1, "../x");
  const fs::path data = dir / "data";
  EXPECT_NE(run(data, "hostile").find("load device: result=0"), std::string::npos);
  EXPECT_EQ(logFiles(data).size(), 1u);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("log-", 0) == 0) {
      EXPECT_EQ(entry.path().parent_path(), data) << entry.path();
    }
}

TEST_F(WatchThroughLibrary, SettingsSaveWritesSettingsWaypointsAndRoutes) {
  writeCatalogue(config, {});
  play(0);
  const fs::path data = dir / "data";
  fs::create_directories(data);
  const double radian = 3.141592653589793 / 180.0;
  std::ofstream(data / "settings_ui.xml")
      << "<settings><personal><weight>70</weight></personal></settings>"
      << "<waypoints><waypoint><name>Summit</name><latitude>" << 61.5 * radian
      << "</latitude><longitude>" << 23.75 * radian
      << "</longitude><type>8</type><timestamp>2024-05-01T12:30:00</timestamp></waypoint>"
      << "</waypoints><routes><route><name>Loop</name><distance>1500</distance><routepoints>"
      << "<routepoint><latitude>" << 61.5 * radian << "</latitude><longitude>" << 23.75 * radian
      << "</longitude></routepoint><routepoint><latitude>" << 61.51 * radian
      << "</latitude><longitude>" << 23.76 * radian << "</longitude></routepoint>"
      << "</routepoints></route></routes>";
  save(data, "save");
  if (HasFailure()) return;

  const NspEmu::WatchApp watch = emulator->state().watch;
  std::vector<std::pair<int, std::uint32_t>> steps;
  for (const auto& entry : watch.journal) steps.emplace_back(entry.subId, entry.address);
  using Step = std::pair<int, std::uint32_t>;
  EXPECT_EQ(steps, (std::vector<Step>{{1, 0}, {4, 0}, {22, 270000}, {5, 0}, {22, 270000},
                                      {22, 272432}, {24, 270000}}));
  ASSERT_EQ(watch.waypoints.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(watch.waypoints[0].data())), "Summit");
  ASSERT_GE(watch.journal.size(), 5u);
  EXPECT_EQ(watch.journal[4].bytes.size(), 32u + 48u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(watch.journal[4].bytes.data() + 32)), "Loop");
  EXPECT_EQ(watch.settings[0], watch.settingsWrites.back()[0]);
}

// The legacy rows of the built-in catalogue on the serial port: each
// software version gets the class of its generation, which reads the
// emulated firmware's set and writes a set and waypoint records of its
// sizes (the emulated firmware refuses others). 1.9 is matched by a 2.0
// row (the 2.0 class, whose validity check refuses 1.9, writes 132 bytes).
TEST_F(WatchThroughLibrary, LegacyRowsChooseTheClassBySoftwareVersion) {
  writeCatalogue(config, {"--legacy"});
  struct Case {
    NspEmu::Version software;
    std::size_t set, waypoint;
  };
  const Case cases[] = {{{1, 0, 4}, 69, 34},
                        {{1, 4, 2}, 69, 51},
                        {{1, 7, 1}, 70, 51},
                        {{2, 3, 0}, 132, 51},
                        {{1, 9, 3}, 132, 51}};
  const double radian = 3.141592653589793 / 180.0;
  for (const auto& c : cases) {
    const std::string version = std::to_string(c.software.major) + "." +
                                std::to_string(c.software.minor) + "." +
                                std::to_string(c.software.patch);
    SCOPED_TRACE(version);
    NspEmu::DeviceModel model;
    model.identity.name = "Quarnel";
    model.identity.serial = "QL0001";
    model.identity.software = c.software;
    model.identity.hardware = {'G', 1, 0};
    setLogs(model, 0);
    NspEmu::playWatchFirmware(model);
    ASSERT_EQ(model.watch.settings.size(), c.set);
    device.reset();
    emulator = std::make_unique<NspEmu::NspEmulator>(model);
    device = NspEmu::FdDevice::openPty(*emulator, NspEmu::Framing::SerialCrc32);
    ::setenv("HOLVINE_SERIAL_PORTS", device->slavePath().c_str(), 1);

    const fs::path data = dir / ("data-" + version);
    fs::create_directories(data);
    std::ofstream(data / "settings_ui.xml")
        << "<settings><device><declination>" << 2.5 * radian << "</declination>"
        << "<display><contrast>60</contrast></display></device></settings>"
        << "<waypoints><waypoint><name>Summit</name><latitude>" << 61.5 * radian
        << "</latitude><longitude>" << 23.75 * radian
        << "</longitude><type>8</type><timestamp>2024-05-01T12:30:00</timestamp></waypoint>"
        << "</waypoints>";
    const std::string out = save(data, "save-" + version);
    if (HasFailure()) return;
    EXPECT_NE(out.find("found: name=\"Quarnel\""), std::string::npos) << out;

    EXPECT_GE(requests(0), 1u);  // the set read
    const NspEmu::WatchApp watch = emulator->state().watch;
    ASSERT_EQ(watch.settingsWrites.size(), 1u);
    EXPECT_EQ(watch.settingsWrites[0].size(), c.set);
    ASSERT_EQ(watch.waypoints.size(), 1u);
    EXPECT_EQ(watch.waypoints[0].size(), c.waypoint);
    const std::size_t name = c.waypoint == 34 ? 6 : 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(watch.waypoints[0].data() + name), 6),
              "Summit");
  }
}

}  // namespace
