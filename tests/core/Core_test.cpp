// Exceptions, directories, library settings and version.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "core/WideText.h"
#include "core/XmlFile.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

TEST(Exceptions, CarryTheirMessageAndAreStdExceptions) {
  try {
    throw DeviceException("bad header");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "bad header");
    EXPECT_NE(dynamic_cast<const HolvineException*>(&e), nullptr);
  }
  EXPECT_THROW(throw AssertException("x"), HolvineException);
}

TEST(Exceptions, AssertMacroNamesFileLineAndExpression) {
  const int depth = 3;
  EXPECT_NO_THROW(HOLVINE_ASSERT(depth == 3));
  try {
    HOLVINE_ASSERT(depth > 10);
    FAIL() << "no exception";
  } catch (const AssertException& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Assert failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("Core_test.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find(") 'depth > 10'"), std::string::npos) << text;
  }
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { Holvine::Settings::reset(); }
  void TearDown() override {
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
    Holvine::Settings::reset();
  }
  TempDir dir;
};

TEST_F(PathsTest, SetPathsCreatesNestedDirectoriesAndOpensTheDefaultLog) {
  const fs::path data = dir / "a/b/data";
  const fs::path config = dir / "config";
  fs::create_directories(config);
  Holvine::setPaths(data, config, data);
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(Holvine::getDataDirectory(), data);
  EXPECT_EQ(Holvine::getConfigDirectory(), config);
  EXPECT_EQ(Holvine::getTmpDirectory(), data);
  EXPECT_EQ(Holvine::getDebugOutputFilePath(), (data / "varkelapp.log").string());
  EXPECT_EQ(Holvine::getConfigFile("Devices.xml"), config / "Devices.xml");
  EXPECT_EQ(Holvine::getDevicesFile(), config / "Devices.xml");
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_INFO);  // no settings file
}

TEST_F(PathsTest, DirectoryThatCannotBeCreatedThrows) {
  writeFile(dir / "file", "not a directory");
  try {
    Holvine::setPaths(dir / "file" / "data", dir.path(), dir.path());
    FAIL() << "no exception";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "Failed to create required directory");
  }
}

TEST_F(PathsTest, EmptyDirectoryIsNotSet) {
  Holvine::setDataDirectory("");
  Holvine::setConfigDirectory(dir.path());
  Holvine::setTmpDirectory(dir.path());
  try {
    Holvine::checkPaths();
    FAIL() << "no exception";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "Required directory not set");
  }
}

TEST_F(PathsTest, SettingsFileSetsTheLevelAndKeys) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  writeFile(config / "HolvineSettings.xml",
            "<?xml version=\"1.0\"?><holvine><settings><debugLevel>LOG_LEVEL_ERROR</debugLevel>"
            "<NSPTasks><defaultTimeout>1234</defaultTimeout></NSPTasks></settings></holvine>");
  Holvine::setPaths(dir / "data", config, dir / "data");
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_ERROR);
  EXPECT_EQ(Holvine::Settings::getSettings().get<int>("NSPTasks.defaultTimeout", 5000), 1234);
}

TEST_F(PathsTest, UnreadableSettingsFallBackToDefaults) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  writeFile(config / "HolvineSettings.xml", "<holvine><settings><debugLevel>");
  Holvine::setPaths(dir / "data", config, dir / "data");
  EXPECT_TRUE(Holvine::Settings::getSettings().empty());
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_INFO);
}

// Whatever stands in place of the settings file, start-up goes on with the
// defaults, without hanging on a FIFO or overflowing the stack.
TEST_F(PathsTest, HostileSettingsFilesFallBackToDefaults) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  for (const auto kind : {TestSupport::Hostile::DeepNesting, TestSupport::Hostile::Fifo,
                          TestSupport::Hostile::Oversize, TestSupport::Hostile::Directory}) {
    Holvine::Settings::reset();
    TestSupport::makeHostile(kind, config / "HolvineSettings.xml", Holvine::kMaxXmlFileSize + 1,
                             "holvine");
    TestSupport::FifoReleaser releaser(config / "HolvineSettings.xml");
    TestSupport::LogCapture log;
    Holvine::setPaths(dir / "data", config, dir / "data");
    EXPECT_TRUE(Holvine::Settings::getSettings().empty()) << TestSupport::hostileName(kind);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                        "HolvineSettings.xml xml read error. Using default values instead."))
        << TestSupport::hostileName(kind);
  }
}

TEST(Settings, LevelNames) {
  EXPECT_EQ(Holvine::debugLevelFromName("LOG_LEVEL_TRACE"), 0);
  EXPECT_EQ(Holvine::debugLevelFromName("LOG_LEVEL_DEBUG"), 1);
  EXPECT_EQ(Holvine::debugLevelFromName("LOG_LEVEL_INFO"), 2);
  EXPECT_EQ(Holvine::debugLevelFromName("LOG_LEVEL_SUCCESS"), 3);
  EXPECT_EQ(Holvine::debugLevelFromName("LOG_LEVEL_ERROR"), 4);
  EXPECT_EQ(Holvine::debugLevelFromName("verbose"), 5);
}

TEST(Version, TextNumbersAndRevision) {
  EXPECT_EQ(Holvine::getVersionString(), "2.25.0");
  EXPECT_EQ(Holvine::getRevision(), "-1-g3330006f2");
  EXPECT_EQ(Holvine::getVersionMajor(), 2u);
  EXPECT_EQ(Holvine::getVersionMinor(), 25u);
  EXPECT_EQ(Holvine::getVersionPatch(), 0u);
  EXPECT_EQ(Holvine::getBuildNumber(), 0);
  EXPECT_EQ(Holvine::breakVersion("1..2.3"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(Version, RescueNormalisesVersionTexts) {
  const struct {
    const char* in;
    const char* out;
    const char* rest;
  } cases[] = {
      {"2.25.0-1-g3330006f2", "2.25.0", "-1-g3330006f2"},
      {"1.2", "1.2.0", ""},
      {"v3.4.5 beta", "3.4.5", "beta"},
  };
  for (const auto& c : cases) {
    std::string rest;
    EXPECT_EQ(Util::rescueHolvineVersionString(c.in, rest), c.out) << c.in;
    EXPECT_EQ(rest, c.rest) << c.in;
  }
  std::string rest;
  EXPECT_THROW(Util::rescueHolvineVersionString("none", rest), std::out_of_range);
}

TEST(WideText, RoundTripsAndReplacesMalformedBytes) {
  EXPECT_EQ(Util::utf8ToWide("Tauchg\xc3\xa4nge \xe2\x82\xac"), L"Tauchg\u00e4nge \u20ac");
  EXPECT_EQ(Util::wideToUtf8(L"\U0001F420"), "\xf0\x9f\x90\xa0");
  EXPECT_EQ(Util::utf8ToWide("a\xc3"), L"a\ufffd");
  EXPECT_EQ(Util::utf8ToWide("\xff"), L"\ufffd");
  EXPECT_EQ(Util::localeToWide("dir/\xc3\xa9"), L"dir/\u00e9");  // "C" locale: UTF-8
}

}  // namespace
