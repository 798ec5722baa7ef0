// Exceptions, directories, library settings and version.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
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
using TestSupport::LogCapture;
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
  void TearDown() override { Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0); }
  TempDir dir;
};

TEST_F(PathsTest, DirectoriesOnlyHoldAndCheckCreatesNestedDirectories) {
  const fs::path data = dir / "a/b/data";
  const fs::path config = dir / "config";
  fs::create_directories(config);
  const std::string logBefore = Holvine::getDebugOutputFilePath();
  const Holvine::Directories directories{data, config, data};
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(Holvine::getDebugOutputFilePath(), logBefore);  // no log opened
  EXPECT_EQ(directories.configFile("Devices.xml"), config / "Devices.xml");
  EXPECT_EQ(directories.devicesFile(), config / "Devices.xml");
  directories.check();
  EXPECT_TRUE(fs::is_directory(data));
}

TEST_F(PathsTest, DirectoryThatCannotBeCreatedThrows) {
  writeFile(dir / "file", "not a directory");
  const Holvine::Directories directories{dir / "file" / "data", dir.path(), dir.path()};
  try {
    directories.check();
    FAIL() << "no exception";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "Failed to create required directory");
  }
}

TEST_F(PathsTest, EmptyDirectoryIsNotSet) {
  const Holvine::Directories directories{"", dir.path(), dir.path()};
  try {
    directories.check();
    FAIL() << "no exception";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "Required directory not set");
  }
}

TEST_F(PathsTest, SettingsFileGivesTheTypedValues) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  writeFile(config / "HolvineSettings.xml",
            "<?xml version=\"1.0\"?><holvine><settings><debugLevel>LOG_LEVEL_ERROR</debugLevel>"
            "<NSPTasks><defaultTimeout>1234</defaultTimeout><maxRetryFlags>3</maxRetryFlags>"
            "</NSPTasks><USB><makerVendorId>0x7a7a</makerVendorId></USB>"
            "<NetworkServer><address>127.0.0.5</address></NetworkServer>"
            "<WebService><hosts><production>rest.example.invalid</production><testing/>"
            "<dev>evil.invalid/x?appkey=</dev><partner>a@b.invalid</partner></hosts>"
            "<extraCaFile>/etc/extra-ca.pem</extraCaFile></WebService></settings></holvine>");
  const Holvine::Settings settings = Holvine::Settings::read(config);
  EXPECT_EQ(settings.webServerHosts,
            (std::map<std::string, std::string>{{"production", "rest.example.invalid"}}));
  EXPECT_EQ(settings.webExtraCaFile, "/etc/extra-ca.pem");
  EXPECT_EQ(settings.debugLevel, LOG_LEVEL_ERROR);
  EXPECT_EQ(settings.nspDefaultTimeout, 1234u);
  EXPECT_EQ(settings.nspMaxRetryFlags, 3u);
  EXPECT_EQ(settings.makerVendorId, 0x7a7a);
  EXPECT_EQ(settings.networkServerAddress, "127.0.0.5");
}

TEST(Settings, GatewayHostsAndPollingBound) {
  struct Case {
    const char* xml;
    std::map<std::string, std::string> hosts;
    std::uint32_t rounds;
    std::uint32_t seconds;
  };
  const std::uint32_t R = Holvine::kDefaultGatewayPollRounds;
  const std::uint32_t S = Holvine::kDefaultGatewayPollSeconds;
  const Case cases[] = {
      {"<WebService/>", {}, R, S},
      {"<WebService><gatewayHosts><production>gw.example.invalid</production>"
       "<development>dev/x</development><preproduction>a:1</preproduction></gatewayHosts>"
       "<gatewayPoll><maxRounds>7</maxRounds><maxSeconds>30</maxSeconds></gatewayPoll>"
       "</WebService>",
       {{"production", "gw.example.invalid"}},
       7,
       30},
      {"<WebService><gatewayPoll><maxRounds>0</maxRounds><maxSeconds>-4</maxSeconds>"
       "</gatewayPoll></WebService>",
       {},
       R,
       S},
      {"<WebService><gatewayPoll><maxRounds>many</maxRounds></gatewayPoll></WebService>", {}, R,
       S},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    LogCapture log;
    const Holvine::Settings settings = Holvine::Settings::fromTree(tree);
    EXPECT_EQ(settings.webGatewayHosts, c.hosts) << c.xml;
    EXPECT_EQ(settings.gatewayPollRounds, c.rounds) << c.xml;
    EXPECT_EQ(settings.gatewayPollSeconds, c.seconds) << c.xml;
    EXPECT_TRUE(settings.webServerHosts.empty()) << c.xml;
  }
  // The cap on requests from the service's data: a whole number from 1.
  const std::pair<const char*, std::uint32_t> caps[] = {
      {"<WebService/>", Holvine::kDefaultServiceDataRequests},
      {"<WebService><maxRequestsFromServiceData>25</maxRequestsFromServiceData></WebService>", 25},
      {"<WebService><maxRequestsFromServiceData>0</maxRequestsFromServiceData></WebService>",
       Holvine::kDefaultServiceDataRequests},
      {"<WebService><maxRequestsFromServiceData>x</maxRequestsFromServiceData></WebService>",
       Holvine::kDefaultServiceDataRequests},
  };
  for (const auto& [xml, cap] : caps) {
    std::istringstream in(xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    EXPECT_EQ(Holvine::Settings::fromTree(tree).serviceDataRequests, cap) << xml;
  }
}

TEST_F(PathsTest, MissingOrUnreadableSettingsGiveTheDefaults) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  for (const char* text : {static_cast<const char*>(nullptr), "<holvine><settings><debugLevel>"}) {
    if (text) writeFile(config / "HolvineSettings.xml", text);
    LogCapture log;
    const Holvine::Settings settings = Holvine::Settings::read(config);
    EXPECT_FALSE(settings.debugLevel.has_value());
    EXPECT_FALSE(settings.nspDefaultTimeout.has_value());
    EXPECT_FALSE(settings.nspMaxRetryFlags.has_value());
    EXPECT_EQ(settings.makerVendorId, Holvine::kDefaultMakerVendorId);
    EXPECT_EQ(settings.networkServerAddress, "127.0.0.1");
    EXPECT_TRUE(settings.webServerHosts.empty());
    EXPECT_TRUE(settings.webExtraCaFile.empty());
    if (text) {
      EXPECT_TRUE(log.contains("HolvineSettings.xml xml read error")) << text;
    }
  }
}

