// The diagnostic log archive: its unique names, its entries read back with
// minizip, extras kept away from the logs, credentials kept out of it and
// the failures with their log lines; the event-log blocks.
#include "cloud/LogZip.h"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <regex>
#include <sstream>

#include "support/ZipEntries.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Ombrel::LogExtras;
using TestSupport::readFile;
using TestSupport::writeFile;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The names of the files directly inside the folder.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LogZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(logs);
    fs::create_directories(archives);
    writeFile(logs / "holvine.log", "line one\nline two\n");
    writeFile(logs / "library.xml", "<library/>");
    fs::create_directories(logs / "sub");
    writeFile(logs / "sub" / "deep.txt", "not packed");
  }

  TestSupport::TempDir dir;
  fs::path logs = dir.path() / "logs";
  fs::path archives = dir.path() / "archives";
};

TEST_F(LogZipTest, NamesAreUniqueInTheDirectoryAndEntriesAreLogsThenExtras) {
  const LogExtras extras{{"EventLog_a.txt", bytesOf("events")}, {"b.bin", bytesOf("\x01\x02")}};
  TestSupport::LogCapture log;
  const fs::path first = Ombrel::makeLogZip(archives, logs, &extras);
  const fs::path second = Ombrel::makeLogZip(archives, logs, nullptr);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  const std::regex name(R"(varkel\.[A-Za-z0-9]{6}\.zip)");
  for (const fs::path& archive : {first, second}) {
    EXPECT_EQ(archive.parent_path(), archives);
    EXPECT_TRUE(std::regex_match(archive.filename().string(), name)) << archive;
    EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "makeLogZip() zip is named " + archive.string()));
  }
  // Only the two archives are left: the private directory went with the
  // packing, and the logs directory is as it was.
  EXPECT_EQ(namesIn(archives).size(), 2u);
  EXPECT_EQ(namesIn(logs), (std::vector<std::string>{"holvine.log", "library.xml", "sub"}));

  const auto entries = TestSupport::readZip(first);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  std::vector<std::string> logNames{(*entries)[0].first, (*entries)[1].first};
  std::sort(logNames.begin(), logNames.end());
  EXPECT_EQ(logNames, (std::vector<std::string>{"holvine.log", "library.xml"}));
  EXPECT_EQ((*entries)[2], (std::pair<std::string, std::string>{"EventLog_a.txt", "events"}));
  EXPECT_EQ((*entries)[3], (std::pair<std::string, std::string>{"b.bin", "\x01\x02"}));
  const auto contents = TestSupport::zipContents(*entries);
  EXPECT_EQ(contents.at("holvine.log"), "line one\nline two\n");
  EXPECT_EQ(TestSupport::readZip(second)->size(), 2u);
  EXPECT_TRUE(log.linesAt(LOG_LEVEL_ERROR).empty());
}

TEST_F(LogZipTest, ExtrasNeverTouchTheLogsAndTakePlainNamesOnly) {
  writeFile(logs / "same.txt", "the log's own");
  writeFile(logs / "empty.txt", "kept too");
  const LogExtras extras{{"same.txt", bytesOf("extra")},
                         {"empty.txt", {}},
                         {"../x", bytesOf("escape")},
                         {"a/b", bytesOf("nested")},
                         {"..", bytesOf("dots")}};
  TestSupport::LogCapture log;
  const fs::path archive = Ombrel::makeLogZip(archives, logs, &extras);
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(readFile(logs / "same.txt"), "the log's own");
  EXPECT_EQ(readFile(logs / "empty.txt"), "kept too");
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  EXPECT_FALSE(fs::exists(archives / "x"));
  EXPECT_EQ(namesIn(archives), std::vector<std::string>{archive.filename().string()});

  const auto entries = TestSupport::readZip(archive);
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string, std::string>> same;
  for (const auto& entry : *entries) {
    EXPECT_NE(entry.second, "escape");
    EXPECT_NE(entry.second, "nested");
    if (entry.first == "same.txt") same.push_back(entry);
  }
  EXPECT_EQ(same.size(), 2u);
  EXPECT_EQ(entries->size(), 5u);  // four logs and one extra
  EXPECT_EQ(log.count("makeLogZip() left out an extra"), 3u);
}

TEST_F(LogZipTest, ASingleLogFileIsPackedWithTheExtras) {
  const LogExtras extras{{"extra.txt", bytesOf("x")}};
  const fs::path archive = Ombrel::makeLogZip(archives, logs / "holvine.log", &extras);
  ASSERT_FALSE(archive.empty());
  const auto entries = TestSupport::readZip(archive);
  ASSERT_TRUE(entries);
  EXPECT_EQ(TestSupport::zipContents(*entries),
            (std::map<std::string, std::string>{{"holvine.log", "line one\nline two\n"},
                                                {"extra.txt", "x"}}));
  EXPECT_EQ(namesIn(logs), (std::vector<std::string>{"holvine.log", "library.xml", "sub"}));
}

