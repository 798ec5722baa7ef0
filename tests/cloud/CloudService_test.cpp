// The service object against the service double: creation and identity,
// the user key, the direct firmware and user device requests, and the
// firmware download into a real log library.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "CloudFixture.h"
#include "cloud/KestrovaService.h"
#include "cloud/WebServiceFactory.h"
#include "cloud/ParvelService.h"
#include "web/ServiceType.h"

namespace CloudTest {
namespace {

using ServiceDouble::KestrovaRoutes;
using ServiceDouble::Reply;

TEST_F(CloudTest, CreateForANamedServerReportsTheTableAddress) {
  std::unique_ptr<Ombrel::WebService> named(
      Ombrel::createWebService("app-key", Kestrova::PRODUCTION, false, {}, stores()));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->getServiceType(), Kestrova::PRODUCTION);
  EXPECT_EQ(named->getServerUrl(), Kestrova::getServerUrl(Kestrova::PRODUCTION));
  EXPECT_EQ(named->getUrl(), Kestrova::getServerUrl(Kestrova::PRODUCTION));
  EXPECT_EQ(named->getServiceTypeStr(), Kestrova::getServiceTypeStr(Kestrova::PRODUCTION));
  EXPECT_EQ(named->getAppKey(), "app-key");
  EXPECT_EQ(named->createUrl("/x", false), Kestrova::getServerUrl(Kestrova::PRODUCTION) + "/x");
  EXPECT_EQ(named->createUrl("/x", true),
            Kestrova::getServerUrl(Kestrova::PRODUCTION) + "/x?appkey=app-key");
}

TEST_F(CloudTest, TheCreatorsHostsNameTheServer) {
  const Ombrel::WebSettings settings{{{"production", "rest.example.invalid"}}, ""};
  std::unique_ptr<Ombrel::WebService> named(
      Ombrel::createWebService("app-key", Kestrova::PRODUCTION, false, settings, {}));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->getServerUrl(), "https://rest.example.invalid");
  std::unique_ptr<Ombrel::WebService> other(
      Ombrel::createWebService("app-key", Kestrova::PREPROD, false, settings, {}));
  EXPECT_EQ(other->getServerUrl(), "https://preprod.kestrova.invalid");
}

TEST_F(CloudTest, WithoutALibraryTheStoredDataOperationsFail) {
  std::unique_ptr<Ombrel::WebService> bare(
      Ombrel::createWebService("app-key", server.url(), false, {}, {}));
  ASSERT_TRUE(bare);
  bare->setUserkey("user-key");
  TestSupport::LogCapture log;
  EXPECT_EQ(bare->syncTimeline(""), 417);
  std::string address, version, model, hardware;
  EXPECT_FALSE(bare->isNewFirmwareAvailable("S1", address, version, model, hardware, "", false));
  EXPECT_EQ(log.count("no log library"), 2u);
  EXPECT_TRUE(server.journal().empty());
}

TEST_F(CloudTest, CreateForAnAddressReachesTheDouble) {
  EXPECT_EQ(service->getServiceType(), Kestrova::CUSTOM);
  EXPECT_EQ(service->getServerUrl(), server.url());
  EXPECT_EQ(service->getUser(), "someone@example.com");
  EXPECT_EQ(service->getUserkey(), "user-key");
  routes.firmwareVersion("M", "H", Reply::json(200, "{}"));
  pt::ptree out;
  EXPECT_EQ(service->getFirmwareVersion("M", "S1", "H", "", out), 200);
  ASSERT_EQ(server.journal().size(), 1u);
  EXPECT_EQ(server.journal()[0].path, "/devices/M/H");
}