TEST(Settings, DocumentsAndValues) {
  struct Case {
    const char* xml;
    std::optional<int> level;
    std::optional<std::uint32_t> timeout;
  };
  const Case cases[] = {
      // A root other than "holvine" is used whole.
      {"<debugLevel>LOG_LEVEL_TRACE</debugLevel>", 0, std::nullopt},
      {"<holvine><settings><debugLevel>verbose</debugLevel></settings></holvine>", 5, std::nullopt},
      {"<holvine><settings><NSPTasks><defaultTimeout>-1</defaultTimeout></NSPTasks></settings>"
       "</holvine>",
       std::nullopt, std::nullopt},
      {"<NSPTasks><defaultTimeout>4294967296</defaultTimeout></NSPTasks>", std::nullopt,
       std::nullopt},
      {"<NSPTasks><defaultTimeout>4294967295</defaultTimeout></NSPTasks>", std::nullopt,
       0xFFFFFFFFu},
      {"<NSPTasks><defaultTimeout>soon</defaultTimeout></NSPTasks>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    const Holvine::Settings settings = Holvine::Settings::fromTree(tree);
    EXPECT_EQ(settings.debugLevel, c.level) << c.xml;
    EXPECT_EQ(settings.nspDefaultTimeout, c.timeout) << c.xml;
  }
}

// Whatever stands in place of the settings file, start-up goes on with the
// defaults, without hanging on a FIFO or overflowing the stack.
TEST_F(PathsTest, HostileSettingsFilesFallBackToDefaults) {
  const fs::path config = dir / "config";
  fs::create_directories(config);
  for (const auto kind : {TestSupport::Hostile::DeepNesting, TestSupport::Hostile::Fifo,
                          TestSupport::Hostile::Oversize, TestSupport::Hostile::Directory}) {
    TestSupport::makeHostile(kind, config / "HolvineSettings.xml", Holvine::kMaxXmlFileSize + 1,
                             "holvine");
    TestSupport::FifoReleaser releaser(config / "HolvineSettings.xml");
    TestSupport::LogCapture log;
    const Holvine::Settings settings = Holvine::Settings::read(config);
    EXPECT_FALSE(settings.debugLevel.has_value()) << TestSupport::hostileName(kind);
    EXPECT_EQ(settings.networkServerAddress, "127.0.0.1") << TestSupport::hostileName(kind);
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
}

// The environment's locale converts; the process's locale stays.
class EnvironmentLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    if (old) mOld = old;
  }
  void TearDown() override {
    if (mOld)
      setenv("LC_ALL", mOld->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  std::optional<std::string> mOld;
};

TEST_F(EnvironmentLocale, ConvertsStrictlyAndLeavesTheProcessLocale) {
  struct Case {
    const char* locale;
    const char* text;
    std::optional<std::wstring> wide;
  };
  const Case cases[] = {
      {"C", "dir/\xc3\xa9", L"dir/\u00e9"},  // "C": UTF-8
      {"C", "dir/\xef\xbf\xbd", L"dir/\ufffd"},  // a replacement character given as such
      {"C", "bad\xff", std::nullopt},
      {"C", "bad\xc3", std::nullopt},
      {"C", "over\xc0\xaf", std::nullopt},
      {"C.UTF-8", "dir/\xc3\xa9", L"dir/\u00e9"},
      {"C.UTF-8", "bad\xff", std::nullopt},
      {"no_SUCH.locale", "dir/\xc3\xa9", L"dir/\u00e9"},  // unusable: as "C"
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(Util::environmentToWide(c.text), c.wide) << c.locale << " " << c.text;
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  }
  EXPECT_EQ(Util::environmentToWide(nullptr), std::wstring());
}

TEST(WideText, StrictEncodingRefusesNonScalars) {
  EXPECT_EQ(Util::wideToUtf8Strict(L"Tauchg\u00e4nge"), "Tauchg\xc3\xa4nge");
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
  EXPECT_FALSE(Util::wideToUtf8Strict(surrogate).has_value());
  EXPECT_FALSE(Util::wideToUtf8Strict(beyond).has_value());
}

}  // namespace
