// The first GPS watch's log download against the emulated watch: the new
// logs of the log memory stored one file each with their entries (by raw
// read, through the FAT image of the external flash, or slice by slice),
// the synchronised mark by hardware letter, a second run that finds
// nothing new, a read that fails part-way, a hostile serial, and names of
// logs that start within one second.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "WatchTestSupport.h"
#include "common/DateTime.h"
#include "core/Exceptions.h"
#include "devlogs/ExerciseFixture.h"
#include "platformdevices/sorvel/QuarnelDevice.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tasks/NspAppTasks.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using WatchTest::appRequests;
using WatchTest::watchModel;
using namespace Task::NSP;

using Library = ::WatchTest::Library;

// Connects a test's emulated watch, a library on an empty temporary directory and the device under
// test. A test calls connect() first, because watch(), emulator() and synced() dereference the
// connection, which is null until then. A test that only needs the library can leave connect()
// out.
class QuarnelDownload : public ::testing::Test {
 protected:
  void SetUp() override { library.load(dir.path()); }

  // Takes the model by value, so faults and memories have to be set on it before this call; later
  // changes go through emulator().update(). A second call replaces the emulator, so a device from
  // the earlier connection should be gone by then.
  void connect(NspEmu::DeviceModel model) {
    connection = std::make_unique<EmulatedConnection>(Framing::None, model);
  }
  // Each extra option is put as a node with a dotted path: "legacy.use_dump_read" becomes the
  // child use_dump_read below legacy. The device gets the address of the fixture's library, which
  // the fixture keeps owning.
  std::shared_ptr<QuarnelDevice> watch(std::initializer_list<const char*> extra = {}) {
    auto device = std::make_shared<QuarnelDevice>(connection->sharedHost(), false);
    pt::ptree options;
    options.put_child("log", ExerciseFixture::builtinLogOptions("2.0"));
    for (const char* option : extra) options.put(option, "");
    device->setOptions(options);
    device->setLogLibrary(&library);
    return device;
  }
  NspEmu::NspEmulator& emulator() { return connection->emulator(); }
  // Reads the emulator's running count of mark commands, which clearRequests() does not reset: two
  // downloads with a clear between them give 2. find() makes a command that never arrived read as
  // 0.
  unsigned synced() {
    const auto commands = emulator().state().watch.commands;
    const auto it = commands.find(kAppMarkLogsSynced);
    return it == commands.end() ? 0 : it->second;
  }
  // Directory order is unspecified, so the names go into a sorted set that compares directly with
  // an expected one. rfind with position 0 is a prefix test, which leaves out library.xml.
  std::set<std::string> logFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("log-", 0) == 0)
        names.insert(entry.path().filename().string());
    return names;
  }
  // Counts what the library holds in memory, not the files on disk. The key is "Log" with a
  // capital, unlike the "log" nodes the device's loaders produce; property tree keys are case
  // sensitive.
  std::size_t entries(const std::string& serial = "QW0001") {
    return library.getDeviceLogs(serial).count("Log");
  }

  // Members are destroyed in reverse order, so the connection and the library go before the
  // directory they work on.
  TestSupport::TempDir dir;
  Library library;
  std::unique_ptr<EmulatedConnection> connection;
};