TEST_F(CloudTest, TheGatewayChoiceGivesTheGatewayClient) {
  TestSupport::LogCapture log;
  std::unique_ptr<Ombrel::WebService> named(
      Ombrel::createWebService("k", Kestrova::PRODUCTION, true, {}, stores()));
  std::unique_ptr<Ombrel::WebService> custom(
      Ombrel::createWebService("k", server.url(), true, {}, stores()));
  EXPECT_NE(dynamic_cast<Ombrel::ParvelService*>(named.get()), nullptr);
  EXPECT_NE(dynamic_cast<Ombrel::ParvelService*>(custom.get()), nullptr);
  EXPECT_EQ(custom->getUrl(), server.url());
  EXPECT_FALSE(log.contains("k,"));
}

TEST_F(CloudTest, CreateUserkeyGivesFourteenLettersOrDigitsNewEachCall) {
  std::set<std::string> keys;
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string key = service->createUserkey("");
    ASSERT_EQ(key.size(), 14u);
    for (char c : key) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
      seen.insert(c);
    }
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 200u);
  // 2,800 draws: every one of the 62 symbols shows up (a miss has a
  // chance below 1e-17).
  EXPECT_EQ(seen.size(), 62u);
}

TEST_F(CloudTest, EntryPointsWithoutTheirActivitiesAnswer501) {
  TestSupport::LogCapture log;
  std::string stamp = "kept";
  EXPECT_EQ(service->getSettingsSyncTimestamp(stamp), 501);
  EXPECT_EQ(stamp, "kept");
  pt::ptree tree;
  // The waypoint synchronisation runs: a tree without serial is refused
  // before any request.
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 400);
  EXPECT_TRUE(server.journal().empty());
  EXPECT_FALSE(log.contains("someone@example.com"));
}

TEST_F(CloudTest, PostRuleKeepsTheCallersSource) {
  // These rules have no "rule" rules: nothing is sent, the source is kept.
  pt::ptree rule;
  rule.put("Name", "r");
  rule.put("Source", "x = 1;");
  EXPECT_EQ(service->postRule(rule), 417);
  EXPECT_EQ(rule.get<std::string>("Source"), "x = 1;");
  EXPECT_TRUE(server.journal().empty());
}

TEST(RuleSources, TravelInBase64) {
  pt::ptree rule;
  rule.put("Source", "prefix = \"ab\";\n");
  EXPECT_EQ(*Ombrel::KestrovaService::encodeRuleSource(rule), "prefix = \"ab\";\n");
  EXPECT_EQ(rule.get<std::string>("Source"), "cHJlZml4ID0gImFiIjsK");
  pt::ptree none;
  EXPECT_FALSE(Ombrel::KestrovaService::encodeRuleSource(none));
  EXPECT_TRUE(none.empty());

  pt::ptree result;
  pt::ptree one, two, three;
  one.put("Source", "cHJlZml4ID0gImFiIjsK");
  two.put("Source", "not base64!");
  three.put("Name", "no source");
  result.add_child("Rules.Rule", one);
  result.get_child("Rules").add_child("Rule", two);
  result.get_child("Rules").add_child("Rule", three);
  Ombrel::KestrovaService::decodeRuleSources(result);
  auto it = result.get_child("Rules").begin();
  EXPECT_EQ((it++)->second.get<std::string>("Source"), "prefix = \"ab\";\n");
  EXPECT_EQ((it++)->second.get<std::string>("Source"), "not base64!");
  EXPECT_FALSE(it->second.get_optional<std::string>("Source"));
  pt::ptree withoutRules;
  withoutRules.put("x", "1");
  Ombrel::KestrovaService::decodeRuleSources(withoutRules);
  EXPECT_EQ(withoutRules.get<std::string>("x"), "1");
}

