// The GPS sensor pod against the emulated device: its sizes, the tone
// byte as the only settings write, the sport mode and satellite data
// requests, the device save, and the log download from the FAT volume of
// its external flash (numbered files, no barometric header fields, a
// failed read that stores nothing).
#include "platformdevices/sorvel/NavpuckDevice.h"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <filesystem>
#include <set>

#include "WatchTestSupport.h"
#include "devlogs/ExerciseFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tasks/NspAppTasks.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using WatchTest::appRequests;

// A pod holding the fixture logs (of the days given, from 0) in its log
// memory, in the dump file of its flash volume; the volume lies where a
// pod without a firmware upload is read from.
NspEmu::DeviceModel podModel(const std::vector<unsigned>& days = {0, 1, 2},
                             const std::string& serial = "NP0042") {
  NspEmu::DeviceModel model = WatchTest::watchModel(0);
  model.identity.name = "Navpuck";
  model.identity.serial = serial;
  model.watch.settings = Bytes(70, 0x11);
  const auto all = WatchFixtures::exerciseLogs(3);
  std::vector<WatchFixtures::Log> logs;
  // at() throws for a day outside the three fixture logs, so a wrong day stops the test instead of
  // reading past the end.
  for (unsigned day : days) logs.push_back(all.at(day));
  model.watch.slices.assign(logs.begin(), logs.end());
  model.watch.pmem = WatchFixtures::pmemImage(logs);
  const Bytes flash = WatchFixtures::extFlashImage(model.watch.pmem);
  // Drops everything before the log area, so that the volume starts at address 0 of the memory,
  // then pads the end with 0xFF, as erased flash reads, back to the full size.
  Bytes atZero(flash.begin() + WatchFixtures::kLogAreaOffset, flash.end());
  atZero.resize(WatchFixtures::kExtFlashSize, 0xFF);
  model.memories[7] = atZero;
  return model;
}

// Joins an emulated pod, a log library and the device under test. Given a shared folder, two pods
// one after the other work on the same library; otherwise each has its own.
struct Pod {
  explicit Pod(NspEmu::DeviceModel model = podModel(), TestSupport::TempDir* shared = nullptr)
      : connection(Framing::None, std::move(model)) {
    library.load((shared ? shared : &dir)->path());
    device = std::make_shared<TreePod>(connection.sharedHost(), false);
    pt::ptree options;
    options.put_child("log", ExerciseFixture::builtinLogOptions("2.0"));
    options.put("legacy.use_dump_read", true);
    device->setOptions(options);
    device->setLogLibrary(&library);
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }

  // The host fills the device tree before a device save.
  struct TreePod : NavpuckDevice {
    using NavpuckDevice::NavpuckDevice;
    // Sets the tree that saveDevice() works from, which the tests cannot reach from outside the
    // class.
    void give(const pt::ptree& tree) { mDeviceTree = tree; }
    const pt::ptree& tree() const { return mDeviceTree; }
  };

  TestSupport::TempDir dir;
  WatchTest::Library library;
  EmulatedConnection connection;
  // Declared last and so destroyed first: the device holds a plain pointer to the library and uses
  // the connection's host.
  std::shared_ptr<TreePod> device;
};

std::vector<int> appSubIds(NspEmu::NspEmulator& emulator) {
  std::vector<int> ids;
  for (const auto& request : appRequests(emulator, -1)) ids.push_back(request.subId);
  // Only neighbours are merged: 18, 18, 18, 20 becomes 18, 20, while a request repeated later in
  // the sequence would still show.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());  // multi-packet writes
  return ids;
}

// Returns a sorted set because directory order is not defined. Other files the library keeps in
// the folder are passed over.
std::set<std::string> logFiles(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind("log-", 0) == 0)
      names.insert(entry.path().filename().string());
  return names;
}

