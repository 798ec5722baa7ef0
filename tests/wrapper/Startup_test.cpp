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
#include "core/XmlFile.h"
#include "storage/LogLibrary.h"
#include "support/HostileFiles.h"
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

// Whatever stands in place of a required configuration file, init_Mac
// reports it as unreadable: no hang on a FIFO, no stack overflow on deep
// nesting, no huge read; the steps before it stay done.
TEST_F(StartupTest, HostileConfigurationFilesStopTheStartUpWithAnError) {
  const struct {
    const char* file;
    const char* root;
  } files[] = {{"ServiceAdapter.xml", "adapters"}, {"Devices.xml", "devices"}};
  const struct {
    TestSupport::Hostile kind;
    const char* reason;
  } kinds[] = {
      {TestSupport::Hostile::DeepNesting, ": document nested deeper than 256 elements"},
      {TestSupport::Hostile::Fifo, ": not a regular file"},
      {TestSupport::Hostile::Oversize, ": larger than the limit of 67108864 bytes"},
      {TestSupport::Hostile::Directory, ": not a regular file"},
  };
  for (const auto& f : files) {
    const fs::path file = config / f.file;
    const std::string good = TestSupport::readFile(file);
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(f.file) + ", " + TestSupport::hostileName(k.kind));
      TestSupport::makeHostile(k.kind, file, Holvine::kMaxXmlFileSize + 1, f.root);
      TestSupport::FifoReleaser releaser(file);
      const std::string error = initMac();
      EXPECT_NE(error.find(f.file), std::string::npos) << error;
      EXPECT_NE(error.find(k.reason), std::string::npos) << error;
      EXPECT_TRUE(libraryLoaded());
      deinit();
    }
    fs::remove_all(file);
    writeFile(file, good);
  }
  EXPECT_EQ(initMac(), "");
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