TEST_F(QuarnelDownload, StoresEachNewLogAndMarksThemSynced) {
  connect(watchModel(3));
  auto device = watch();
  EXPECT_TRUE(device->hasNewLogs());
  ASSERT_EQ(device->loadDevice(), DeviceResult::OK);
  // The colons of the start time become underscores: 08:30:05 is stored as 08_30_05.
  const std::set<std::string> expected{"log-QW0001-2024-06-01T08_30_05.xml",
                                       "log-QW0001-2024-06-02T08_30_05.xml",
                                       "log-QW0001-2024-06-03T08_30_05.xml"};
  EXPECT_EQ(logFiles(), expected);
  EXPECT_EQ(entries(), 3u);
  EXPECT_EQ(synced(), 1u);
  // The library is asked with milliseconds, although the file name and the header carry whole
  // seconds.
  EXPECT_TRUE(library.hasLog("QW0001", "2024-06-02T08:30:05.000"));
  pt::ptree log;
  pt::read_xml((dir.path() / "log-QW0001-2024-06-02T08_30_05.xml").string(), log);
  EXPECT_EQ(log.get<std::string>("header.DateTime"), "2024-06-02T08:30:05");
  EXPECT_EQ(log.get_child("Samples").size(), 5u);
  // One raw read of the log memory, no slice walked past its header.
  EXPECT_FALSE(appRequests(emulator(), kAppReadPmemRaw).empty());
  // The same question answered true before the download, so the stored logs are what turned it to
  // false.
  EXPECT_FALSE(device->hasNewLogs());
}

TEST_F(QuarnelDownload, SecondRunWritesNothingAndSavesTheIndex) {
  connect(watchModel(2));
  auto device = watch();
  ASSERT_EQ(device->loadDevice(), DeviceResult::OK);
  const auto index = dir.path() / "library.xml";
  // With the index deleted, finding it again after the second run proves that this run wrote it.
  // The library in memory still knows both logs, so neither counts as new.
  std::filesystem::remove(index);
  emulator().clearRequests();
  ASSERT_EQ(device->loadDevice(), DeviceResult::OK);
  EXPECT_TRUE(std::filesystem::exists(index));
  EXPECT_EQ(logFiles().size(), 2u);
  EXPECT_EQ(entries(), 2u);
  // One mark per run: the command is sent even when nothing new was stored.
  EXPECT_EQ(synced(), 2u);
  EXPECT_TRUE(appRequests(emulator(), kAppReadPmemRaw).empty());
  // Only the headers were read: the header block of each slice.
  EXPECT_EQ(appRequests(emulator(), kAppDataNext).size(), 2u);
}

TEST_F(QuarnelDownload, LegacyHardwareIsNotMarked) {
  NspEmu::DeviceModel model = watchModel(1);
  // The letter 'F' selects the branch that skips the mark; the download itself still stores its
  // log.
  model.identity.hardware = {'F', 1, 0};
  connect(model);
  auto device = watch();
  TestSupport::LogCapture log;
  ASSERT_EQ(device->loadDevice(), DeviceResult::OK);
  EXPECT_EQ(logFiles().size(), 1u);
  EXPECT_TRUE(appRequests(emulator(), kAppMarkLogsSynced).empty());
  EXPECT_TRUE(log.contains("loadExerciseLogs: Legacy device, skipping mark logs synced"));
}

TEST_F(QuarnelDownload, FailedMarkIsLoggedAndTheDownloadStands) {
  NspEmu::DeviceModel model = watchModel(1);
  // The emulator leaves this command unanswered, so the task ends in a timeout. That is logged as
  // an error but does not change the result of loadDevice().
  model.watch.faults.silent = {kAppMarkLogsSynced};
  connect(model);
  auto device = watch();
  ::WatchTest::ShortWaits waits(connection->host());
  TestSupport::LogCapture log;
  EXPECT_EQ(device->loadDevice(), DeviceResult::OK);
  EXPECT_EQ(logFiles().size(), 1u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "SorvelDevice::markLogsSynced TASK_RESULT_ERROR_TIMEOUT"));
}

