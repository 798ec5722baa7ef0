// The start-up sequence with the shipped config/ folder and real data
// directories: init_Mac loads the log library and the adapter rules, the
// start-up flags stop or skip steps, and a missing or broken configuration
// file stops the start-up after the steps before it ran.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <string>

#include "HolvineApi.h"
#include "cloud/KestrovaService.h"
#include "cloud/ParvelService.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/XmlFile.h"
#include "discovery/DeviceManager.h"
#include "discovery/DeviceMatcher.h"
#include "discovery/DiscoveryParts.h"
#include "ports/PortManager.h"
#include "storage/LogLibrary.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/ServiceType.h"
#include "wrapper/HolvineWrapper.h"
#include "wrapper/Startup.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using TestSupport::LogCapture;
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
    // One device only. A test that adds another and saves can therefore expect exactly two.
    writeFile(data / "library.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><Devices><Device>"
              "<Serial>" +
                  serial + "</Serial></Device></Devices>");
  }
  // The debug output belongs to the process, not to the fixture, so it is set again after deinit()
  // rather than left at a file in the temporary directory about to be deleted.
  void TearDown() override {
    deinit();
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  }

  // The message of what init_Mac threw; empty when it did not throw.
  std::string initMac() {
    // The exception becomes its message so that a test can compare it directly. An empty result
    // alone does not prove that a start-up ran, since a refused second init_Mac gives one as well.
    try {
      init_Mac(data.c_str(), config.c_str(), "host.log", nullptr, nullptr, nullptr, nullptr,
               nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // A service object made the host's way, for the production server.
  Ombrel::KestrovaService& productionService() {
    // The fixture owns the object. The returned reference lasts until the next call or an
    // mService.reset(), so fetch it anew instead of keeping it.
    mService.reset(Ombrel::WebService::create("app-key", Kestrova::PRODUCTION, false));
    auto* service = dynamic_cast<Ombrel::KestrovaService*>(mService.get());
    // The last argument of create picks the client: false gives the direct service wanted here,
    // true the gateway client. A wrong type ends the test with an exception instead of a null
    // dereference.
    if (!service) throw std::runtime_error("no direct client");
    return *service;
  }
  bool libraryLoaded(Holvine::LogLibrary& library) {
    // The directory alone would also match a library whose file was never read; the planted serial
    // shows that its content was loaded.
    return library.getDataDirectory() == data && library.hasDevice(serial);
  }
  // The running library's log library is the one of the data directory.
  bool libraryLoaded() { return s_holvineWrapper && libraryLoaded(s_holvineWrapper->logLibrary()); }
  // The start-up's own steps into a context of the test's: the message of
  // what they threw (empty when nothing), the context keeping the parts
  // started before.
  std::string initInto(Holvine::StartupContext& context, int flags = 0) {
    // The caller owns the context, so its library is still there after a throw. init_Mac, by
    // contrast, leaves no wrapper behind when it fails.
    try {
      Holvine::init(context, Holvine::Directories{data, config, data}, flags);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Static because gtest builds a new fixture object for each test. The counter goes on across
  // them, giving START1, START2 and so on, so a library surviving from an earlier test would not
  // pass for the current one.
  static int sRun;
  std::unique_ptr<Ombrel::WebService> mService;
  TempDir dir;
  fs::path data, config;
  std::string serial;
};
int StartupTest::sRun = 0;

TEST_F(StartupTest, InitMacLoadsTheLogLibraryAndTheAdapterRules) {
  ASSERT_EQ(initMac(), "");
  EXPECT_TRUE(libraryLoaded());
  const auto service = s_holvineWrapper->serviceAdapters().getAdapter("Kestrova");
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
  s_holvineWrapper->logLibrary().addDeviceLog(info, entry);
  s_holvineWrapper->logLibrary().save();
  pt::ptree saved;
  pt::read_xml((data / "library.xml").string(), saved, pt::xml_parser::trim_whitespace);
  // The planted device plus NEW, which shows that save() wrote to the given directory and kept
  // what was loaded.
  EXPECT_EQ(saved.get_child("Devices").size(), 2u);
}

TEST_F(StartupTest, MissingAdapterRulesStopAfterTheLogLibrary) {
  fs::remove(config / "ServiceAdapter.xml");
  EXPECT_EQ(initMac(), "ServiceAdapter.xml file is missing.");
  EXPECT_FALSE(s_holvineWrapper);  // a failed start-up leaves nothing started
  // Repeats the failure with a context of the test's own, because the failed init_Mac left nothing
  // to look into. The loaded library shows that it comes before the rules.
  Holvine::StartupContext context;
  EXPECT_EQ(initInto(context), "ServiceAdapter.xml file is missing.");
  EXPECT_TRUE(libraryLoaded(*context.library));
}

TEST_F(StartupTest, MalformedAdapterRulesPassTheReaderErrorOut) {
  // The elements are never closed, so the XML reader itself fails.
  writeFile(config / "ServiceAdapter.xml", "<adapters><s name=\"x\">");
  const Holvine::Directories directories{data, config, data};
  Holvine::StartupContext context;
  EXPECT_THROW(Holvine::init(context, directories, 0), pt::xml_parser_error);
  EXPECT_TRUE(libraryLoaded(*context.library));
  // Well-formed XML this time, but without a usable adapter entry. The error now comes from a
  // lookup in the parsed tree, hence the other exception type.
  writeFile(config / "ServiceAdapter.xml", "<adapters><!-- no comments here --></adapters>");
  Holvine::StartupContext second;
  EXPECT_THROW(Holvine::init(second, directories, 0), pt::ptree_bad_path);
}

// Whatever stands in place of a required configuration file, init_Mac
// reports it as unreadable: no hang on a FIFO, no stack overflow on deep
// nesting, no huge read; the steps before it stay done.
TEST_F(StartupTest, HostileConfigurationFilesStopTheStartUpWithAnError) {
  // One file is spoilt at a time while the other stays good, so the error can be traced to the
  // file under test. With four kinds each, this makes eight cases.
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
    // Kept to put the file back before the next one is tried. Otherwise a spoilt
    // ServiceAdapter.xml would stop the start-up before Devices.xml is read.
    const std::string good = TestSupport::readFile(file);
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(f.file) + ", " + TestSupport::hostileName(k.kind));
      // One byte above the reader's limit, so the oversize case tests the boundary itself.
      TestSupport::makeHostile(k.kind, file, Holvine::kMaxXmlFileSize + 1, f.root);
      TestSupport::FifoReleaser releaser(file);
      Holvine::StartupContext context;
      const std::string error = initInto(context);
      // The message must name both the file and the reason, or a host could not tell which of its
      // configuration files to look at.
      EXPECT_NE(error.find(f.file), std::string::npos) << error;
      EXPECT_NE(error.find(k.reason), std::string::npos) << error;
      EXPECT_TRUE(libraryLoaded(*context.library));
    }
    // remove_all, since a directory may stand in the file's place after the last kind.
    fs::remove_all(file);
    writeFile(file, good);
  }
  // With both files restored the same directories start normally, so the errors came from the
  // spoilt files alone.
  EXPECT_EQ(initMac(), "");
}

TEST_F(StartupTest, FlagsStopOrSkipSteps) {
  fs::remove(config / "ServiceAdapter.xml");
  Holvine::StartupContext stopped;
  // ServiceAdapter.xml is missing, yet there is no error: the flag ends the sequence before the
  // rules are read.
  EXPECT_EQ(initInto(stopped, Holvine::kInitStopAfterLogLibrary), "");
  EXPECT_TRUE(libraryLoaded(*stopped.library));

  fs::remove(config / "Devices.xml");
  Holvine::StartupContext skipped;
  // Both files are gone now. That the complaint is about Devices.xml shows that the rules step was
  // passed over and the sequence went on.
  EXPECT_EQ(initInto(skipped, Holvine::kInitSkipAdapterRules), "Devices.xml file is missing.");
}

TEST_F(StartupTest, TheGatewayClientGetsItsHostsPollingBoundAndDataDirectory) {
  writeFile(config / "HolvineSettings.xml",
            "<holvine><settings><WebService><gatewayHosts><production>gw.example.invalid"
            "</production></gatewayHosts><gatewayPoll><maxRounds>7</maxRounds><maxSeconds>90"
            "</maxSeconds></gatewayPoll></WebService></settings></holvine>");
  ASSERT_EQ(initMac(), "");
  // The last argument, true, asks for the gateway client, which the cast below relies on.
  mService.reset(Ombrel::WebService::create("app-key", Kestrova::PRODUCTION, true));
  auto* gateway = dynamic_cast<Ombrel::ParvelService*>(mService.get());
  ASSERT_NE(gateway, nullptr);
  // The settings give only the host name; the scheme and the "/parvel-prod" prefix are added by
  // the library.
  EXPECT_EQ(gateway->getUrl(), "https://gw.example.invalid/parvel-prod");
  EXPECT_EQ(gateway->getWebSettings().gatewayPollRounds, 7u);
  EXPECT_EQ(gateway->getWebSettings().gatewayPollTime, std::chrono::seconds(90));
  EXPECT_EQ(gateway->dataDirectory(), data);
  // The client is released before deinit(), so it does not outlive the library it was created
  // under.
  mService.reset();
  deinit();
}

TEST_F(StartupTest, EveryStartUpReadsTheSettingsAndTheirLevelHolds) {
  writeFile(config / "HolvineSettings.xml",
            "<holvine><settings><debugLevel>LOG_LEVEL_ERROR</debugLevel>"
            "<NSPTasks><defaultTimeout>250</defaultTimeout></NSPTasks>"
            "<USB><makerVendorId>0x7a7a</makerVendorId></USB>"
            "<NetworkServer><address>127.0.0.9</address></NetworkServer>"
            "<WebService><hosts><production>rest.example.invalid</production></hosts>"
            "<extraCaFile>/etc/holvine/ca.pem</extraCaFile></WebService></settings></holvine>");
  ASSERT_EQ(initMac(), "");
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_ERROR);  // not forced to INFO by the host log
  EXPECT_EQ(productionService().getServerUrl(), "https://rest.example.invalid");
  EXPECT_EQ(productionService().getWebSettings().extraCaFile, "/etc/holvine/ca.pem");
  const DeviceContext& devices = DeviceManager::appInstance().matcher().getDeviceContext();
  EXPECT_EQ(devices.dataDirectory, data);
  EXPECT_EQ(devices.nspDefaultTimeout, 250u);
  // The settings leave this value out, so it stays unset although its neighbour, the default
  // timeout, is given.
  EXPECT_FALSE(devices.nspMaxRetryFlags);
  const Tessarine::PortSettings& ports = DeviceManager::appInstance().ports().getSettings();
  // The value is written in hexadecimal in the settings, so the "0x" prefix must be understood
  // when it is read.
  EXPECT_EQ(ports.makerVendorId, 0x7a7a);
  EXPECT_EQ(ports.networkServerAddress, "127.0.0.9");
  deinit();

  // Another configuration after deinit: its values, and the defaults for
  // what it leaves out.
  fs::remove(config / "HolvineSettings.xml");
  // Unlike the adapter rules and the device list, the settings file may be missing: the start-up
  // succeeds on defaults.
  ASSERT_EQ(initMac(), "");
  // The ERROR level of the first start-up must not carry over. The same goes for the timeout,
  // vendor id, address, server and CA file checked below.
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_INFO);
  EXPECT_FALSE(DeviceManager::appInstance().matcher().getDeviceContext().nspDefaultTimeout);
  EXPECT_EQ(DeviceManager::appInstance().ports().getSettings().makerVendorId,
            Holvine::kDefaultMakerVendorId);
  EXPECT_EQ(DeviceManager::appInstance().ports().getSettings().networkServerAddress, "127.0.0.1");
  EXPECT_EQ(productionService().getServerUrl(), "https://production.kestrova.invalid");
  EXPECT_EQ(productionService().getWebSettings().extraCaFile, "");
}