TEST_F(CloudTest, FirmwareVersionRequestAndConversion) {
  routes.firmwareVersion(
      "M", "H", Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "2.0.0", "/fw/a.zip")));
  pt::ptree out;
  out.put("kept", "yes");
  pt::ptree device;
  device.put("device.model", "M");
  device.put("device.version.hardware", "H");
  EXPECT_EQ(service->getFirmwareVersion(out, "", "S1", device), 200);
  EXPECT_EQ(out.get<std::string>("hardware.firmware.version"), "2.0.0");
  EXPECT_EQ(out.get<std::string>("hardware.firmware.uri"), "/fw/a.zip");
  EXPECT_EQ(out.get<std::string>("kept"), "yes");
  const auto entry = server.journal().at(0);
  EXPECT_EQ(entry.path, "/devices/M/H");
  EXPECT_NE(entry.query.find("&maxfirmwareversion=9.9.9"), std::string::npos) << entry.query;
  EXPECT_NE(entry.query.find("appkey=app-key"), std::string::npos) << entry.query;
  EXPECT_NE(entry.query.find("serialnumber=S1"), std::string::npos) << entry.query;
}

TEST_F(CloudTest, FirmwareVersionCodes) {
  const std::vector<std::pair<Reply, int>> table = {
      {Reply::json(404, "no"), 417},    {Reply::json(401, "no"), 401},
      {Reply::json(503, "no"), 503},    {Reply::json(500, "no"), 417},
      {Reply::json(200, "[1,2]"), 417}, {Reply::json(200, "not json"), 417},
  };
  for (const auto& [reply, expected] : table) {
    routes.firmwareVersion("M", "H", reply);
    pt::ptree out;
    out.put("kept", "yes");
    EXPECT_EQ(service->getFirmwareVersion("M", "S1", "H", "", out), expected) << reply.body;
    EXPECT_EQ(out.size(), 1u) << reply.body;
  }
}

TEST_F(CloudTest, AModelWithASlashArrivesPercentEncoded) {
  routes.firmwareVersion("A%2FB", "H", Reply::json(200, "{}"));
  pt::ptree out;
  EXPECT_EQ(service->getFirmwareVersion("A/B", "S1", "H", "1.2.3", out), 200);
  const auto entry = server.journal().at(0);
  EXPECT_EQ(entry.target.rfind("/devices/A%2FB/H?", 0), 0u) << entry.target;
  EXPECT_NE(entry.query.find("maxfirmwareversion=1.2.3"), std::string::npos);
}

TEST_F(CloudTest, MissingRulesAnswer417WithAnErrorLine) {
  loadRules("<adapters><any name=\"Kestrova\"><tree name=\"device\"/></any></adapters>");
  routes.firmwareVersion("M", "H", Reply::json(200, "{}"));
  routes.firmwareDescription("fw-1", "1.0.0", "/x.zip");
  TestSupport::LogCapture log;
  pt::ptree out;
  EXPECT_EQ(service->getFirmwareVersion("M", "S1", "H", "", out), 417);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "\"hardware\""));
  EXPECT_EQ(service->getFirmwareInfo(out, "fw-1"), 417);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "\"firmware\""));
  EXPECT_TRUE(out.empty());
}

TEST_F(CloudTest, FirmwareInfoConvertsTheDescription) {
  routes.firmwareDescription("fw-1", "1.10.0", "http://example.invalid/fw.bin");
  pt::ptree out;
  EXPECT_EQ(service->getFirmwareInfo(out, "fw-1"), 200);
  EXPECT_EQ(out.get<std::string>("firmware.binaryUri"), "http://example.invalid/fw.bin");
  EXPECT_EQ(out.get<std::string>("firmware.version"), "1.10.0");
  pt::ptree missing;
  EXPECT_EQ(service->getFirmwareInfo(missing, "unknown"), 417);  // 404 of the double
}

TEST_F(CloudTest, SettingsChangedInServer) {
  const std::vector<std::pair<Reply, bool>> table = {
      {Reply::json(200, R"({"Settings":{"CustomModes":[1],"CustomModeGroups":[2]}})"), false},
      {Reply::json(200, R"({"Settings":{"CustomModes":[1],"Weight":70}})"), true},
      {Reply::json(200, R"({"Serial":"S1"})"), false},
      {Reply::json(200, "garbage"), false},
      {Reply::json(404, R"({"Settings":{"Weight":70}})"), false},
  };
  for (const auto& [reply, expected] : table) {
    server.clearJournal();
    routes.userDevice("S1", reply);
    EXPECT_EQ(service->settingsChangedInServer("S1", "M", "1.0.0"), expected) << reply.body;
    const auto entry = server.journal().at(0);
    EXPECT_NE(entry.query.find("onlychangedsettings=true"), std::string::npos);
    EXPECT_NE(entry.query.find("includeallcustommodes=false"), std::string::npos);
  }
}

