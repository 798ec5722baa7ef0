// The file-system dive computer's log download into a real log library:
// from the emulated device in process and from a FAT image file made with
// mkfs.fat and mtools, the skipping of what the library holds, the files
// that are skipped with their lines, names and entries, progress, and
// what a failure leaves in the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "EmulatedConnection.h"
#include "SelkaFixtures.h"
#include "platformdevices/selka/SelkaDevice.h"
#include "platformdevices/selka/SelkaLogDirectory.h"
#include "common/DurableFiles.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
namespace sx = NspEmu::Selka;
using DR = DeviceResult;
using NspEmu::Bytes;
using TestSupport::LogCapture;
using TestSupport::readFile;

namespace {

class Library : public Holvine::LogLibrary {
 public:
  Library() = default;
};

// The class with its device tree in view.
class ViewedSelka : public SelkaDevice {
 public:
  using SelkaDevice::SelkaDevice;
  const pt::ptree& deviceTree() const { return mDeviceTree; }
};

std::vector<int> gProgress;
void recordProgress(void*, Task::DeviceTask*, float percent) {
  gProgress.push_back(static_cast<int>(percent));
}

std::vector<std::string> openedFiles(NspEmu::NspEmulator& emulator) {
  std::vector<std::string> paths;
  for (const auto& r : emulator.requests())
    if (r.id == 16 && r.subId == 0 && r.data.size() > 4)
      paths.emplace_back(r.data.begin() + 4, r.data.end() - 1);
  return paths;
}

class SelkaLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path() / "data";
    fs::create_directories(data);
    library.load(data);
    connection.emulator().update([](NspEmu::DeviceModel& m) {
      m.identity.name = "SELKA";
      m.identity.serial = "1234";
      sx::addNodes(m, sx::logTree());
    });
    device = makeDevice(library);
    gProgress.clear();
    device->setProgressCB(&recordProgress, nullptr);
    connection.emulator().clearRequests();
  }
  std::shared_ptr<ViewedSelka> makeDevice(Holvine::LogLibrary& into) {
    DeviceInfoCache cache;
    auto made = std::make_shared<ViewedSelka>(connection.sharedHost(), cache);
    made->setLogLibrary(&into);
    return made;
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }
  void putLog(const std::string& name, const Bytes& bytes) {
    emulator().update([&](NspEmu::DeviceModel& m) {
      sx::addNodes(m, {{std::string("0:/dives/") + name, false, bytes}});
    });
  }
  pt::ptree entries(Holvine::LogLibrary& of) { return of.getDeviceLogs("1234"); }
  std::vector<std::string> entryValues(Holvine::LogLibrary& of, const std::string& key) {
    std::vector<std::string> values;
    for (const auto& [name, log] : entries(of))
      if (name == "Log") values.push_back(log.get<std::string>(key, ""));
    return values;
  }
  static Bytes log(const std::string& dateTime, bool header = true) {
    sx::LogContent content;
    content.dateTime = dateTime;
    content.header = header;
    return sx::logFile(content);
  }

  TestSupport::TempDir dir;
  fs::path data;
  Library library;
  NspEmu::EmulatedConnection connection;
  std::shared_ptr<ViewedSelka> device;
};