// The start-up makes the process's device manager, which every device
// gets the started log library from; the shut-down destroys it.
TEST_F(StartupTest, TheStartUpOwnsThePartsAndTheShutDownEndsThem) {
  ASSERT_EQ(initMac(), "");
  // This reference is dead once deinit() has run, so the checks after it call appInstance() again,
  // which then throws.
  DeviceManager& manager = DeviceManager::appInstance();
  EXPECT_TRUE(manager.isRunning());
  // Compares addresses: devices must get the very library object the wrapper holds, not a second
  // one loaded from the same file.
  EXPECT_EQ(manager.matcher().getDeviceContext().logLibrary, &s_holvineWrapper->logLibrary());
  ASSERT_NE(manager.parts(), nullptr);
  EXPECT_FALSE(manager.parts()->devices.getDeviceClasses().empty());
  deinit();
  EXPECT_THROW(DeviceManager::appInstance(), HolvineException);

  // A second start-up in the process registers and loads anew.
  ASSERT_EQ(initMac(), "");
  EXPECT_TRUE(libraryLoaded());
  EXPECT_FALSE(DeviceManager::appInstance().parts()->devices.getDeviceClasses().empty());
}

TEST_F(StartupTest, SecondInitMacIsRefusedAndTheFirstStays) {
  ASSERT_EQ(initMac(), "");
  const fs::path firstData = data;
  // A directory that does not exist yet, so a second start-up that went ahead would give itself
  // away by creating it.
  data = dir / "other";
  LogCapture log;
  // The refusal is logged and not thrown, so the message is empty and only the log shows what
  // happened.
  EXPECT_EQ(initMac(), "");
  EXPECT_TRUE(log.contains("init_Mac: the library is already initialised; call deinit first"));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(s_holvineWrapper->logLibrary().getDataDirectory(), firstData);
}

