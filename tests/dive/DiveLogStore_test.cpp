// Storing downloaded dives in a real log library in a temporary data
// directory: file names, XML form and index entries, the duplicate test
// across downloads, dives without a start time, files that cannot be
// written, hostile serial numbers and impossible dates; the download road
// through a test model: progress, failures of the disk, a failing read.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "DiveTestSupport.h"
#include "common/DurableFiles.h"
#include "common/PathComponent.h"
#include "core/Exceptions.h"
#include "core/XmlFile.h"
#include "dive/DiveLogStore.h"
#include "storage/LibraryFolder.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace DiveTest {
namespace {

namespace fs = std::filesystem;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;
using DR = DeviceResult;

class TestLibrary : public Holvine::LogLibrary {
 public:
  TestLibrary() = default;
};

// Parsed dives that hold only their "header.DateTime" texts.
pt::ptree divesAt(std::initializer_list<std::string> times) {
  pt::ptree logs;
  for (const std::string& text : times)
    logs.add_child("log", pt::ptree()).put("header.DateTime", text);
  return logs;
}

class DiveLogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path() / "data";
    fs::create_directories(data);
    library.load(data);
  }

  pt::ptree threeDives(TestDiveModel& model) {
    RingImageBuilder ring(modelLayout());
    for (int i = 1; i <= 3; ++i) ring.addDive(minuteDive(i));
    const Bytes image = ring.image();
    model.loadImage(image.data(), image.size());
    return parse(model);
  }

  std::size_t entries(const std::string& serial = "12345678") {
    return library.getDeviceLogs(serial).count("Log");
  }

  TempDir dir;
  fs::path data;
  TestLibrary library;
};

TEST_F(DiveLogStoreTest, StoresFilesAndEntries) {
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 3u);

  const fs::path file = data / "log-12345678-2020-06-01T10_02_00.xml";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = readFile(file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  EXPECT_NE(text.find("\n\t<header>\n\t\t<DateTime>2020-06-01T10:02:00</DateTime>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(data / "log-12345678-2020-06-01T10_02_00.xml.tmp"));
  pt::ptree readBack;  // the file holds the whole dive under one root
  Holvine::readXmlFile(file, readBack, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(readBack.get_child("log"), std::next(logs.begin())->second);

  const pt::ptree entry = library.getDeviceLog("12345678", "2020-06-01T10:02:00.000");
  EXPECT_EQ(entry.get<std::string>("Filename"), "log-12345678-2020-06-01T10_02_00.xml");
  EXPECT_EQ(entry.get<std::string>("LogType"), "dive");
  EXPECT_EQ(entry.get<std::string>("device.serial"), "12345678");
  EXPECT_EQ(entry.get<std::string>("SyncedTime").size(), 23u);

  TestLibrary reread;  // the index on disk is whole
  reread.load(data);
  EXPECT_EQ(reread.getDeviceLogs("12345678").count("Log"), 3u);
}

TEST_F(DiveLogStoreTest, LongSerialStillStoresEveryDiveUnderItsOwnName) {
  const std::string serial(5000, '7');
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  pt::ptree info = model.getDeviceInfoTree();
  info.put("serial", serial);
  EXPECT_TRUE(library.storeDeviceLogs(info, DiveLogStore::deviceLogs(logs)).ok());
  EXPECT_EQ(entries(serial), 3u);
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(data)) {
    const std::string name = item.path().filename().string();
    if (!name.starts_with("log-")) continue;
    EXPECT_LE(name.size(), Util::kMaxFileNameBytes) << name;
    EXPECT_TRUE(name.ends_with(".xml")) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(DiveLogStoreTest, SecondDownloadStoresNothingAndStillSaves) {
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  ASSERT_EQ(model.StoreDiveLogs(logs, library).stored, 3u);
  fs::remove(data / "library.xml");
  LogCapture log;
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 0u);
  EXPECT_EQ(log.count("LogStore: log already in store, skipping"), 3u);
  EXPECT_TRUE(fs::exists(data / "library.xml"));
  EXPECT_EQ(entries(), 3u);
}

TEST_F(DiveLogStoreTest, DivesOfTheSameSecondAreStoredOnce) {
  TestDiveModel model;
  RingImageBuilder ring(modelLayout());
  ring.addDive(minuteDive(5, 1));
  ring.addDive(minuteDive(5, 3));
  const Bytes image = ring.image();
  model.loadImage(image.data(), image.size());
  const pt::ptree logs = parse(model);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 1u);
  EXPECT_EQ(entries(), 1u);
}

// A dive without "header.DateTime" (here the empty slice) is skipped; the
// dives after it are stored and the library is saved.
TEST_F(DiveLogStoreTest, DiveWithoutStartTimeIsSkipped) {
  TestDiveModel model;
  RingImageBuilder ring(modelLayout());
  ring.addDive(minuteDive(1));
  ring.addDive(Bytes{});
  ring.addDive(minuteDive(3));
  const Bytes image = ring.image();
  model.loadImage(image.data(), image.size());
  const pt::ptree logs = parse(model);
  ASSERT_EQ(logs.size(), 3u);
  LogCapture log;
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 2u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogStore: dive 2 has no header.DateTime, skipping"));
  EXPECT_TRUE(fs::exists(data / "library.xml"));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(DiveLogStoreTest, UnreadableStartTimesAreSkipped) {
  TestDiveModel model;
  const pt::ptree logs =
      divesAt({"", "yesterday", "2020-13-01T10:00:00", "2020-06-01T24:00:00",
               "2020-06-01T10:00:00Z", "2020-06-01T10:00:00.", "2020-06-32T10:00:00"});
  LogCapture log;
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 0u);
  EXPECT_EQ(log.count("has an unreadable header.DateTime"), 7u);
  EXPECT_TRUE(fs::exists(data / "library.xml"));
}

// 30 February passes the range check and runs on to 1 March; the duplicate
// test asks for the text stored as "LogTime", so a second download finds it.
TEST_F(DiveLogStoreTest, ImpossibleDateIsFiledOnce) {
  TestDiveModel model;
  const pt::ptree logs = divesAt({"2020-02-30T10:00:00"});
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 1u);
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 0u);
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(library.hasLog("12345678", "2020-03-01T10:00:00.000"));
  EXPECT_TRUE(fs::exists(data / "log-12345678-2020-03-01T10_00_00.xml"));
}

