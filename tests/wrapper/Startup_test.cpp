// The start-up sequence with the shipped config/ folder and real data
// directories: init_Mac loads the log library and the adapter rules, the
// start-up flags stop or skip steps, and a missing or broken configuration
// file stops the start-up after the steps before it ran.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <string>

#include "HolvineApi.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "storage/LogLibrary.h"
#include "support/TempDir.h"
#include "sync/ServiceAdapterFactory.h"
#include "wrapper/Startup.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir / "data";
    config = dir / "config";
    fs::create_directories(data);
    fs::create_directories(config);
    for (const char* f : {"Devices.xml", "ServiceAdapter.xml", "HolvineSettings.xml"})
      fs::copy_file(TestSupport::sourceDir() / "config" / f, config / f);
    // A library left by an earlier run, holding one device of its own name.
    serial = "START" + std::to_string(++sRun);
    writeFile(data / "library.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><Devices><Device>"
              "<Serial>" +
                  serial + "</Serial></Device></Devices>");
  }
  void TearDown() override {
    deinit();
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  }

  // The message of what init_Mac threw; empty when it did not throw.
  std::string initMac() {
    try {
      init_Mac(data.c_str(), config.c_str(), "host.log", nullptr, nullptr, nullptr, nullptr,
               nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  bool libraryLoaded() {
    Holvine::LogLibrary& library = Holvine::LogLibrary::appInstance();
    return library.getDataDirectory() == data && library.hasDevice(serial);
  }

  static int sRun;
  TempDir dir;
  fs::path data, config;
  std::string serial;
};
int StartupTest::sRun = 0;

TEST_F(StartupTest, InitMacLoadsTheLogLibraryAndTheAdapterRules) {
  ASSERT_EQ(initMac(), "");
  EXPECT_TRUE(libraryLoaded());
  const auto service = ServiceAdapterFactory::appInstance().getAdapter("Kestrova");
  ASSERT_TRUE(service);
  EXPECT_NE(service->getAdapter("device"), nullptr);
  EXPECT_NE(service->getAdapter("timeline"), nullptr);

  // The library works on the data directory it was given.
  pt::ptree info;
  info.put("serial", "NEW");
  info.put("version.software", "1.0.0");
  pt::ptree entry;
  entry.put("LogTime", "2015-06-01T12:00:00");
  entry.put("Filename", "a.xml");
  Holvine::LogLibrary::appInstance().addDeviceLog(info, entry);
  Holvine::LogLibrary::appInstance().save();
  pt::ptree saved;
  pt::read_xml((data / "library.xml").string(), saved, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(saved.get_child("Devices").size(), 2u);
}

TEST_F(StartupTest, MissingAdapterRulesStopAfterTheLogLibrary) {
  fs::remove(config / "ServiceAdapter.xml");
  EXPECT_EQ(initMac(), "ServiceAdapter.xml file is missing.");
  EXPECT_TRUE(libraryLoaded());
}

TEST_F(StartupTest, MalformedAdapterRulesPassTheReaderErrorOut) {
  writeFile(config / "ServiceAdapter.xml", "<adapters><s name=\"x\">");
  Holvine::setPaths(data, config, data);
  EXPECT_THROW(Holvine::init(0), pt::xml_parser_error);
  EXPECT_TRUE(libraryLoaded());
  writeFile(config / "ServiceAdapter.xml", "<adapters><!-- no comments here --></adapters>");
  EXPECT_THROW(Holvine::init(0), pt::ptree_bad_path);
}

TEST_F(StartupTest, FlagsStopOrSkipSteps) {
  fs::remove(config / "ServiceAdapter.xml");
  Holvine::setPaths(data, config, data);
  EXPECT_NO_THROW(Holvine::init(Holvine::kInitStopAfterLogLibrary));
  EXPECT_TRUE(libraryLoaded());

  fs::remove(config / "Devices.xml");
  try {
    Holvine::init(Holvine::kInitSkipAdapterRules);
    ADD_FAILURE() << "no exception";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "Devices.xml file is missing.");
  }
}

}  // namespace