// Needs no fixture: the function is given a path and a name, and nothing has to exist on disk.
TEST(LogName, StaysInsideTheDataDirectory) {
  const fs::path data = "/data";
  // What counts is ".." as a whole path component: "a..b.log" passes, while "logs/../../host.log"
  // would end up at "/host.log". An absolute name is refused because joining it to "/data" with
  // the path operator would discard "/data" altogether. "logs/" names no file.
  const struct {
    const char* name;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"host.log", "/data/host.log"},
      {"logs/host.log", "/data/logs/host.log"},
      {"a..b.log", "/data/a..b.log"},
      {"", nullptr},
      {"../host.log", nullptr},
      {"logs/../../host.log", nullptr},
      {"logs/..", nullptr},
      {"/tmp/host.log", nullptr},
      {"logs/", nullptr},
  };
  for (const auto& c : cases) {
    const auto path = Holvine::confinedLogPath(data, c.name);
    if (c.path) {
      EXPECT_EQ(path, fs::path(c.path)) << c.name;
    } else {
      EXPECT_FALSE(path.has_value()) << c.name;
    }
  }
}

TEST_F(StartupTest, UnusableLogStopsTheStartUp) {
  // Three ways to fail: a name that leaves the directory, a subfolder that the start-up does not
  // create for the log, and a regular file standing where the data directory should be.
  const struct {
    const char* logName;
    bool dataIsFile;
    const char* message;
  } cases[] = {
      {"../outside.log", false, "Log file name must stay inside the data directory"},
      {"missing/host.log", false, "Cannot open the log file"},
      {"host.log", true, "Cannot open the log file"},
  };
  for (const auto& c : cases) {
    const fs::path where = c.dataIsFile ? dir / "file" : data;
    if (c.dataIsFile) writeFile(where, "not a directory");
    LogCapture log;
    try {
      Holvine::StartupContext context;
      // startUp is called here rather than init, because it is the step that takes the log name.
      Holvine::startUp(context, where, config, c.logName);
      ADD_FAILURE() << "no exception for " << c.logName;
    } catch (const HolvineException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.logName;
    }
    // The first letter tells the two messages apart. For a refused name the log line goes on with
    // the quoted name, unlike the exception text, so only the common beginning is searched for.
    EXPECT_TRUE(log.contains(c.message[0] == 'L' ? "Log file name '" : "Cannot open the log file"))
        << c.logName;
    // "../outside.log" seen from data is this path, right beside the data directory.
    EXPECT_FALSE(fs::exists(dir / "outside.log"));
    // After the failure the output path is still the default one in the current directory, so a
    // failed start-up does not redirect the log.
    EXPECT_EQ(Holvine::getDebugOutputFilePath(), (fs::current_path() / "varkelapp.log").string());
  }
}

TEST_F(StartupTest, LinkedLogStopsTheStartUpAndLeavesItsTargetAlone) {
  const fs::path target = dir / "outside.txt";
  writeFile(target, "outside");
  // The name itself is harmless and passes the check on names, but the link leads out of the data
  // directory. The refusal therefore has to come when the file is opened, as the logged message
  // shows.
  fs::create_symlink(target, data / "host.log");
  LogCapture log;
  Holvine::StartupContext context;
  EXPECT_THROW(Holvine::startUp(context, data, config, "host.log"), HolvineException);
  EXPECT_TRUE(log.contains("Cannot open the log file"));
  EXPECT_EQ(TestSupport::readFile(target), "outside");
  // The link is neither followed nor replaced by a new file.
  EXPECT_TRUE(fs::is_symlink(data / "host.log"));
}

}  // namespace