TEST_F(QuarnelDownload, DumpReadGivesTheSameLogsFromTheFlashVolume) {
  NspEmu::DeviceModel model = watchModel(3);
  // Memory 7 is the external flash. Its image is built from the same log memory the raw read
  // serves, so both ways must yield equal logs.
  model.memories[7] = WatchFixtures::extFlashImage(model.watch.pmem);
  connect(model);
  // A watch with the firmware upload reads its log area where it lies.
  ASSERT_EQ(watch({"legacy.use_dump_read", "firmware.upload"})->loadDevice(), DeviceResult::OK);
  const std::set<std::string> fromFlash = logFiles();
  std::string contents;
  // The set is sorted, so the files are joined in a fixed order and the two strings can be
  // compared byte for byte.
  for (const auto& name : fromFlash) contents += TestSupport::readFile(dir.path() / name);
  EXPECT_TRUE(appRequests(emulator(), kAppReadPmemRaw).empty());
  // The first four bytes of a request to memory 7 are its little-endian read offset; the first one
  // shows where the read began.
  std::vector<std::uint32_t> flashReads;
  for (const auto& request : emulator().requests())
    if (request.id == 7) flashReads.push_back(NspEmu::le32(request.data.data()));
  ASSERT_FALSE(flashReads.empty());
  EXPECT_EQ(flashReads.front(), WatchFixtures::kLogAreaOffset);

  // The fixture's library already holds these logs, so a second download into it would store
  // nothing. An empty library makes the raw read write its own files.
  TestSupport::TempDir other;
  Library second;
  second.load(other.path());
  auto fast = watch();
  fast->setLogLibrary(&second);
  ASSERT_EQ(fast->loadDevice(), DeviceResult::OK);
  std::string fastContents;
  std::set<std::string> fastNames;
  for (const auto& entry : std::filesystem::directory_iterator(other.path()))
    if (entry.path().filename().string().rfind("log-", 0) == 0) {
      fastNames.insert(entry.path().filename().string());
    }
  for (const auto& name : fastNames) fastContents += TestSupport::readFile(other.path() / name);
  EXPECT_EQ(fastNames, fromFlash);
  EXPECT_EQ(fastContents, contents);
}

TEST_F(QuarnelDownload, SetImageIsParsedWithoutTheWatch) {
  NspEmu::DeviceModel model = watchModel(2);
  const Bytes flash = WatchFixtures::extFlashImage(model.watch.pmem);
  connect(model);
  auto device = watch();
  // Only the log area is handed over, not the whole flash image, so the pointer is moved on by the
  // area's offset.
  ASSERT_EQ(device->setExtFlash(flash.data() + WatchFixtures::kLogAreaOffset,
                                WatchFixtures::kLogAreaLength),
            DeviceResult::OK);
  emulator().clearRequests();
  pt::ptree logs;
  device->loadExerciseLogsDump(logs);
  device->loadExerciseLogsDumpFast(logs);
  // Both loaders append to the tree they are given and do not clear it: 2 logs from each make 4.
  EXPECT_EQ(logs.count("log"), 4u);
  EXPECT_TRUE(emulator().requests().empty());
}

TEST_F(QuarnelDownload, MissingDumpFileIsAnError) {
  connect(watchModel(1));
  auto device = watch({"legacy.use_dump_read"});
  TestSupport::LogCapture log;
  // The external flash is erased: no volume, no dump file. Without the
  // firmware upload the log area is read from address 0.
  EXPECT_EQ(device->loadDevice(), DeviceResult::ERROR);
  // The flag limits the offset check to the first flash read, since later ones may start
  // elsewhere. It also makes the test fail if no flash read happened, when the check inside the
  // loop would not have run.
  bool flashRead = false;
  for (const auto& request : emulator().requests())
    if (request.id == 7 && !flashRead) {
      flashRead = true;
      EXPECT_EQ(NspEmu::le32(request.data.data()), 0u);
    }
  EXPECT_TRUE(flashRead);
  EXPECT_TRUE(log.contains("loadExerciseLogs: failed with exception: failed to read log data"));
  EXPECT_TRUE(logFiles().empty());
}

