// The fixture of the device record, settings and rule tests: the service
// fixture with the double's device record and rule routes, the adapter
// document the double's answers are written for, a fixed today, a client
// whose context data tests can run activities on, and the device trees
// and records the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "KestrovaDeviceRoutes.h"
#include "cloud/KestrovaService.h"
#include "cloud/WebServiceFactory.h"
#include "common/DateTime.h"
#include "support/LogCapture.h"

namespace CloudTest {

using json = nlohmann::json;
using Script = ServiceDouble::KestrovaDeviceRoutes::Script;

// A direct client whose fresh context data a test can take.
class OpenClient : public Ombrel::KestrovaService {
 public:
  using KestrovaService::KestrovaService;
  using KestrovaService::newData;
};

class DeviceSyncTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    testRules().initFromFile(HOLVINE_SYNC_RULES);
    today() = boost::gregorian::date(2026, 3, 10);
    Util::setTodayFunction(&fixedToday);
  }
  void TearDown() override {
    Util::setTodayFunction(nullptr);
    CloudTest::TearDown();
  }

  static boost::gregorian::date& today() {
    static boost::gregorian::date day(2026, 3, 10);
    return day;
  }
  static boost::gregorian::date fixedToday(bool) { return today(); }

  // A watch's tree with markup settings and a rule list of its own.
  static pt::ptree watchTree(const std::string& serial) {
    pt::ptree tree;
    tree.put("device.serial", serial);
    tree.put("device.model", "M");
    tree.put("device.version.software", "1.0.0");
    tree.put("device.version.hardware", "H");
    tree.put("zml.DeviceSettings.Personal.Weight", "70");
    tree.put("zml.DeviceSettings.General.Language", "fi");
    tree.put("zml.DeviceSettings.Rules.Id", "99");
    return tree;
  }

  // A private rule served at /rules/<id>.
  std::string rule(std::int64_t id, const std::string& name) {
    devices.addPrivateRule(json{{"RuleID", id},
                                {"Name", name},
                                {"Type", "app"},
                                {"ActivityID", 3},
                                {"Binary", json::array({1, 2, id})}});
    return "/rules/" + std::to_string(id);
  }

  // What the service holds of the user before the device is created: two
  // sport modes (the first displays two rules and logs one, the second
  // displays the first again), a visible and a hidden group, and the
  // device's own rule list.
  json accountSettings(const std::string& rulesUri) {
    const std::string first = rule(1, "Steps");
    const std::string second = rule(2, "Climb");
    return json{{"Settings",
                 {{"Language", "fi"},
                  {"CustomModes",
                   json::array({{{"Name", "Run"},
                                 {"ActivityID", 3},
                                 {"CustomModeID", 11},
                                 {"DisplayedRuleURIs", first + "," + second},
                                 {"LoggedRuleURIs", second},
                                 {"Displays", json::array({{{"Type", 1},
                                                            {"Row1", 2},
                                                            {"Row2", 3},
                                                            {"Views", json::array({{{"Field", 5}}})}}})}},
                                {{"Name", "Bike"},
                                 {"ActivityID", 4},
                                 {"CustomModeID", 12},
                                 {"DisplayedRuleURIs", first}}})},
                  {"CustomModeGroups",
                   json::array({{{"Name", "Outdoor"}, {"IsVisible", true}, {"CustomModeIDs", {11, 12}}},
                                {{"Name", "Hidden"}, {"IsVisible", false}, {"CustomModeIDs", {12}}},
                                {{"Name", "Plain"}, {"CustomModeIDs", {12}}}})},
                  {"RuleIDs", {1, 2}},
                  {"RulesURI", rulesUri}}}};
  }

  // The rule list of the device at its address.
  void deviceRules(const std::string& uri) {
    devices.serve(uri, json::array({devices.privateRules().at(0), devices.privateRules().at(1)}));
  }

  // The journal as "METHOD path" lines.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    for (const auto& entry : server.journal()) lines.push_back(entry.method + " " + entry.path);
    return lines;
  }

  static std::size_t childCount(const pt::ptree& tree, const std::string& path,
                                const std::string& name) {
    const auto node = tree.get_child_optional(path);
    return node ? node->count(name) : 0;
  }

  // A client of the double's address for runs on the test's own data.
  std::unique_ptr<OpenClient> openClient() {
    auto client = std::make_unique<OpenClient>("app-key", Kestrova::CUSTOM, server.url(),
                                               Ombrel::WebSettings{}, stores());
    client->setUser("someone@example.com");
    client->setUserkey("user-key");
    return client;
  }

  // A service object of the double's address that makes at most limit
  // requests from a list of the service's data, with the fixture's user.
  std::unique_ptr<Ombrel::WebService> limitedService(std::uint32_t limit) {
    Ombrel::WebSettings settings;
    settings.serviceDataRequests = limit;
    std::unique_ptr<Ombrel::WebService> limited(
        Ombrel::createWebService("app-key", server.url(), false, settings, stores()));
    if (limited) {
      limited->setUser("someone@example.com");
      limited->setUserkey("user-key");
    }
    return limited;
  }

  // A service object of the double's TLS listener that trusts the test
  // authority, with the fixture's user.
  std::unique_ptr<Ombrel::WebService> tlsService() {
    const std::uint16_t port = server.startTls(pki().serverCert, pki().serverKey);
    std::unique_ptr<Ombrel::WebService> secure(Ombrel::createWebService(
        "app-key", "https://127.0.0.1:" + std::to_string(port), false, {{}, pki().caCert},
        stores()));
    if (secure) {
      secure->setUser("someone@example.com");
      secure->setUserkey("user-key");
    }
    return secure;
  }

  // No line of the log names the user's e-mail address or a key.
  static void expectNoSecrets(const TestSupport::LogCapture& log) {
    for (const auto& [level, line] : log.lines()) {
      EXPECT_EQ(line.find("someone@example.com"), std::string::npos) << line;
      EXPECT_EQ(line.find("user-key"), std::string::npos) << line;
      EXPECT_EQ(line.find("app-key"), std::string::npos) << line;
    }
  }

  ServiceDouble::KestrovaDeviceRoutes devices{server};
};

}  // namespace CloudTest
