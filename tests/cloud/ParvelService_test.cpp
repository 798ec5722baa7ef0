// The gateway client's frame: creation and the server table, the result
// translation, the status request and the operations the gateway does not
// offer.
#include <gtest/gtest.h>

#include "ParvelFixture.h"
#include "cloud/WebServiceFactory.h"

namespace ParvelTest {
namespace {

using ServiceDouble::Reply;

TEST(ParvelServerTable, TypesGiveTheGatewayAddresses) {
  Ombrel::WebSettings settings;
  // Only three hosts are set. The nightly, testing, exttest, dev and fieldtest rows below share
  // the "development" host over http and differ in their path alone. Production and preproduction
  // use https and the same path, "parvel-prod", on two hosts.
  settings.gatewayHosts = {{"development", "dev.example.invalid"},
                           {"production", "gw.example.invalid"},
                           {"preproduction", "pre.example.invalid"}};
  struct Case {
    Kestrova::ServiceType type;
    const char* address;
  };
  // LOCALHOST takes nothing from the settings. CLOUDCONNECTIVITY and the cast value 11 expect an
  // empty address, and the loop also expects no error line for them, unlike the PARTNER type
  // tested further down.
  const Case cases[] = {
      {Kestrova::NIGHTLY, "http://dev.example.invalid/parvel-nightly"},
      {Kestrova::TESTING, "http://dev.example.invalid/parvel-testing"},
      {Kestrova::PRODUCTION, "https://gw.example.invalid/parvel-prod"},
      {Kestrova::PREPROD, "https://pre.example.invalid/parvel-prod"},
      {Kestrova::LOCALHOST, "http://127.0.0.1:1417"},
      {Kestrova::EXTTEST, "http://dev.example.invalid/parvel-exttest"},
      {Kestrova::DEV, "http://dev.example.invalid/parvel-dev"},
      {Kestrova::CLOUDCONNECTIVITY, ""},
      {Kestrova::FIELDTEST, "http://dev.example.invalid/parvel-fieldtest"},
      {static_cast<Kestrova::ServiceType>(11), ""},
  };
  for (const Case& c : cases) {
    // A new capture for each type, opened before the client is built, so an error logged by the
    // constructor counts too and none carries over to the next type.
    TestSupport::LogCapture log;
    Ombrel::ParvelService service("app-key", c.type, settings);
    EXPECT_EQ(service.getUrl(), c.address) << c.type;
    EXPECT_EQ(service.getServerUrl(), c.address) << c.type;
    EXPECT_EQ(service.getServiceType(), c.type);
    EXPECT_TRUE(log.linesAt(LOG_LEVEL_ERROR).empty()) << c.type;
  }
}

TEST(ParvelServerTable, PlaceholdersWithoutSettingsArePlainInvalidHosts) {
  for (const auto type : {Kestrova::DEV, Kestrova::PRODUCTION, Kestrova::PREPROD}) {
    const std::string address = Ombrel::ParvelService("k", type).getUrl();
    const std::size_t host = address.find("://") + 3;
    const std::string name = address.substr(host, address.find('/', host) - host);
    EXPECT_NE(name.find(".invalid"), std::string::npos) << address;
    // The last ".invalid" must begin 8 characters before the end, which is its own length, so it
    // is the suffix of the host name and not a label in the middle.
    EXPECT_EQ(name.size() - name.rfind(".invalid"), 8u) << address;
  }
}

TEST(ParvelServerTable, PartnerHasNoGatewayAndACustomAddressStaysExact) {
  TestSupport::LogCapture log;
  Ombrel::ParvelService partner("k", Kestrova::PARTNER);
  EXPECT_EQ(partner.getUrl(), "INVALID URL");
  const auto errors = log.linesAt(LOG_LEVEL_ERROR);
  // Exactly one error is expected from construction and getUrl together, so a second lookup that
  // logs again would fail here.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ParvelService::getServerUrl: undefined Parvel server address"),
            std::string::npos);
  // A port, a trailing slash and an address without a path must come back byte for byte. Passing a
  // std::string instead of a service type is what makes the type CUSTOM.
  for (const char* address : {"http://gw.example.invalid:8080/base/", "https://h.invalid"}) {
    Ombrel::ParvelService custom("k", std::string(address));
    EXPECT_EQ(custom.getServiceType(), Kestrova::CUSTOM);
    EXPECT_EQ(custom.getUrl(), address);
    EXPECT_EQ(custom.getServerUrl(), address);
  }
}

TEST(ParvelTranslation, ConnectionResultsGiveGatewayCodes) {
  // 409 is the one code here that turns into a success, 200. The codes without a counterpart,
  // among them 0, -1, 201 and 500, fall to 417, so a 2xx result is not automatically a success.
  const std::pair<Ombrel::ReturnCode, Ombrel::ServiceCode> cases[] = {
      {200, 200}, {202, 202}, {400, 400}, {401, 401}, {403, 403}, {404, 404}, {408, 408},
      {409, 200}, {501, 501}, {502, 502}, {503, 503}, {504, 504}, {0, 417},   {201, 417},
      {302, 417}, {402, 417}, {405, 417}, {410, 417}, {500, 417}, {505, 417}, {-1, 417},
  };
  for (const auto& [result, code] : cases)
    EXPECT_EQ(Ombrel::ParvelService::translateReturnCodeToServiceCode(result), code) << result;
}

TEST_F(ParvelTest, CreateWithTheGatewayFlagGivesTheGatewayClient) {
  settings.gatewayHosts = {{"production", "gw.example.invalid"}};
  // The third argument asks for the gateway client. The factory returns a plain pointer, which the
  // unique_ptr takes over. The cast result is asserted before use because a client of another
  // class would give null.
  std::unique_ptr<Ombrel::WebService> named(Ombrel::createWebService(
      "k", Kestrova::PRODUCTION, true, settings, Ombrel::WebServiceStores{&library, nullptr}));
  ASSERT_NE(dynamic_cast<Ombrel::ParvelService*>(named.get()), nullptr);
  EXPECT_EQ(named->getUrl(), "https://gw.example.invalid/parvel-prod");
  // This overload takes a full address, so the client can point at the running double and the
  // status request below really arrives.
  const std::string address = server.url() + kBasePath;
  std::unique_ptr<Ombrel::WebService> custom(
      Ombrel::createWebService("k", address, true, settings, {&library, nullptr}));
  auto* gateway = dynamic_cast<Ombrel::ParvelService*>(custom.get());
  ASSERT_NE(gateway, nullptr);
  EXPECT_EQ(gateway->getUrl(), address);
  EXPECT_EQ(gateway->dataDirectory(), library.getDataDirectory());
  std::string answer;
  EXPECT_EQ(gateway->getStatus(answer), 200);
  ASSERT_EQ(requestsTo("/status").size(), 1u);
}

TEST_F(ParvelTest, StatusAnswersAndFailures) {
  {
    TestSupport::LogCapture log;
    std::string answer;
    EXPECT_EQ(service->getStatus(answer), 200);
    EXPECT_EQ(answer, "{\"Status\":\"up\"}");
    EXPECT_TRUE(log.linesAt(LOG_LEVEL_ERROR).empty());
    EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "ParvelService: getStatus."));
  }
  const std::pair<int, Ombrel::ServiceCode> failures[] = {{404, 404}, {500, 417}, {503, 503}};
  // Each pass replaces the route's answer and opens its own log capture. The log shows the HTTP
  // status while the caller gets the translated code: for 500 the line ends in 500 and the result
  // is 417.
  for (const auto& [status, code] : failures) {
    server.route("GET", "/status", Reply::json(status, "{}"));
    TestSupport::LogCapture log;
    std::string answer;
    EXPECT_EQ(service->getStatus(answer), code) << status;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ParvelService:getStatus: " + std::to_string(status)))
        << status;
  }
  const auto requests = requestsTo("/status");
  // One good call and three failed ones make four requests, so a failed status request is not
  // repeated, not even after 503.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_NE(requests[0].query.find("appkey=app-key"), std::string::npos);
}

TEST_F(ParvelTest, OperationsTheGatewayDoesNotOfferMakeNoRequest) {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("zml.WayPoints.Point.Name", "home");
  // The copy is compared after the calls, which shows that syncDeviceWaypoints leaves the tree
  // alone although it reports 200. The three kinds of result, 501, 0 and 200, are part of what
  // callers see and must not be levelled.
  const pt::ptree before = tree;
  const pt::ptree& constant = tree;
  EXPECT_EQ(service->createDevice(constant), 501);
  EXPECT_EQ(service->settingsChangedInServer(std::string("S1")), 0);
  EXPECT_EQ(service->syncDeviceWaypoints(tree), 200);
  std::string timestamp = "2020-01-01T00:00:00";
  EXPECT_EQ(service->getSettingsSyncTimestamp(timestamp), 501);
  EXPECT_EQ(timestamp, "2020-01-01T00:00:00");
  EXPECT_EQ(tree, before);
  EXPECT_TRUE(server.journal().empty());
}

}  // namespace
}  // namespace ParvelTest