TEST(Navpuck, SizesAndName) {
  Pod pod;
  EXPECT_EQ(pod.device->getClassName(), "NavpuckDevice");
  EXPECT_EQ(pod.device->getRamSize(), 16384u);
  EXPECT_EQ(pod.device->getFlashSize(), 0x40000u);
  EXPECT_EQ(pod.device->getExtFlashSize(), 0x400000u);
  // The log area runs from its offset to the end of the flash: 0x400000 - 0x40000 = 0x3C0000.
  EXPECT_EQ(pod.device->logAreaLength(), 0x3C0000u);
  EXPECT_EQ(pod.device->logAreaOffset(), 0x40000u);
}

TEST(Navpuck, SettingsLoadGivesTheToneModeOnly) {
  Pod pod;
  pod.emulator().update([](NspEmu::DeviceModel& m) { m.watch.settings[26] = 3; });
  pt::ptree tree;
  ASSERT_EQ(pod.device->loadSettings(tree), DeviceResult::OK);
  EXPECT_EQ(tree.get<int>("settings.device.audio.tones.tonesmode"), 3);
  // One child only: no other group of settings may appear beside "device".
  EXPECT_EQ(tree.get_child("settings").size(), 1u);
}

TEST(Navpuck, SettingsWriteCarriesTheFirstCustomModesTone) {
  struct Case {
    const char* name;
    const char* tone;  // of the first custom mode; null: none
    bool written;
    std::uint8_t byte26;
  };
  // A missing tone means nothing is written, while one that is not a number falls back to 1.
  const Case cases[] = {{"tone 2", "2", true, 2},
                        {"no tone", nullptr, false, 0},
                        {"tone not a number", "loud", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pod pod;
    pt::ptree tree;
    tree.put("settings.device.audio.tones.tonesmode", 7);  // never the one written
    if (c.tone) {
      tree.put("custom_modes.custom_mode.settings.tonesmode", c.tone);
      pt::ptree second;
      // A second mode with another tone shows that the first one counts: the byte must be 2, not
      // 5.
      second.put("settings.tonesmode", 5);
      tree.get_child("custom_modes").add_child("custom_mode", second);
    }
    pod.emulator().clearRequests();
    ASSERT_EQ(pod.device->saveSettings(tree), DeviceResult::OK);
    const auto writes = pod.emulator().state().watch.settingsWrites;
    if (!c.written) {
      EXPECT_TRUE(writes.empty());
      // Without a tone the device is not even asked for anything.
      EXPECT_TRUE(pod.emulator().requests().empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    // All other bytes are zero although the pod holds 0x11 there, so the write is built from
    // scratch and not merged with what the device has.
    Bytes expected(70, 0);
    expected[26] = c.byte26;
    EXPECT_EQ(writes[0], expected);
  }
}

TEST(Navpuck, SportModesAreErasedWrittenAndValidated) {
  struct Case {
    const char* name;
    int silent;
    bool ok;
    std::vector<int> sent;
  };
  // The steps run as erase, write, validate. A failed erase ends the sequence, so 16 and 17 are
  // not sent; a failed validation comes when all three are out.
  const Case cases[] = {{"all answered", 0, true, {15, 16, 17}},
                        {"validation unanswered", 17, false, {15, 16, 17}},
                        {"erase unanswered", 15, false, {15}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pod pod;
    // Shortens the host's waits, so the rows with a silent request do not last a full time-out.
    WatchTest::ShortWaits waits(pod.connection.host());
    if (c.silent)
      pod.emulator().update([&](NspEmu::DeviceModel& m) {
        m.watch.faults.silent = {static_cast<std::uint8_t>(c.silent)};
      });
    pod.emulator().clearRequests();
    TestSupport::LogCapture log;
    pt::ptree tree;
    // An empty node is enough to start the whole sequence.
    tree.put_child("custom_modes", pt::ptree{});
    const DeviceResult result = pod.device->saveCustomModes(tree);
    if (c.ok) {
      EXPECT_EQ(result, DeviceResult::OK);
    } else {
      // The request's own mapped result: a silent device is a time-out.
      EXPECT_EQ(result, DeviceResult::ERROR_TIMEOUT);
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.silent == 15 ? "NspTaskEraseCustomModes failed"
                                                         : "NspTaskValidateCustomModes failed"));
    }
    EXPECT_EQ(appSubIds(pod.emulator()), c.sent);
  }
}

TEST(Navpuck, SatelliteDataIsWrittenThenActivated) {
  // Large enough to be split over several writes, which are joined again below and must give the
  // same bytes.
  const Bytes data(2500, 0x3C);
  for (const bool activationFails : {false, true}) {
    SCOPED_TRACE(activationFails ? "activation unanswered" : "answered");
    Pod pod;
    WatchTest::ShortWaits waits(pod.connection.host());
    if (activationFails)
      pod.emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {20}; });
    pod.emulator().clearRequests();
    TestSupport::LogCapture log;
    // An unanswered activation would map to a time-out: it is ERROR.
    EXPECT_EQ(pod.device->updateSgee(data.data(), static_cast<std::uint32_t>(data.size())),
              activationFails ? DeviceResult::ERROR : DeviceResult::OK);
    // The activation is sent after the last piece of data, and sent in both cases.
    EXPECT_EQ(appSubIds(pod.emulator()), (std::vector<int>{18, 20}));
    Bytes written;
    for (const auto& w : pod.emulator().state().watch.writes)
      if (w.subId == 18) written.insert(written.end(), w.bytes.begin(), w.bytes.end());
    EXPECT_EQ(written, data);
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "NavpuckDevice::updateSgee: activating sgee failed"),
              activationFails);
  }
}