TEST_F(DiveLogStoreTest, FractionOfASecondIsKept) {
  TestDiveModel model;
  const pt::ptree logs = divesAt({"2021-01-02T03:04:05.250"});
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 1u);
  EXPECT_TRUE(library.hasLog("12345678", "2021-01-02T03:04:05.250"));
  EXPECT_TRUE(fs::exists(data / "log-12345678-2021-01-02T03_04_05.xml"));
}

// A dive file that cannot be written gets no index entry, so the next
// download tries it again; the other dives are stored.
TEST_F(DiveLogStoreTest, FileThatCannotBeWrittenGetsNoEntry) {
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  const fs::path blocked = data / "log-12345678-2020-06-01T10_02_00.xml";
  fs::create_directories(blocked / "inside");  // a non-empty directory in its place
  LogCapture log;
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 2u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogStore: failed to write"));
  EXPECT_FALSE(library.hasLog("12345678", "2020-06-01T10:02:00.000"));
  EXPECT_TRUE(library.hasLog("12345678", "2020-06-01T10:03:00.000"));

  fs::remove_all(blocked);
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 1u);
  EXPECT_TRUE(fs::is_regular_file(blocked));
}

// File operations whose rename fails, as a full disk or a failed close
// would: the temporary file goes, the old file stays, no entry is made.
class FailingRename : public Util::DurableFiles {
 public:
  void replaceFile(const fs::path&, const fs::path&) override {
    throw fs::filesystem_error("rename", std::make_error_code(std::errc::no_space_on_device));
  }
};

