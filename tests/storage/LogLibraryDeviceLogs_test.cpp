// The library's store of downloaded logs in a real temporary data
// directory: raw logs kept byte for byte under the name the library gives
// them, logs already held, entries the index refuses, and what the index
// and the folder hold after a failed index save.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "LibraryFolder.h"
#include "LogLibraryTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace bpt = boost::posix_time;
using Holvine::LogLibrary;
using StorageTest::deviceInfo;
using StorageTest::FaultyFiles;
using StorageTest::filesBesideIndex;
using StorageTest::indexedFiles;
namespace pt = boost::property_tree;
using StorageTest::TestLibrary;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;

LogLibrary::DeviceLog rawLog(const std::string& start, const std::string& bytes) {
  LogLibrary::DeviceLog log;
  log.start = bpt::time_from_string(start);
  log.logType = "exercise";
  log.raw = true;
  log.bytes = bytes;
  log.extension = ".bin";
  return log;
}

class LogLibraryDeviceLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path() / "data";
    fs::create_directories(data);
    library.load(data);
  }

  TempDir dir;
  fs::path data;
  TestLibrary library;
};

TEST_F(LogLibraryDeviceLogsTest, RawLogsAreNamedWrittenAndRecordedOnce) {
  const std::string bytes("\x00\x01\xFFzz\n", 6);
  const std::vector<LogLibrary::DeviceLog> logs{rawLog("2021-03-04 05:06:07", bytes),
                                                rawLog("2021-03-04 05:06:07.250", "second")};
  std::vector<std::size_t> heard;
  const LogLibrary::StoreReport report = library.storeDeviceLogs(
      deviceInfo("../W1"), logs, [&](std::size_t done, std::size_t) { heard.push_back(done); });
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.stored, 1u);
  EXPECT_EQ(report.held, 1u);
  EXPECT_EQ(heard, (std::vector<std::size_t>{0, 1}));

  // Files are named by the second of the start: a second log of that
  // second is held to be the first again and never written over it.
  EXPECT_EQ(readFile(data / "log-___W1-2021-03-04T05_06_07.bin"), bytes);
  EXPECT_TRUE(library.getDeviceLog("../W1", "2021-03-04T05:06:07.250").empty());
  const pt::ptree entry = library.getDeviceLog("../W1", "2021-03-04T05:06:07.000");
  EXPECT_EQ(entry.get<std::string>("Filename"), "log-___W1-2021-03-04T05_06_07.bin");
  EXPECT_EQ(entry.get<std::string>("LogType"), "exercise");
  EXPECT_EQ(entry.get<std::string>("device.serial"), "../W1");
  EXPECT_EQ(entry.get<std::string>("SwVersion"), "1.2.3");

  const LogLibrary::StoreReport again = library.storeDeviceLogs(deviceInfo("../W1"), logs);
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.stored, 0u);
  EXPECT_EQ(again.held, 2u);
  EXPECT_EQ(filesBesideIndex(data), std::set<std::string>{"log-___W1-2021-03-04T05_06_07.bin"});
}

// Numbered logs end their names with the count of logs stored before
// them in the same call (held ones and failed ones take no number); their
// fractions keep logs of one second apart; a log without a type gets no
// "LogType".
TEST_F(LogLibraryDeviceLogsTest, NumberedLogsCountWhatThisCallStored) {
  const auto numbered = [](const std::string& start) {
    LogLibrary::DeviceLog log = rawLog(start, start);
    log.numbered = true;
    log.fractionInName = true;
    log.logType.clear();
    return log;
  };
  ASSERT_TRUE(library.storeDeviceLogs(deviceInfo("P1"), {numbered("2021-03-04 05:06:08")}).ok());
  const std::vector<LogLibrary::DeviceLog> logs{numbered("2021-03-04 05:06:07"),
                                                numbered("2021-03-04 05:06:08"),  // held
                                                numbered("2021-03-04 05:06:08.500"),
                                                LogLibrary::DeviceLog{},  // no start: failed
                                                numbered("2021-03-05 00:00:00")};
  const LogLibrary::StoreReport report = library.storeDeviceLogs(deviceInfo("P1"), logs);
  EXPECT_EQ(report.stored, 3u);
  EXPECT_EQ(report.held, 1u);
  EXPECT_EQ(report.failed, 1u);
  const std::set<std::string> expected{
      "log-P1-2021-03-04T05_06_08-0.bin", "log-P1-2021-03-04T05_06_07-0.bin",
      "log-P1-2021-03-04T05_06_08_500-1.bin", "log-P1-2021-03-05T00_00_00-2.bin"};
  EXPECT_EQ(filesBesideIndex(data), expected);
  const pt::ptree entry = library.getDeviceLog("P1", "2021-03-04T05:06:08.500");
  EXPECT_EQ(entry.get<std::string>("Filename"), "log-P1-2021-03-04T05_06_08_500-1.bin");
  EXPECT_FALSE(entry.get_child_optional("LogType"));
}

TEST_F(LogLibraryDeviceLogsTest, EntryTheIndexRefusesLeavesNoFile) {
  pt::ptree info = deviceInfo("S1");
  info.put("name", std::string("bad\0name", 8));  // no index file can hold it
  LogCapture log;
  const LogLibrary::StoreReport report =
      library.storeDeviceLogs(info, {rawLog("2021-03-04 05:06:07", "x")});
  EXPECT_FALSE(report.ok());
  EXPECT_EQ(report.failed, 1u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "log-S1-2021-03-04T05_06_07.bin"));
  EXPECT_TRUE(filesBesideIndex(data).empty());
}

TEST_F(LogLibraryDeviceLogsTest, FailedIndexSaveTakesTheBatchBack) {
  ASSERT_TRUE(library.storeDeviceLogs(deviceInfo("S1"), {rawLog("2021-01-01 10:00:00", "a")}).ok());
  const LogLibrary::DeviceLog second = rawLog("2021-01-02 10:00:00", "b");
  // The log written, the index refused: the log is taken back.
  class IndexRefused : public FaultyFiles {
   public:
    void writeFile(const fs::path& file, const std::string& content) override {
      if (file.filename().string().rfind(LogLibrary::kIndexFileName, 0) == 0)
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
      FaultyFiles::writeFile(file, content);
    }
  };
  library.setFiles(std::make_shared<IndexRefused>());
  LogCapture log;
  const LogLibrary::StoreReport report = library.storeDeviceLogs(deviceInfo("S1"), {second});
  EXPECT_FALSE(report.ok());
  EXPECT_FALSE(report.indexSaved);
  EXPECT_EQ(report.stored, 0u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "log-S1-2021-01-02T10_00_00.bin not kept"));
  const std::set<std::string> first{"log-S1-2021-01-01T10_00_00.bin"};
  EXPECT_EQ(filesBesideIndex(data), first);
  EXPECT_EQ(indexedFiles(data, "S1"), first);
  EXPECT_FALSE(library.hasLog("S1", "2021-01-02T10:00:00.000"));

  library.setFiles(nullptr);
  EXPECT_TRUE(library.storeDeviceLogs(deviceInfo("S1"), {second}).ok());
  EXPECT_EQ(indexedFiles(data, "S1").size(), 2u);
  EXPECT_EQ(filesBesideIndex(data).size(), 2u);
}

}  // namespace