TEST(Navpuck, DeviceSaveWritesWhatTheTreeHolds) {
  struct Case {
    const char* name;
    bool settings, modes;
    std::vector<int> sent;
  };
  // Settings alone send nothing because the tone comes from the first sport mode. Sport modes
  // alone leave the settings write out although a tone is there. With both, the settings (1) go
  // before the modes.
  const Case cases[] = {{"neither", false, false, {}},
                        {"settings, no sport modes to take the tone from", true, false, {}},
                        {"sport modes only", false, true, {15, 16, 17}},
                        {"both", true, true, {1, 15, 16, 17}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pod pod;
    pt::ptree tree;
    if (c.settings) tree.put("settings.device.audio.tones.tonesmode", 1);
    if (c.modes) tree.put("custom_modes.custom_mode.settings.tonesmode", 2);
    pod.device->give(tree);
    pod.emulator().clearRequests();
    TestSupport::LogCapture log;
    ASSERT_EQ(pod.device->saveDevice(), DeviceResult::OK);
    EXPECT_EQ(appSubIds(pod.emulator()), c.sent);
    // The message depends on what the tree holds, not on what was sent: the row with settings but
    // no modes sends nothing and does not log it.
    EXPECT_EQ(log.contains("NavpuckDevice: saveDevice: Not saving settings to device"),
              !c.settings);
    EXPECT_EQ(log.contains("NavpuckDevice: saveDevice: Not saving exercise settings"), !c.modes);
  }
}

TEST(Navpuck, BarometricHeaderFieldsAreAllRemoved) {
  pt::ptree log;
  log.add("header.Ascent", 10);
  // A property tree allows the same key more than once, so removing just the first Ascent would
  // leave this one behind.
  log.get_child("header").add("Ascent", 11);
  log.get_child("header").add("Descent", 12);
  log.get_child("header").add("AscentTime", 13);
  log.get_child("header").add("DescentTime", 14);
  log.get_child("header").add("Distance", 15);
  NavpuckDevice::removeBarometricFields(log);
  EXPECT_EQ(log.get_child("header").size(), 1u);
  EXPECT_EQ(log.get<int>("header.Distance"), 15);
  pt::ptree headerless;
  NavpuckDevice::removeBarometricFields(headerless);  // nothing to do
  EXPECT_TRUE(headerless.empty());
}

TEST(Navpuck, NewLogsAreNumberedInTheOrderStored) {
  TestSupport::TempDir dir;
  {
    // The second log is in the library already.
    Pod first(podModel({1}), &dir);
    ASSERT_EQ(first.device->loadDevice(), DeviceResult::OK);
    EXPECT_EQ(logFiles(dir.path()),
              (std::set<std::string>{"log-NP0042-2024-06-02T08_30_05-0.xml"}));
  }
  Pod pod(podModel(), &dir);
  ASSERT_EQ(pod.device->loadDevice(), DeviceResult::OK);
  // Numbers count the new logs of one download: the first day gets 0, the known second day is
  // skipped and keeps its name, and the third day gets 1.
  EXPECT_EQ(logFiles(dir.path()), (std::set<std::string>{"log-NP0042-2024-06-01T08_30_05-0.xml",
                                                         "log-NP0042-2024-06-02T08_30_05-0.xml",
                                                         "log-NP0042-2024-06-03T08_30_05-1.xml"}));
  EXPECT_EQ(pod.device->tree().get<std::string>("device.serial"), "NP0042");
  EXPECT_TRUE(pod.device->tree().get_child_optional("settings.device.audio.tones.tonesmode"));

  const pt::ptree entries = pod.library.getDeviceLogs("NP0042");
  EXPECT_EQ(entries.count("Log"), 3u);
  for (const auto& [key, entry] : entries) {
    // The tree may hold other nodes beside the logs, which lack these fields.
    if (key != "Log") continue;
    EXPECT_TRUE(entry.get_child_optional("LogTime"));
    EXPECT_TRUE(entry.get_child_optional("SyncedTime"));
    EXPECT_TRUE(entry.get_child_optional("device"));
    EXPECT_FALSE(entry.get_child_optional("LogType"));
  }
  pt::ptree log;
  pt::read_xml((dir.path() / "log-NP0042-2024-06-03T08_30_05-1.xml").string(), log);
  EXPECT_EQ(log.get<std::string>("header.DateTime"), "2024-06-03T08:30:05");
  for (const char* key : {"Ascent", "Descent", "AscentTime", "DescentTime"})
    EXPECT_FALSE(log.get_child("header").get_child_optional(key)) << key;
  EXPECT_FALSE(log.get_child("Samples").empty());
}

TEST(Navpuck, HostileSerialStaysInTheLibraryDirectory) {
  Pod pod(podModel({0}, "../np"));
  ASSERT_EQ(pod.device->loadDevice(), DeviceResult::OK);
  // Each character of "../" becomes an underscore, so the serial "../np" gives "___np" and the
  // name has no path separator left.
  EXPECT_EQ(logFiles(pod.dir.path()),
            (std::set<std::string>{"log-___np-2024-06-01T08_30_05-0.xml"}));
  // Nothing beside the library's directory.
  for (const auto& entry : std::filesystem::directory_iterator(pod.dir.path().parent_path()))
    EXPECT_EQ(entry.path().filename().string().rfind("np-2024", 0), std::string::npos);
}

TEST(Navpuck, FailedDumpReadStoresNothing) {
  NspEmu::DeviceModel model = podModel();
  // The memory can still be read, but holds only 0xFF, so the failure comes from finding no volume
  // in it and not from the connection.
  model.memories[7] = Bytes(WatchFixtures::kExtFlashSize, 0xFF);  // no volume
  Pod pod(model);
  TestSupport::LogCapture log;
  EXPECT_EQ(pod.device->loadDevice(), DeviceResult::ERROR);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "NavpuckDevice: loadExerciseLogs failed with exception: failed to read log data"));
  EXPECT_TRUE(logFiles(pod.dir.path()).empty());
  // Neither a file nor an entry may remain, or a later download could take the logs for known and
  // skip them.
  EXPECT_EQ(pod.library.getDeviceLogs("NP0042").count("Log"), 0u);
}

}  // namespace