TEST_F(DiveLogStoreTest, FailedRenameLeavesNoFileAndNoEntry) {
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  library.setFiles(std::make_shared<FailingRename>());
  const Holvine::LogLibrary::StoreReport report = model.StoreDiveLogs(logs, library);
  library.setFiles(nullptr);
  EXPECT_EQ(report.stored, 0u);
  EXPECT_FALSE(report.ok());
  EXPECT_EQ(entries(), 0u);
  for (const auto& item : fs::directory_iterator(data))
    EXPECT_EQ(item.path().filename(), "library.xml");
}

TEST_F(DiveLogStoreTest, HostileSerialStaysInTheDataDirectory) {
  TestDiveModel model(TestDiveModel::defaultConfig(), "../../evil/x");
  const pt::ptree logs = threeDives(model);
  EXPECT_EQ(model.StoreDiveLogs(logs, library).stored, 3u);
  EXPECT_TRUE(fs::exists(data / "log-______evil_x-2020-06-01T10_01_00.xml"));
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
    if (!item.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(item.path().parent_path(), data) << item.path();
  }
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(library.getDeviceLogs("../../evil/x").count("Log"), 3u);
}

// --- The download road: read, store, progress, result -----------------------

// A disk that fills up: the durable writes of the chosen files fail half
// way through with ENOSPC, as on a full file system (the temporary file is
// then removed by the durable write).
class FullDisk : public Util::DurableFiles {
 public:
  bool dives = false;     // every dive file
  std::string dive;       // or only this dive file
  bool index = false;     // library.xml

  void writeFile(const fs::path& file, const std::string& content) override {
    const std::string name = file.filename().string();  // "<target>.tmp"
    const bool isIndex = name.rfind(Holvine::LogLibrary::kIndexFileName, 0) == 0;
    const bool isDive = name.rfind("log-", 0) == 0;
    if ((isIndex && index) || (isDive && (dives || name == dive + ".tmp"))) {
      Util::DurableFiles::writeFile(file, content.substr(0, content.size() / 2));
      throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }
    Util::DurableFiles::writeFile(file, content);
  }
};

// A test model downloading its ring image through the device base's road
// into the test's library, with the progress it reports.
class DiveDownloadTest : public DiveLogStoreTest {
 protected:
  void download(std::initializer_list<int> minutes) {
    RingImageBuilder ring(modelLayout());
    for (int minute : minutes) ring.addDive(minuteDive(minute));
    const Bytes image = ring.image();
    model.loadImage(image.data(), image.size());
    progress.clear();
  }

  std::set<std::string> filesBeside() { return StorageTest::filesBesideIndex(data); }
  std::set<std::string> indexedOnDisk() { return StorageTest::indexedFiles(data, "12345678"); }
  std::set<std::string> indexedInMemory() {
    return StorageTest::fileNames(library.getDeviceLogs("12345678"));
  }

  static std::string fileOf(int minute) {
    return "log-12345678-2020-06-01T10_0" + std::to_string(minute) + "_00.xml";
  }

  void SetUp() override {
    DiveLogStoreTest::SetUp();
    model.setLogLibrary(library);
    model.setProgressCB(
        [](void* context, Task::DeviceTask*, float value) {
          static_cast<std::vector<float>*>(context)->push_back(value);
        },
        &progress);
  }
  void TearDown() override { library.setFiles(nullptr); }

  TestDiveModel model;
  std::vector<float> progress;
};

TEST_F(DiveDownloadTest, StoredDownloadEndsAtOneHundred) {
  download({1, 2, 3, 4});
  ASSERT_EQ(model.loadDiveLogs(), DR::OK);
  EXPECT_EQ(indexedOnDisk(), (std::set<std::string>{fileOf(1), fileOf(2), fileOf(3), fileOf(4)}));
  EXPECT_EQ(filesBeside(), indexedOnDisk());
  // Percent in one scale: 0, the storing stage after the reading, and
  // 100 only at the end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 100.0f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100.0f), 1);
  EXPECT_GE(progress[progress.size() - 2], 90.0f);

  download({1, 2, 3, 4});  // nothing new: still done
  EXPECT_EQ(model.loadDiveLogs(), DR::OK);
  EXPECT_EQ(progress.back(), 100.0f);
  EXPECT_EQ(filesBeside().size(), 4u);
}