TEST_F(SelkaLogsTest, NewDivesAreStoredWithTheirNamesAndEntries) {
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  // "FILECNT.DAT", the sub-directory and two logs: 3/4, then the end.
  EXPECT_EQ(gProgress, (std::vector<int>{0, 75, 100}));
  const std::string first = "dive-1234-DIVE0007-2015-03-01T10_20_30.zml";
  const std::string second = "dive-1234-DIVE0008-2015-03-02T11_00_00.zml";
  EXPECT_EQ(entryValues(library, "Filename"), (std::vector<std::string>{first, second}));
  EXPECT_EQ(entryValues(library, "DeviceFilename"),
            (std::vector<std::string>{"DIVE0007.LOG", "DIVE0008.LOG"}));
  EXPECT_EQ(entryValues(library, "LogType"), (std::vector<std::string>{"dive", "dive"}));
  EXPECT_EQ(entryValues(library, "LogTime"),
            (std::vector<std::string>{"2015-03-01T10:20:30", "2015-03-02T11:00:00"}));
  // The entry's children, in this order; the library adds the version.
  for (const auto& [name, log] : entries(library)) {
    std::vector<std::string> keys;
    for (const auto& child : log) keys.push_back(child.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"LogTime", "SyncedTime", "Filename",
                                              "DeviceFilename", "LogType", "SwVersion"}));
  }
  pt::ptree stored;
  std::istringstream in(readFile(data / first));
  pt::read_xml(in, stored);
  EXPECT_EQ(stored.get<std::string>("zml.DeviceLog.Header.DateTime"), "2015-03-01T10:20:30");
  EXPECT_EQ(stored.get<std::string>("zml.DeviceLog.Device.SerialNumber"), "1234");
  EXPECT_EQ(stored.get<int>("zml.DeviceLog.Header.Number"), 7);
  EXPECT_NE(readFile(data / first).find("\n\t<DeviceLog>"), std::string::npos);

  // The index on disk holds them.
  Library reloaded;
  reloaded.load(data);
  EXPECT_EQ(entryValues(reloaded, "Filename"), (std::vector<std::string>{first, second}));
  EXPECT_TRUE(device->isLogRead("dive0007.log"));
  EXPECT_FALSE(device->isLogRead("DIVE0009.LOG"));

  // A second run lists the directory and reads no file.
  emulator().clearRequests();
  gProgress.clear();
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_TRUE(openedFiles(emulator()).empty());
  EXPECT_EQ(entries(library).count("Log"), 2u);
  EXPECT_EQ(gProgress, (std::vector<int>{0, 100}));
}

TEST_F(SelkaLogsTest, WhatTheLibraryHoldsIsSkipped) {
  // By the device file name in another letter case: not even read.
  pt::ptree info = device->getDeviceInfoTree();
  pt::ptree entry;
  entry.put("LogTime", "2001-01-01T00:00:00");
  entry.put("Filename", "held.zml");
  entry.put("DeviceFilename", "dive0007.log");
  ASSERT_TRUE(library.addDeviceLog(info, entry));
  // By the header's time, as the header gives it: read, not stored, and
  // its progress reported.
  entry.put("LogTime", "2015-03-02T11:00:00");
  entry.put("Filename", "other.zml");
  entry.put("DeviceFilename", "ELSEWHERE.LOG");
  ASSERT_TRUE(library.addDeviceLog(info, entry));

  LogCapture log;
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_EQ(openedFiles(emulator()), (std::vector<std::string>{"0:/dives/DIVE0008.LOG"}));
  EXPECT_TRUE(log.contains("LogStore: log already in store, skipping"));
  EXPECT_EQ(gProgress, (std::vector<int>{0, 100}));
  EXPECT_EQ(entries(library).count("Log"), 2u);
  EXPECT_FALSE(fs::exists(data / "dive-1234-DIVE0008-2015-03-02T11_00_00.zml"));
}

TEST_F(SelkaLogsTest, FilesThatAreNoLogsAreSkippedWithTheirLines) {
  // A log that does not decode fails the download; files that are no logs
  // at all are only skipped.
  const struct {
    const char* name;
    const char* file;
    Bytes content;
    const char* line;  // at ERROR; none: skipped silently
    DR result;
  } cases[] = {
      {"no dot", "DIVE0009", log("2016-01-01T00:00:00"),
       "Selka: Unexcpected log filename -> skiping file", DR::OK},
      {"not a message", "BAD.LOG", Bytes{'n', 'o', 'p', 'e'}, "Selka: Failed to parse log BAD.LOG",
       DR::ERROR},
      {"no header", "NOHEAD.LOG", log("2016-01-01T00:00:00", false),
       "Selka: Log is missing header, skipping it (NOHEAD.LOG)", DR::ERROR},
      {"empty", "EMPTY.LOG", Bytes{}, nullptr, DR::OK},
      {"an unusable name", "..", log("2016-01-01T00:00:00"), "Selka: unusable log file name",
       DR::OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator().update([](NspEmu::DeviceModel& m) {
      m.fileSystem = {};
      sx::addNodes(m, {{"0:/dives", true, {}}});
    });
    putLog(c.file, c.content);
    LogCapture log;
    gProgress.clear();
    ASSERT_EQ(device->loadDiveLogs(), c.result);
    if (c.line) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.line));
    } else {
      EXPECT_TRUE(log.linesAt(LOG_LEVEL_ERROR).empty());
    }
    EXPECT_EQ(entries(library).count("Log"), 0u);
    EXPECT_EQ(gProgress, (std::vector<int>{0, c.result == DR::OK ? 100 : -1}));
  }
  // Nothing was stored, so nothing was written, not even the index.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 0);
}

