// Storing downloaded dives in a real log library in a temporary data
// directory: file names, XML form and index entries, the duplicate test
// across downloads, dives without a start time, files that cannot be
// written, hostile serial numbers and impossible dates.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "DiveTestSupport.h"
#include "dive/DiveLogStore.h"
#include "common/DurableFiles.h"
#include "common/PathComponent.h"
#include "core/XmlFile.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace DiveTest {
namespace {

namespace fs = std::filesystem;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;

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
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 3u);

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

TEST_F(DiveLogStoreTest, SecondDownloadStoresNothingAndStillSaves) {
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  ASSERT_EQ(model.StoreDiveLogs(logs, library), 3u);
  fs::remove(data / "library.xml");
  LogCapture log;
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 0u);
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
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 1u);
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
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 2u);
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
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 0u);
  EXPECT_EQ(log.count("has an unreadable header.DateTime"), 7u);
  EXPECT_TRUE(fs::exists(data / "library.xml"));
}

// 30 February passes the range check and runs on to 1 March; the duplicate
// test asks for the text stored as "LogTime", so a second download finds it.
TEST_F(DiveLogStoreTest, ImpossibleDateIsFiledOnce) {
  TestDiveModel model;
  const pt::ptree logs = divesAt({"2020-02-30T10:00:00"});
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 1u);
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 0u);
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(library.hasLog("12345678", "2020-03-01T10:00:00.000"));
  EXPECT_TRUE(fs::exists(data / "log-12345678-2020-03-01T10_00_00.xml"));
}

TEST_F(DiveLogStoreTest, FractionOfASecondIsKept) {
  TestDiveModel model;
  const pt::ptree logs = divesAt({"2021-01-02T03:04:05.250"});
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 1u);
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
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 2u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogStore: failed to write"));
  EXPECT_FALSE(library.hasLog("12345678", "2020-06-01T10:02:00.000"));
  EXPECT_TRUE(library.hasLog("12345678", "2020-06-01T10:03:00.000"));

  fs::remove_all(blocked);
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 1u);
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
  EXPECT_EQ(model.StoreDiveLogs(logs, library, std::make_shared<FailingRename>()), 0u);
  EXPECT_EQ(entries(), 0u);
  for (const auto& item : fs::directory_iterator(data))
    EXPECT_EQ(item.path().filename(), "library.xml");
}

TEST_F(DiveLogStoreTest, HostileSerialStaysInTheDataDirectory) {
  TestDiveModel model(TestDiveModel::defaultConfig(), "../../evil/x");
  const pt::ptree logs = threeDives(model);
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 3u);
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

TEST_F(DiveLogStoreTest, LongSerialStillStoresEveryDiveUnderItsOwnName) {
  const std::string serial(5000, '7');
  TestDiveModel model;
  const pt::ptree logs = threeDives(model);
  pt::ptree info = model.getDeviceInfoTree();
  info.put("serial", serial);
  EXPECT_EQ(DiveLogStore::store(logs, info, library, *Util::DurableFiles::system(), {}), 3u);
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

TEST_F(DiveLogStoreTest, ProgressEverySecondDive) {
  TestDiveModel model;
  const pt::ptree logs = divesAt(
      {"2020-06-01T10:00:00", "2020-06-01T10:01:00", "2020-06-01T10:02:00", "2020-06-01T10:03:00"});
  static std::vector<float> values;
  values.clear();
  model.setProgressCB(
      [](void*, Task::DeviceTask* task, float value) {
        EXPECT_EQ(task, nullptr);
        values.push_back(value);
      },
      nullptr);
  EXPECT_EQ(model.StoreDiveLogs(logs, library), 4u);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_FLOAT_EQ(values[0], 1.75f);
  EXPECT_FLOAT_EQ(values[1], 2.25f);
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