TEST_F(QuarnelDownload, FailedReadKeepsWhatWasStored) {
  connect(watchModel(2));
  auto device = watch();
  ASSERT_EQ(device->loadDevice(), DeviceResult::OK);
  // The slices and the raw memory describe the same logs and are replaced together. Two of the
  // three logs are already stored, so the third forces a raw read, which now gets no answer.
  emulator().update([](NspEmu::DeviceModel& m) {
    const auto logs = WatchFixtures::exerciseLogs(3);
    m.watch.slices.assign(logs.begin(), logs.end());
    m.watch.pmem = WatchFixtures::pmemImage(logs);
    m.watch.faults.silent = {kAppReadPmemRaw};
  });
  ::WatchTest::ShortWaits waits(connection->host());
  TestSupport::LogCapture log;
  EXPECT_EQ(device->loadDevice(), DeviceResult::ERROR);
  EXPECT_TRUE(log.contains("loadExerciseLogs: failed with exception: failed to read log data"));
  EXPECT_EQ(logFiles().size(), 2u);
  EXPECT_EQ(entries(), 2u);
  // A fresh library loaded from the directory shows that the index on disk, not just the one in
  // memory, still lists both logs.
  Library reloaded;
  reloaded.load(dir.path());
  EXPECT_EQ(reloaded.getDeviceLogs("QW0001").count("Log"), 2u);
}

// A watch that walks past what it reported: a "next slice" that always
// answers done, empty blocks for ever, a block whose data never stops. The
// walk ends at the reported counts (at most one request more than the
// count), the download fails with the count named, and the logs stored by
// the download before stay stored.
TEST_F(QuarnelDownload, AWatchThatWalksPastItsCountsEndsTheDownload) {
  // One way of misbehaving, with the text expected in the error log. An atMost of 0 means that
  // requests are not counted for that case.
  struct Case {
    const char* what;
    std::function<void(NspEmu::DeviceModel&)> fault;
    const char* line;
    int subId;              // the request whose number is bounded
    std::size_t atMost;     // per walk
  };
  const Case cases[] = {
      {"next slice always done", [](NspEmu::DeviceModel& m) { m.watch.faults.slicesNeverEnd = true; },
       "the watch goes on past the 3 slices it reported", kAppSliceNext, 3},
      {"empty blocks for ever",
       [](NspEmu::DeviceModel& m) {
         // This replaces the last of three slices with a single block, which is where the message
         // gets its "1 blocks" and "slice 3".
         m.watch.slices.back() = {Bytes(12, 0)};  // a block that holds no header
         m.watch.faults.emptyBlocksNeverEnd = true;
       },
       "the watch goes on past the 1 blocks it reported for slice 3", kAppDataNext, 0},
      {"data that never stops",
       [](NspEmu::DeviceModel& m) { m.watch.faults.continueUntil = QuarnelDevice::kLogAreaLength + 8192; },
       "PMemDataNextTask: the block passes", kAppDataNext, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::TempDir own;
    // Every case starts from an empty directory, so the two logs expected at its end come from its
    // own first download.
    library.load(own.path());
    connect(watchModel(2));
    auto device = watch();
    ASSERT_EQ(device->loadDevice(), DeviceResult::OK);  // two logs stored
    emulator().update([&](NspEmu::DeviceModel& m) {
      const auto logs = WatchFixtures::exerciseLogs(3);
      m.watch.slices.assign(logs.begin(), logs.end());
      m.watch.pmem = WatchFixtures::pmemImage(logs);
      // The fault comes after the slices are set, because one of the cases edits the last slice.
      c.fault(m);
    });
    // Drops the requests of the good download, so that the bound applies to the faulty walk alone.
    emulator().clearRequests();
    TestSupport::LogCapture log;
    EXPECT_NE(device->loadDevice(), DeviceResult::OK);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.line));
    if (c.atMost > 0) {
      EXPECT_LE(appRequests(emulator(), c.subId).size(), c.atMost);
    }
    EXPECT_EQ(library.getDeviceLogs("QW0001").count("Log"), 2u);
    Library reloaded;
    reloaded.load(own.path());
    EXPECT_EQ(reloaded.getDeviceLogs("QW0001").count("Log"), 2u);
  }
}