// Firmware versions compare by major, then minor, then patch.
TEST_F(CloudTest, NewFirmwareComparesVersionParts) {
  struct Case {
    std::string current, offered, maxVersion;
    bool force, expected;
  };
  const std::vector<Case> table = {
      {"1.9.0", "1.10.0", "", false, true},  {"1.10.0", "1.9.0", "", false, false},
      {"2.0.0", "1.1.0", "", false, false},  {"1.1.0", "2.0.0", "", false, true},
      {"1.2.3", "1.2.3", "", false, false},  {"1.2.3", "1.2.3", "", true, true},
      {"1.2.3", "1.2.4", "", false, true},   {"1.2.3", "1.2.3", "1.0.0", false, true},
      {"1.2.3", "1.2.3", "bad", false, false}, {"", "0.0.1", "", false, true},
  };
  for (const Case& c : table) {
    routes.firmwareVersion("M", "H", Reply::json(200, KestrovaRoutes::versionAnswer(
                                                          "M", "H", c.offered, "/fw.zip")));
    pt::ptree device;
    device.put("Model", "M");
    device.put("HwVersion", "H");
    device.put("Serial", "S1");
    if (!c.current.empty()) device.put("Descriptors.SwVersion", c.current);
    std::string address, version, model, hardware;
    EXPECT_EQ(service->isNewFirmwareAvailable(device, address, version, model, hardware,
                                              c.maxVersion, "S1", c.force),
              c.expected)
        << c.current << " -> " << c.offered;
    if (c.expected) {
      EXPECT_EQ(address, "/fw.zip");
      EXPECT_EQ(version, c.offered);
      EXPECT_EQ(model, "M");
      EXPECT_EQ(hardware, "H");
    }
  }
  pt::ptree empty;
  std::string a, v, m, h;
  EXPECT_FALSE(service->isNewFirmwareAvailable(empty, a, v, m, h, "", "S1", true));
  pt::ptree noHardware;
  noHardware.put("Model", "M");
  EXPECT_FALSE(service->isNewFirmwareAvailable(noHardware, a, v, m, h, "", "S1", true));
}

TEST_F(CloudTest, DownloadAndSaveStoresTheImageOnce) {
  addDevice("S1", "R1");
  const std::string image = std::string("\x01\x02\x00\x03image", 9);
  routes.firmwareVersion(
      "M", "H", Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "1.10.0", "/fw/m.zip")));
  routes.image("/fw/m.zip", image);
  std::string version;
  EXPECT_TRUE(service->downloadAndSaveNewFirmware("S1", "", version, false));
  EXPECT_EQ(version, "1.10.0");
  EXPECT_EQ(requestsTo("/fw/m.zip"), 1u);
  // A ".zip" address is fetched directly, without the description.
  for (const auto& entry : server.journal()) EXPECT_EQ(entry.path.rfind("/devices/", 0) == 0 &&
                                                           entry.path != "/devices/M/H",
                                                       false);
  pt::ptree info;
  ASSERT_TRUE(library.getFirmwareInfo(service->getServerUrl(), "M", "H", "1.10.0", info));

  version.clear();
  EXPECT_TRUE(service->downloadAndSaveNewFirmware("S1", "", version, false));
  EXPECT_EQ(version, "1.10.0");
  EXPECT_EQ(requestsTo("/fw/m.zip"), 1u);  // nothing downloaded the second time
}