// Every way the disk can refuse a download's writes: the download fails
// (never 100), an ERROR line names the file, the index on disk and in
// memory lists exactly the dive files that are there, the dive stored
// before stays, and a download on free space later stores every dive.
TEST_F(DiveDownloadTest, DiskThatRefusesWritesFailsTheDownloadAndLosesNothing) {
  const struct Row {
    const char* name;
    bool dives;
    int dive;  // one dive file that fails (0: none)
    bool index;
    std::set<std::string> kept;  // after the failed download
    const char* line;
  } rows[] = {
      {"every dive file", true, 0, false, {fileOf(1)}, "LogStore: failed to write"},
      {"one dive file", false, 3, false, {fileOf(1), fileOf(2), fileOf(4)},
       "LogStore: failed to write"},
      {"the index", false, 0, true, {fileOf(1)}, "not kept, the index could not be saved"},
      {"dive files and index", true, 0, true, {fileOf(1)}, "LogStore: failed to write"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir rowDir;
    data = rowDir.path() / "data";
    fs::create_directories(data);
    library.setFiles(nullptr);
    library.load(data);

    download({1});
    ASSERT_EQ(model.loadDiveLogs(), DR::OK);

    auto disk = std::make_shared<FullDisk>();
    disk->dives = row.dives;
    disk->dive = row.dive ? fileOf(row.dive) : "";
    disk->index = row.index;
    library.setFiles(disk);
    download({1, 2, 3, 4});
    {
      LogCapture log;
      EXPECT_EQ(model.loadDiveLogs(), DR::ERROR);
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, row.line));
      const std::string named = row.index ? std::string(Holvine::LogLibrary::kIndexFileName)
                                          : fileOf(row.dive ? row.dive : 2);
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, named)) << named;
    }
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100.0f), 0);
    EXPECT_EQ(filesBeside(), row.kept);
    EXPECT_EQ(indexedOnDisk(), row.kept);
    EXPECT_EQ(indexedInMemory(), row.kept);

    library.setFiles(nullptr);  // room again
    download({1, 2, 3, 4});
    EXPECT_EQ(model.loadDiveLogs(), DR::OK);
    EXPECT_EQ(progress.back(), 100.0f);
    const std::set<std::string> every{fileOf(1), fileOf(2), fileOf(3), fileOf(4)};
    EXPECT_EQ(filesBeside(), every);
    EXPECT_EQ(indexedOnDisk(), every);
  }
}

// A device whose read fails stores nothing and says so.
TEST_F(DiveDownloadTest, ReadThatThrowsFailsWithItsLine) {
  class Unreadable : public TestDiveModel {
   public:
    void loadExerciseLogsDump() override { throw DeviceException("failed to read device memory"); }
  } unreadable;
  unreadable.setLogLibrary(library);
  LogCapture log;
  EXPECT_EQ(unreadable.loadDiveLogs(), DR::ERROR);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "loadExerciseLogs: failed with exception: failed to read device memory"));
  EXPECT_TRUE(filesBeside().empty());
}

TEST(DiveLogTime, TextsAndNormalForm) {
  const auto time = DiveAbs::readLogTime("2016-02-29T23:59:59");
  ASSERT_TRUE(time);
  EXPECT_EQ(DiveAbs::logTimeText(*time), "2016-02-29T23:59:59.000");
  EXPECT_EQ(DiveAbs::logTimeText(*DiveAbs::readLogTime("2015-02-29T08:00:00.5")),
            "2015-03-01T08:00:00.500");
  EXPECT_EQ(DiveAbs::logTimeText(*DiveAbs::readLogTime("2015-04-31T08:00:00.000")),
            "2015-05-01T08:00:00.000");
  EXPECT_FALSE(DiveAbs::readLogTime("2015-04-31 08:00:00"));
  EXPECT_FALSE(DiveAbs::readLogTime("2015-00-10T08:00:00"));
}

}  // namespace
}  // namespace DiveTest
