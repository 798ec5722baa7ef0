// The log upload through libHolvineWrapper.so as a host calls it: the
// library's settings name "service.test" as the gateway's development
// host, which only the service double's forward proxy (in http_proxy)
// knows; the archive the double keeps is read back with minizip. With the
// emulated Vantra connected the archive carries its memory dump; the
// production gateway is reached over https through the proxy's tunnel;
// the file-system dive computer (nsp-emulator --selka) loads its event
// logs before the packing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "HolvineApi.h"
#include "ParvelRoutes.h"
#include "ServiceDouble.h"
#include "TestPki.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "support/ZipEntries.h"
#include "device/EndDevice.h"
#include "wrapper/HolvineWrapper.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ServiceDouble::Reply;
using TestSupport::eventually;
using namespace ThroughLibrary;

namespace {

constexpr int kDevelopmentType = 7;  // the gateway's "/parvel-dev"
constexpr int kProductionType = 2;   // https, "/parvel-prod"
// Planted in settings_host.xml by SetUp and then searched for in the archive entries, so a test
// can tell a credential that was filtered out from one that was never there.
constexpr const char kUserKey[] = "secret-user-key-42";

// Sends the logs through the library's exported calls and judges the result from the server's
// side. SetUp lays out data and config directories and starts the double with its proxy; a test
// then adjusts the configuration or starts an emulator, calls start(), then sendLogs(), and reads
// the request journal and the kept archive. Configuration files and environment variables must be
// final before start(). The tests end with their own deinit(), while TearDown stops the server.
class SendLogsThroughLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings inherited from the machine would send the upload elsewhere, and a no_proxy
    // entry could bypass the double, so both spellings are cleared before the test's own
    // http_proxy is set.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    fs::create_directories(config);
    // The upload does not make this folder itself: without it sendLogs() returns false and nothing
    // is sent.
    fs::create_directories(data / "tmp");
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / "ServiceAdapter.xml",
                  config / "ServiceAdapter.xml");
    // The full catalogue comes from the source tree, not from config/. Tests that need another set
    // of devices replace this copy before start().
    fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "src/device/catalogue/Devices.xml",
                  config / "Devices.xml");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so it is complete on disk before the library reads it.
    std::ofstream(config / "HolvineSettings.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<holvine><settings>"
           "<debugLevel>LOG_LEVEL_DEBUG</debugLevel>"
           "<WebService><gatewayHosts><development>service.test</development></gatewayHosts>"
           "</WebService></settings></holvine>\n";
    // A settings file of the host's that holds the service credentials.
    std::ofstream(data / "settings_host.xml")
        << "<zml><DeviceSettings><Units>metric</Units><Personal><KestrovaCredentials><UserKey>"
        << kUserKey << "</UserKey></KestrovaCredentials></Personal></DeviceSettings></zml>";
    server.start();
    // The port is known only once the proxy runs, so the variable is built from the returned
    // number.
    const std::uint16_t proxy = server.startProxy();
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy)).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    server.stop();
  }

  // Kept out of SetUp so that a test can still rewrite Devices.xml or HolvineSettings.xml, or name
  // an emulator's port, before the library starts.
  void start() {
    init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
             &onDone);
  }

  // The one archive the double kept, read back.
  std::map<std::string, std::string> keptArchive() {
    const auto uploads = routes.keptUploads();
    // Non-fatal checks, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The empty map returned on failure makes the caller's count() checks fail instead of
    // indexing an empty list.
    EXPECT_EQ(uploads.size(), 1u);
    if (uploads.empty()) return {};
    EXPECT_EQ(uploads[0].first, "FileUpload");
    const fs::path copy = dir / "kept.zip";
    // Binary mode keeps the zip bytes as they are, and the temporary stream closes at the
    // semicolon, before readZip opens the file.
    std::ofstream(copy, std::ios::binary) << uploads[0].second;
    const auto entries = TestSupport::readZip(copy);
    EXPECT_TRUE(entries);
    return entries ? TestSupport::zipContents(*entries) : std::map<std::string, std::string>();
  }

  // Declaration order matters: data and config are built from dir, and routes takes server, so dir
  // must stay ahead of the paths and server ahead of routes.
  TestSupport::TempDir dir;
  fs::path data = dir / "data";
  fs::path config = dir / "config";
  ServiceDouble::Server server;
  ServiceDouble::ParvelRoutes routes{server, "/parvel-dev"};
};