// Only a web address or a ".zip" name is an image address: an id that
// merely holds "http" or ".zip" is asked for its description.
TEST_F(CloudTest, AFirmwareIdentifierGoesThroughItsDescription) {
  addDevice("S1", "R1");
  int n = 0;
  for (const std::string id : {"fw-2", "fw-https-7", "fw.zip.2", "httpfw"}) {
    const std::string version = "2.0." + std::to_string(n++);
    routes.firmwareVersion(
        "M", "H", Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", version, id)));
    routes.firmwareDescription(id, version, server.url() + "/bin/" + id);
    routes.image("/bin/" + id, "bytes");
    std::string got;
    EXPECT_TRUE(service->downloadAndSaveNewFirmware("S1", "", got, false)) << id;
    EXPECT_EQ(requestsTo("/devices/" + id), 1u) << id;
    EXPECT_EQ(requestsTo("/bin/" + id), 1u) << id;
    EXPECT_EQ(requestsTo("/" + id), 0u) << id;
    pt::ptree info;
    EXPECT_TRUE(library.getFirmwareInfo(service->getServerUrl(), "M", "H", version, info)) << id;
  }
}

TEST_F(CloudTest, BadImagesAreNeverStored) {
  addDevice("S1", "R1");
  struct Case {
    std::string uri;  // the offered address
    std::function<void()> setUp;
  };
  const std::vector<Case> table = {
      {"/fw/empty.zip", [&] { routes.image("/fw/empty.zip", ""); }},
      {"/fw/missing.zip", [] {}},
      {"fw-none", [&] { routes.firmwareDescription("fw-none", "2.0.0", ""); }},
      {"fw-404", [] {}},
  };
  for (const Case& c : table) {
    server.clearJournal();
    c.setUp();
    routes.firmwareVersion(
        "M", "H", Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "2.0.0", c.uri)));
    std::string version = "unchanged";
    EXPECT_FALSE(service->downloadAndSaveNewFirmware("S1", "", version, false)) << c.uri;
    EXPECT_EQ(version, "unchanged") << c.uri;
    pt::ptree info;
    EXPECT_FALSE(library.getFirmwareInfo(service->getServerUrl(), "M", "H", "2.0.0", info));
    // An empty address never turns into a request of the base address.
    EXPECT_EQ(requestsTo("/"), 0u) << c.uri;
  }
}

TEST_F(CloudTest, FirmwareDownloadOverTlsWithTheTestAuthority) {
  const std::uint16_t tls = server.startTls(pki().serverCert, pki().serverKey);
  const std::string address = "https://127.0.0.1:" + std::to_string(tls) + "/fw/t.zip";
  routes.image("/fw/t.zip", "secure image");
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  // Without the authority the certificate is refused.
  EXPECT_NE(service->fetchFirmware(address, &data, &size), 200);
  EXPECT_EQ(size, 0u);
  // A service whose creator hands it the authority trusts it.
  service.reset(
      Ombrel::createWebService("app-key", server.url(), false, {{}, pki().caCert}, stores()));
  EXPECT_EQ(service->fetchFirmware(address, &data, &size), 200);
  ASSERT_EQ(size, 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), "secure image");
  EXPECT_TRUE(server.journal().back().tls);
}

TEST_F(CloudTest, NoKeyOrMailInAnyLogLine) {
  TestSupport::LogCapture log;
  addDevice("S1", "R1");
  routes.firmwareVersion(
      "M", "H", Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "2.0.0", "/fw/k.zip")));
  routes.image("/fw/k.zip", "img");
  std::string version;
  service->downloadAndSaveNewFirmware("S1", "", version, false);
  pt::ptree timeline;
  std::error_code error;
  service->getTimeline(timeline, error);
  service->syncTimeline("");
  for (const auto& [level, line] : log.lines()) {
    EXPECT_EQ(line.find("someone@example.com"), std::string::npos) << line;
    EXPECT_EQ(line.find("user-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("app-key"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace CloudTest