TEST_F(SelkaLogsTest, MillisecondsStayInTheEntryAndLeaveTheName) {
  emulator().update([](NspEmu::DeviceModel& m) { m.fileSystem = {}; });
  emulator().update([](NspEmu::DeviceModel& m) { sx::addNodes(m, {{"0:/dives", true, {}}}); });
  putLog("DIVE0007.LOG", log("2015-03-01T10:20:30.250"));
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_EQ(entryValues(library, "Filename"),
            (std::vector<std::string>{"dive-1234-DIVE0007-2015-03-01T10_20_30.zml"}));
  EXPECT_EQ(entryValues(library, "LogTime"),
            (std::vector<std::string>{"2015-03-01T10:20:30.250"}));
}

TEST_F(SelkaLogsTest, EmptyAndMissingDirectories) {
  emulator().update([](NspEmu::DeviceModel& m) {
    m.fileSystem = {};
    sx::addNodes(m, {{"0:/dives", true, {}}});
  });
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_EQ(gProgress, (std::vector<int>{0, 100}));
  EXPECT_FALSE(fs::exists(data / Holvine::LogLibrary::kIndexFileName));  // not saved

  // The event and rnd directories missing: the device's download is still
  // done; all three missing is an error.
  EXPECT_EQ(device->loadEventLogs(), DR::ERROR);
  EXPECT_EQ(device->loadRndLogs(), DR::ERROR);
  EXPECT_EQ(device->loadDevice(), DR::OK);
  emulator().update([](NspEmu::DeviceModel& m) { m.fileSystem = {}; });
  EXPECT_EQ(device->loadDevice(), DR::ERROR);
  EXPECT_EQ(device->processLogDirectory("0:/dives", "other"), DR::ERROR);
}

TEST_F(SelkaLogsTest, LoadDeviceTakesAllThreeDirectories) {
  ASSERT_EQ(device->loadDevice(), DR::OK);
  EXPECT_EQ(entryValues(library, "LogType"),
            (std::vector<std::string>{"event", "event", "rnd", "rnd", "dive", "dive"}));
  EXPECT_EQ(entryValues(library, "Filename").front(),
            "event-1234-EVT0007-2015-02-01T08_00_00.zml");
  // The device tree holds the device's information alone.
  ASSERT_EQ(device->deviceTree().size(), 1u);
  EXPECT_EQ(device->deviceTree().get<std::string>("device.serial"), "1234");
}

// A log without its serial (or a usable time) is skipped with its line and
// fails the download; the directory's other logs, before and after it,
// are stored, and a second download stores nothing twice.
TEST_F(SelkaLogsTest, ALogWithoutItsSerialFailsTheDownloadButNotTheOtherLogs) {
  sx::LogContent noSerial;
  noSerial.dateTime = "2016-05-05T05:05:05";
  noSerial.serial.reset();
  putLog("DIVE0009.LOG", sx::logFile(noSerial));
  sx::LogContent badTime;
  badTime.dateTime = "2016-13-45Tnot a time";
  putLog("DIVE0010.LOG", sx::logFile(badTime));
  putLog("DIVE0011.LOG", log("2016-06-06T06:06:06"));
  const std::vector<std::string> expected{"DIVE0007.LOG", "DIVE0008.LOG", "DIVE0011.LOG"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    LogCapture lines;
    EXPECT_EQ(device->loadDiveLogs(), DR::ERROR);
    EXPECT_TRUE(lines.has(LOG_LEVEL_ERROR, "Selka: log DIVE0009.LOG has no usable time or serial"));
    EXPECT_TRUE(lines.has(LOG_LEVEL_ERROR, "Selka: log DIVE0010.LOG has no usable time or serial"));
    Library reloaded;
    reloaded.load(data);
    EXPECT_EQ(entryValues(reloaded, "DeviceFilename"), expected);
  }
}