TEST_F(SendLogsThroughLibrary, WithoutADeviceTheDataDirectoryGoesThroughTheProxy) {
  start();
  EXPECT_TRUE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].method, "POST");
  EXPECT_EQ(journal[0].path, "/FileUpload");
  EXPECT_TRUE(journal[0].viaProxy);
  // A forward proxy receives the whole URL in the request line for plain http. The target
  // therefore shows the host and the "/parvel-dev" prefix, which the journal's path leaves out.
  EXPECT_NE(journal[0].target.find("http://service.test/parvel-dev/FileUpload?"),
            std::string::npos);
  const auto entries = keptArchive();
  ASSERT_EQ(entries.count("settings_host.xml"), 1u);
  // The host's settings still carry their ordinary content, so the missing key checked below comes
  // from filtering and not from an emptied file.
  EXPECT_NE(entries.at("settings_host.xml").find("metric"), std::string::npos);
  EXPECT_EQ(entries.count("host.log"), 1u);
  for (const auto& [name, bytes] : entries) {
    EXPECT_EQ(bytes.find(kUserKey), std::string::npos) << name;
    EXPECT_EQ(bytes.find("someone@example.com"), std::string::npos) << name;
  }
  // The packed archive does not stay behind after a successful upload.
  EXPECT_TRUE(fs::is_empty(data / "tmp"));
  deinit();
}

TEST_F(SendLogsThroughLibrary, OnlyA200CountsAndTheArchiveFolderIsNotMade) {
  start();
  // One answer for each of the next two uploads: the first call meets the 401, the second the 409.
  routes.setUploadAnswers({Reply::json(401, "{}"), Reply::json(409, "{}")});
  EXPECT_FALSE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  EXPECT_FALSE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  // The double keeps the body of a refused upload too, so two failed calls count as two.
  EXPECT_EQ(routes.keptUploads().size(), 2u);
  EXPECT_TRUE(fs::is_empty(data / "tmp"));

  // With the folder gone the third call fails before any upload: the folder is not recreated and
  // the count stays at 2.
  fs::remove_all(data / "tmp");
  EXPECT_FALSE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  EXPECT_FALSE(fs::exists(data / "tmp"));
  EXPECT_EQ(routes.keptUploads().size(), 2u);
  deinit();
}