// The same bounds on the slice-by-slice loader: the walk ends with its
// error, and a watch that keeps to its counts gives every log.
TEST_F(QuarnelDownload, TheSliceLoaderKeepsToTheReportedCounts) {
  connect(watchModel(3));
  auto device = watch();
  pt::ptree tree;
  device->loadExerciseLogsIterator(tree);
  EXPECT_EQ(tree.count("log"), 3u);
  // A load of three slices may take up to 6 requests here, while the endless walk below must stop
  // within 3.
  EXPECT_LE(appRequests(emulator(), kAppSliceNext).size(), 2u * 3u);
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.slicesNeverEnd = true; });
  emulator().clearRequests();
  pt::ptree endless;
  // Called directly, the loader reports the overrun by throwing; loadDevice() turns such failures
  // into a result code.
  EXPECT_THROW(device->loadExerciseLogsIterator(endless), DeviceException);
  EXPECT_LE(appRequests(emulator(), kAppSliceNext).size(), 3u);
}

TEST_F(QuarnelDownload, HostileSerialStaysInTheDataDirectory) {
  NspEmu::DeviceModel model = watchModel(1);
  model.identity.serial = "../x";
  connect(model);
  ASSERT_EQ(watch()->loadDevice(), DeviceResult::OK);
  // This has to stop the test when no file was stored, as the next line dereferences begin() of
  // the set.
  ASSERT_EQ(logFiles().size(), 1u);
  const std::string name = *logFiles().begin();
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x"));
  // Only the file name is altered. The index still finds the log under the serial exactly as the
  // watch gave it.
  EXPECT_EQ(entries("../x"), 1u);
}

TEST_F(QuarnelDownload, SliceReadGivesTheSameLogsWithProgress) {
  connect(watchModel(2));
  auto device = watch();
  pt::ptree bySlices, byDump;
  device->loadExerciseLogsIterator(bySlices);
  device->loadExerciseLogsDumpFast(byDump);
  // Without this check two empty trees would pass as equal. The comparison after it covers keys,
  // values and the order of the children.
  ASSERT_EQ(bySlices.count("log"), 2u);
  EXPECT_EQ(bySlices, byDump);
}

TEST_F(QuarnelDownload, SliceReadOfLogsWithoutSamplesKeepsProgressInRange) {
  NspEmu::DeviceModel model = watchModel(0);
  // The second argument asks for logs with no samples, so there is no sample data to measure
  // progress by. A NaN from a division by zero would fail both range checks below.
  const auto logs = WatchFixtures::exerciseLogs(2, 0);
  model.watch.slices.assign(logs.begin(), logs.end());
  connect(model);
  auto device = watch();
  // The callback is a plain function pointer with a context pointer, so a static member receives
  // the vector as void* and casts it back to the type that was registered.
  struct Sink {
    static void hear(void* context, Task::DeviceTask*, float value) {
      static_cast<std::vector<float>*>(context)->push_back(value);
    }
  };
  std::vector<float> heard;
  device->setProgressCB(&Sink::hear, &heard);
  pt::ptree tree;
  device->loadExerciseLogsIterator(tree);
  EXPECT_EQ(tree.count("log"), 2u);
  for (float value : heard) {
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 100.0f);
  }
}

TEST_F(QuarnelDownload, LogsWithinOneSecondGetFilesOfTheirOwn) {
  pt::ptree info;
  info.put("serial", "QW0009");
  info.put("version.software", "1.6.0");
  std::vector<Holvine::LogLibrary::DeviceLog> logs(2);
  logs[0].start = Util::StringToTime("2024-06-01T08:30:05.250");
  logs[1].start = Util::StringToTime("2024-06-01T08:30:05.750");
  for (auto& log : logs) {
    // Adds the milliseconds to the name, so 05.250 and 05.750 end in 05_250 and 05_750. Without
    // them both logs would be named 08_30_05.
    log.fractionInName = true;
    log.tree.put("header.DateTime", "x");
  }
  const auto report = library.storeDeviceLogs(info, logs);
  EXPECT_EQ(report.stored, 2u);
  const std::set<std::string> expected{"log-QW0009-2024-06-01T08_30_05_250.xml",
                                       "log-QW0009-2024-06-01T08_30_05_750.xml"};
  EXPECT_EQ(logFiles(), expected);
}

}  // namespace