// A disk that fills up while the chosen file (or the index) is written.
class FullDisk : public Util::DurableFiles {
 public:
  explicit FullDisk(std::string full) : mFull(std::move(full)) {}
  void writeFile(const fs::path& file, const std::string& content) override {
    if (file.filename().string().rfind(mFull, 0) == 0) {
      Util::DurableFiles::writeFile(file, content.substr(0, content.size() / 2));
      throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }
    Util::DurableFiles::writeFile(file, content);
  }

 private:
  std::string mFull;
};

// A file source that lists the given files and answers each read by its
// script, recording what was read.
class ScriptedFiles : public SelkaLogs::FileSource {
 public:
  struct File {
    std::string name;
    DR result;
    Bytes content;
  };
  explicit ScriptedFiles(std::vector<File> files) : mFiles(std::move(files)) {}
  DR listDirectory(const std::string&, std::vector<SelkaLogs::DirEntry>& entries) override {
    for (const File& f : mFiles) entries.push_back({1, f.name});
    return DR::OK;
  }
  DR readFile(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    read.push_back(path.substr(path.rfind('/') + 1));
    for (const File& f : mFiles)
      if (path.substr(path.rfind('/') + 1) == f.name) {
        if (f.result == DR::OK) bytes = f.content;
        return f.result;
      }
    return DR::ERROR;
  }
  std::vector<std::string> read;

 private:
  std::vector<File> mFiles;
};