TEST_F(SendLogsThroughLibrary, TheProductionGatewayIsReachedOverHttpsThroughTheTunnel) {
  const ServiceDouble::TestPki pki = ServiceDouble::TestPki::generate(dir.path());
  server.startTls(pki.serverCert, pki.serverKey);
  // The routes member was built for "/parvel-dev", while the production type asks for
  // "/parvel-prod".
  server.setBasePath("/parvel-prod");
  // Replaces the settings from SetUp. The generated CA is named as an extra one because the
  // double's certificate is signed by it, and the production host now points to service.test.
  std::ofstream(config / "HolvineSettings.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<holvine><settings>"
         "<WebService><extraCaFile>"
      << pki.caCert
      << "</extraCaFile>"
         "<gatewayHosts><production>service.test</production></gatewayHosts>"
         "</WebService></settings></holvine>\n";
  ::setenv("https_proxy", ::getenv("http_proxy"), 1);
  start();
  EXPECT_TRUE(sendLogs("app-key", "someone@example.com", kProductionType));
  const auto journal = server.journal();
  // Two entries for one upload: the CONNECT that opens the tunnel to port 443, then the POST sent
  // inside it over TLS.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].line(), "CONNECT service.test:443 200");
  EXPECT_EQ(journal[1].method, "POST");
  EXPECT_EQ(journal[1].path, "/FileUpload");
  EXPECT_TRUE(journal[1].tls);
  EXPECT_EQ(keptArchive().count("settings_host.xml"), 1u);
  deinit();
}

TEST_F(SendLogsThroughLibrary, TheFileSystemDiveComputersEventLogsAreLoadedFirst) {
  // A catalogue with this one device, so nothing else can match the emulated port.
  std::ofstream(config / "Devices.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Varkel Ixora Tor" type="Selka">
    )" + WrapperTest::kSerialPortRule + R"(
    <host type="NspHost"><match><device>SELKA</device></match></host>
    <protocols><protocol type="SerialFrame"/><protocol type="CRC32Protocol"/>
      <protocol type="NSP"/></protocols>
  </device>
</devices>
)";
  // Started before start(), since the variable below needs its pty path, and it lives until the
  // end of the test, past deinit().
  SerialEmu::EmulatorProcess emulator(HOLVINE_NSP_EMULATOR,
                                      {"--pty", "--selka", "--serial", "1234"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  start();
  ASSERT_TRUE(eventually([] { return gHeard.has("found Ixora Tor|Selka|1234"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  EXPECT_TRUE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  const auto entries = keptArchive();
  EXPECT_EQ(entries.count("event-1234-EVT0007-2015-02-01T08_00_00.zml"), 1u);
  // The loading before the packing brings in the event log but not the dive log.
  EXPECT_EQ(entries.count("dive-1234-DIVE0007-2015-03-01T10_20_30.zml"), 0u);
  EXPECT_EQ(entries.count("settings_dev.xml"), 1u);
  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

TEST_F(SendLogsThroughLibrary, TheConnectedDevicesMemoryDumpIsSent) {
  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR, {"--vantra"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  start();
  ASSERT_TRUE(eventually([] { return gHeard.has("found Vantra|Vantra|12340567"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  EXPECT_TRUE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  const auto entries = keptArchive();
  // Fatal, because the at() calls below would throw on a missing entry.
  ASSERT_EQ(entries.count("12340567.bin"), 1u);
  EXPECT_FALSE(entries.at("12340567.bin").empty());
  // The dump also stays in the data directory, and the packed copy matches it byte for byte.
  EXPECT_EQ(entries.at("12340567.bin"), TestSupport::readFile(data / "12340567.bin"));
  EXPECT_EQ(entries.count("settings_dev.xml"), 1u);
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes.find(kUserKey), std::string::npos);
  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

// After a real download of the third-generation watch, whose descriptor
// cache and the library's log name its credential fields, the archive holds
// both, and neither the watch's key nor the user's e-mail.
TEST_F(SendLogsThroughLibrary, AThirdGenerationWatchsLogAndDescriptorCacheGoIn) {
  const std::string script = "python3 '" HOLVINE_SOURCE_DIR "/scripts/watch-catalogue.py' '" HOLVINE_SOURCE_DIR
                             "/src/device/catalogue/Devices.xml' '" +
                             (config / "Devices.xml").string() + "' --pivra";
  // The script writes the catalogue to this path, so removing SetUp's copy first means that a file
  // found here later is the script's.
  fs::remove(config / "Devices.xml");
  ASSERT_EQ(std::system(script.c_str()), 0);
  SerialEmu::EmulatorProcess emulator(HOLVINE_NSP_EMULATOR,
                                      {"--pty", "--pivra", "--serial", "1234"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  start();
  ASSERT_TRUE(eventually([] { return gHeard.has("found Pivra|Sorvel|1234"); }, 60s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 60s));
  {
    // The block drops the shared pointer again before the upload and deinit(), so the test does
    // not keep the device alive.
    std::shared_ptr<EndDevice> device = s_holvineWrapper->currentDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->loadDevice(), DeviceResult::OK);
  }
  EXPECT_TRUE(sendLogs("app-key", "someone@example.com", kDevelopmentType));
  const auto entries = keptArchive();
  EXPECT_EQ(entries.count("host.log"), 1u);
  std::size_t caches = 0;
  for (const auto& [name, bytes] : entries) {
    // rfind with position 0 matches only at the start of the name, which makes it a prefix test.
    if (name.rfind("descr+", 0) == 0) {
      ++caches;
      // The cache is packed unchanged. It names the credential fields, and the checks below show
      // that the secret values themselves are absent.
      EXPECT_EQ(bytes, TestSupport::readFile(data / name)) << name;
      EXPECT_NE(bytes.find("Credentials"), std::string::npos) << name;
    }
    EXPECT_EQ(bytes.find("k3y-0f-the-d1ver"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("someone@example.com"), std::string::npos) << name;
    EXPECT_EQ(bytes.find(kUserKey), std::string::npos) << name;
  }
  EXPECT_EQ(caches, 1u);
  EXPECT_EQ(entries.count("binlog_1234-2015-03-01T10_20_30.bin"), 1u);
  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