TEST_F(LogZipTest, CredentialsStayOutOfTheArchive) {
  writeFile(logs / "settings_1234.xml",
            "<zml><DeviceSettings><Weight>70</Weight><Personal><KestrovaCredentials>"
            "<UserKey>secret-user-key</UserKey><Email>a@b.example</Email>"
            "</KestrovaCredentials></Personal></DeviceSettings></zml>");
  writeFile(logs / "service.json",
            R"({"zml":{"KestrovaCredentials":{"UserKey":"secret-user-key"},"Units":"metric"}})");
  writeFile(logs / "broken.xml", "<a>KestrovaCredentials secret-user-key");
  writeFile(logs / "broken.json", R"(  {"KestrovaCredentials":{"UserKey":"secret-user-key")");
  // The library's log and a descriptor cache name the word, never a value.
  const std::string logText =
      "2027-01-01 10:00:00 DEBUG PivraDevice::loadKVCredentials called\n<no markup>\n";
  writeFile(logs / "holvine.log", logText);
  const std::string cache("VEXA\x00\x01zml.DeviceSettings.Personal.KestrovaCredentials.Key\x00\x07",
                          59);
  writeFile(logs / "S1_descriptors.bin", cache);
  TestSupport::LogCapture log;
  const fs::path archive = Ombrel::makeLogZip(archives, logs, nullptr);
  ASSERT_FALSE(archive.empty());
  const auto entries = TestSupport::readZip(archive);
  ASSERT_TRUE(entries);
  const auto contents = TestSupport::zipContents(*entries);
  for (const auto& [name, bytes] : contents) {
    EXPECT_EQ(bytes.find("secret-user-key"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("a@b.example"), std::string::npos) << name;
  }
  EXPECT_EQ(contents.count("broken.xml"), 0u);
  EXPECT_EQ(contents.count("broken.json"), 0u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "left out a log file holding credentials: broken.xml"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "left out a log file holding credentials: broken.json"));
  ASSERT_EQ(contents.count("holvine.log"), 1u);
  EXPECT_EQ(contents.at("holvine.log"), logText);
  ASSERT_EQ(contents.count("S1_descriptors.bin"), 1u);
  EXPECT_EQ(contents.at("S1_descriptors.bin"), cache);
  ASSERT_EQ(contents.count("settings_1234.xml"), 1u);
  std::istringstream xml(contents.at("settings_1234.xml"));
  pt::ptree settings;
  pt::read_xml(xml, settings);
  EXPECT_EQ(settings.get<std::string>("zml.DeviceSettings.Weight"), "70");
  EXPECT_TRUE(contents.at("service.json").find("metric") != std::string::npos);
  // The files themselves are unchanged.
  EXPECT_NE(readFile(logs / "settings_1234.xml").find("secret-user-key"), std::string::npos);
  for (const auto& [level, line] : log.lines()) {
    EXPECT_EQ(line.find("secret-user-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("a@b.example"), std::string::npos) << line;
  }
}

TEST_F(LogZipTest, FailuresGiveAnEmptyPathWithTheirErrorLine) {
  struct Case {
    fs::path directory;
    fs::path logs;
    const char* line;
  };
  const Case cases[] = {
      {archives, dir.path() / "missing", "makeLogZip() failed"},
      {dir.path() / "no-such-folder", logs, "makeZipFile() filesystem_error exception"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    EXPECT_TRUE(Ombrel::makeLogZip(c.directory, c.logs, nullptr).empty()) << c.line;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.line)) << c.line;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "makeLogZip() failed")) << c.line;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

TEST(EventLog, ATreeBecomesAnXmlBlockBesideACopyOfTheExtras) {
  pt::ptree events;
  events.put("Events.Event.Time", "10:00");
  const LogExtras given{{"other.txt", bytesOf("o")}, {"EventLog_dive.txt", bytesOf("old")}};
  const LogExtras out = Ombrel::getEventLog("dive", events, &given);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at("other.txt"), bytesOf("o"));
  const std::string xml(out.at("EventLog_dive.txt").begin(), out.at("EventLog_dive.txt").end());
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Events>\n  <Event>\n    "
            "<Time>10:00</Time>\n  </Event>\n</Events>\n");

  EXPECT_EQ(Ombrel::getEventLog("dive", pt::ptree(), &given), given);
  EXPECT_TRUE(Ombrel::getEventLog("dive", pt::ptree(), nullptr).empty());
  EXPECT_EQ(Ombrel::getEventLog("x", events, nullptr).count("EventLog_x.txt"), 1u);
}

}  // namespace