// A read that fails because the device has gone ends the walk at once:
// the logs before it stay stored and indexed, and the download fails. A
// file the live device cannot give is skipped, and fails the download too.
TEST_F(SelkaLogsTest, AGoneDeviceEndsTheWalkAndAnUnreadFileFailsIt) {
  const struct {
    DR second;
    DR result;
    std::vector<std::string> read;
  } cases[] = {
      {DR::DEVICE_LOST, DR::DEVICE_LOST, {"A.LOG", "B.LOG"}},
      {DR::PORT_ERROR, DR::PORT_ERROR, {"A.LOG", "B.LOG"}},
      {DR::ERROR_TIMEOUT, DR::ERROR_TIMEOUT, {"A.LOG", "B.LOG"}},
      {DR::ERROR, DR::ERROR, {"A.LOG", "B.LOG", "C.LOG"}},
      {DR::NOT_VALID_DATA, DR::ERROR, {"A.LOG", "B.LOG", "C.LOG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EndDevice::getResultStr(c.second));
    TestSupport::TempDir other;
    Library into;
    into.load(other.path());
    ScriptedFiles files({{"A.LOG", DR::OK, log("2016-01-01T00:00:00")},
                         {"B.LOG", c.second, {}},
                         {"C.LOG", DR::OK, log("2016-01-03T00:00:00")}});
    ProgressReporter progress;
    const SelkaLogs::Target target{into, device->getDeviceInfoTree(), "1234", progress};
    LogCapture lines;
    EXPECT_EQ(SelkaLogs::processLogDirectory(files, target, "0:/dives", "dive"), c.result);
    EXPECT_EQ(files.read, c.read);
    EXPECT_TRUE(lines.has(LOG_LEVEL_ERROR, "Selka: reading of log B.LOG failed"));
    // What was stored is whole and in the saved index.
    Library reread;
    reread.load(other.path());
    std::vector<std::string> stored;
    for (const auto& [name, entry] : reread.getDeviceLogs("1234"))
      if (name == "Log") stored.push_back(entry.get<std::string>("DeviceFilename"));
    const std::vector<std::string> expected =
        c.read.size() == 3 ? std::vector<std::string>{"A.LOG", "C.LOG"}
                           : std::vector<std::string>{"A.LOG"};
    EXPECT_EQ(stored, expected);
    for (const auto& [name, entry] : reread.getDeviceLogs("1234")) {
      if (name == "Log") {
        EXPECT_TRUE(fs::exists(other.path() / entry.get<std::string>("Filename")));
      }
    }
  }
}

TEST_F(SelkaLogsTest, AFileOrIndexThatCannotBeWrittenFailsTheDownload) {
  const std::string first = "dive-1234-DIVE0007-2015-03-01T10_20_30.zml";
  const std::string second = "dive-1234-DIVE0008-2015-03-02T11_00_00.zml";
  // A log file: no entry for it, the other stored and saved.
  library.setFiles(std::make_shared<FullDisk>(second));
  EXPECT_EQ(device->loadDiveLogs(), DR::ERROR);
  EXPECT_NE(gProgress.back(), 100);
  EXPECT_EQ(entryValues(library, "Filename"), (std::vector<std::string>{first}));
  EXPECT_FALSE(fs::exists(data / second));
  Library reloaded;
  reloaded.load(data);
  EXPECT_EQ(entryValues(reloaded, "Filename"), (std::vector<std::string>{first}));

  // The index: what this call stored is taken back, files and entries.
  library.setFiles(std::make_shared<FullDisk>(Holvine::LogLibrary::kIndexFileName));
  EXPECT_EQ(device->loadDiveLogs(), DR::ERROR);
  EXPECT_EQ(entryValues(library, "Filename"), (std::vector<std::string>{first}));
  EXPECT_FALSE(fs::exists(data / second));
  EXPECT_TRUE(fs::exists(data / first));
  library.setFiles(nullptr);
  EXPECT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_EQ(entryValues(library, "Filename"), (std::vector<std::string>{first, second}));
}

// --- The same tree in a FAT image file -----------------------------------------

TEST_F(SelkaLogsTest, AFatImageGivesTheSameLibraryAsTheDevice) {
  const fs::path image = dir.path() / "selka.img";
  const std::string errors = sx::writeFatImage(sx::logTree(), image);
  ASSERT_TRUE(errors.empty()) << errors;
  ASSERT_EQ(device->loadDevice(), DR::OK);

  const fs::path imageData = dir.path() / "image-data";
  fs::create_directories(imageData);
  Library fromImage;
  fromImage.load(imageData);
  auto reader = makeDevice(fromImage);
  ASSERT_TRUE(reader->setImageFile(image.string()));
  emulator().clearRequests();
  gProgress.clear();
  reader->setProgressCB(&recordProgress, nullptr);
  ASSERT_EQ(reader->loadDiveLogs(), DR::OK);
  // The image's sub-directory also lists "." and "..": six entries.
  EXPECT_EQ(gProgress, (std::vector<int>{0, 83, 100}));
  ASSERT_EQ(reader->loadDevice(), DR::OK);
  const auto sorted = [](std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
  };
  for (const char* key : {"Filename", "DeviceFilename", "LogType", "LogTime"})
    EXPECT_EQ(sorted(entryValues(fromImage, key)), sorted(entryValues(library, key))) << key;
  for (const std::string& name : entryValues(fromImage, "Filename"))
    EXPECT_EQ(readFile(imageData / name), readFile(data / name)) << name;
  // Nothing went to the device for the listings and reads.
  for (const auto& r : emulator().requests()) EXPECT_NE(r.id, 16) << int(r.subId);

  // A directory the image does not have is an error; an empty name
  // returns the class to the device.
  EXPECT_EQ(reader->processLogDirectory("0:/none", "dive"), DR::ERROR);
  EXPECT_FALSE(reader->setImageFile(""));
  EXPECT_EQ(reader->loadDiveLogs(), DR::OK);
  EXPECT_FALSE(emulator().requests().empty());
  EXPECT_FALSE(reader->setImageFile((dir.path() / "missing.img").string()));
}

}  // namespace
