// The web client's pure parts: return codes, address building and encoding,
// log masking, service types, and outcomes only a fake transport produces.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/HttpTransport_fake.h"
#include "support/LogCapture.h"
#include "web/KVConn.h"
#include "web/ServiceType.h"

namespace {

using Ombrel::KVConn;

TEST(ReturnCodes, MapByCategoryAndValue) {
  struct Case {
    std::error_code code;
    int expected;
  };
  const Case cases[] = {
      {Ombrel::httpError(200), 200},
      {Ombrel::httpError(201), 200},
      {Ombrel::httpError(202), 202},
      {Ombrel::httpError(204), 500},
      {Ombrel::httpError(400), 400},
      {Ombrel::httpError(401), 401},
      {Ombrel::httpError(402), 500},
      {Ombrel::httpError(403), 403},
      {Ombrel::httpError(404), 404},
      {Ombrel::httpError(405), 500},
      {Ombrel::httpError(408), 500},
      {Ombrel::httpError(409), 409},
      {Ombrel::httpError(500), 500},
      {Ombrel::httpError(503), 503},
      {Ombrel::httpError(504), 504},
      {Ombrel::httpError(505), 500},
      {Ombrel::genericError(60), 408},
      {Ombrel::genericError(61), 503},
      {Ombrel::genericError(100), 503},
      {Ombrel::genericError(22), 500},
      {Ombrel::genericError(99), 500},
      {std::error_code(60, std::system_category()), 500},
      {std::make_error_code(std::errc::timed_out), 500},  // not the client's numbers
  };
  for (const Case& c : cases)
    EXPECT_EQ(KVConn::makeReturnCode(c.code), c.expected)
        << c.code.category().name() << " " << c.code.value();
  EXPECT_STREQ(Ombrel::httpCategory().name(), "HTTP");
  EXPECT_STREQ(Ombrel::genericCategory().name(), "generic");
  EXPECT_EQ(Ombrel::genericCategory().message(60), "Operation timed out");
}

TEST(Addresses, QueryAndPathRules) {
  KVConn conn;
  EXPECT_EQ(conn.buildURI("x", false), "/x?");
  EXPECT_EQ(conn.buildURI("", true), "/?");
  conn.appKey = "K";
  EXPECT_EQ(conn.buildParameters(false), "?appkey=K");
  conn.appName = "My App";
  EXPECT_EQ(conn.buildURI("devices", true), "/devices?appname=My%20App&appkey=K");
  conn.userKey = "U";
  conn.email = "a+b@c.d";
  conn.serial = "S";
  EXPECT_EQ(conn.buildParameters(true), "?appname=My%20App&appkey=K");
  EXPECT_EQ(conn.buildParameters(false),
            "?appname=My%20App&appkey=K&userkey=U&email=a%2Bb%40c.d&serial=S");
  for (const char* full : {"https://h.invalid/x", "HTTP://h.invalid/x", "HttpS://h.invalid"})
    EXPECT_EQ(conn.buildURI(full, false), full);
  EXPECT_EQ(conn.buildURI("/routes/http", true), "/routes/http?appname=My%20App&appkey=K");
  EXPECT_EQ(conn.buildURI("xhttp://h", true), "/xhttp://h?appname=My%20App&appkey=K");
}

TEST(Addresses, EncodingKeepsOrdinaryValues) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"Az09-._~", "Az09-._~"},
                        {"a b", "a%20b"},
                        {"@+&=?/#%", "%40%2B%26%3D%3F%2F%23%25"},
                        {"\xC3\xA9", "%C3%A9"},
                        {std::string("\0\x7F", 2), "%00%7F"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(KVConn::encodeParameter(c.in), c.out) << c.in;
}

TEST(Addresses, LoggedAddressesHideKeysAndEmail) {
  EXPECT_EQ(Ombrel::maskAddress("/x?appname=A&appkey=K&userkey=U&email=a%40b.c&serial=S&AppKey=Z"),
            "/x?appname=A&appkey=***&userkey=***&email=***&serial=S&AppKey=***");
  EXPECT_EQ(Ombrel::maskAddress("/x"), "/x");
  EXPECT_EQ(Ombrel::maskAddress("/x?"), "/x?");
  EXPECT_EQ(Ombrel::maskAddress("/x?appkey"), "/x?appkey");
}

TEST(ServiceTypes, NamesAndAddresses) {
  const char* const names[] = {"nightly",           "testing",   "production", "partner",
                               "preprod",           "localhost", "exttest",    "dev",
                               "cloudconnectivity", "fieldtest"};
  for (std::uint32_t i = 0; i < 10; ++i) {
    const auto type = static_cast<Kestrova::ServiceType>(i);
    EXPECT_EQ(Kestrova::getServiceTypeStr(type), names[i]);
    std::ostringstream printed;
    printed << type;
    EXPECT_EQ(printed.str(), names[i]);
    std::istringstream read(names[i]);
    Kestrova::ServiceType back = Kestrova::CUSTOM;
    read >> back;
    EXPECT_EQ(back, type);
  }
  for (const char* word : {"Production", "", "unknown", "prod"}) {
    std::istringstream read(word);
    Kestrova::ServiceType back = Kestrova::PRODUCTION;
    read >> back;
    EXPECT_EQ(back, Kestrova::CUSTOM) << word;
  }
  for (std::uint32_t i : {10u, 11u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Kestrova::getServiceTypeStr(static_cast<Kestrova::ServiceType>(i)), "unknown");
    EXPECT_EQ(Kestrova::getServerUrl(static_cast<Kestrova::ServiceType>(i)), "");
  }
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::NIGHTLY), "http://nightly.kestrova.invalid");
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::PRODUCTION), "https://production.kestrova.invalid");
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::PARTNER), "https://partner.kestrova.invalid:4443");
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::LOCALHOST), "http://127.0.0.1:1417");
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::FIELDTEST), "http://fieldtest.kestrova.invalid/");
  const Kestrova::ServerHosts hosts{{"production", "rest.example.invalid"}};
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::PRODUCTION, hosts), "https://rest.example.invalid");
  EXPECT_EQ(Kestrova::getServerUrl(Kestrova::PREPROD, hosts), "https://preprod.kestrova.invalid");
}

class FakeTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { Platform::setHttpTransportForTesting(&fake); }
  void TearDown() override { Platform::setHttpTransportForTesting(nullptr); }
  Platform::FakeHttpTransport fake;
};

TEST_F(FakeTransportTest, AnswersWithoutHeaderAre60) {
  KVConn conn;
  conn.baseUrl = "http://h.invalid";
  fake.body = "partial";  // bytes, but no header and no error
  TestSupport::LogCapture log;
  try {
    conn.get("/x");
    ADD_FAILURE() << "no exception";
  } catch (const Ombrel::OmbrelException& e) {
    EXPECT_EQ(e.code(), Ombrel::genericError(60));
  }
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Ombrel: HTTP response header failure"));

  Ombrel::BinaryData data;
  std::uint32_t length = 7;
  EXPECT_EQ(conn.downloadFile("/bin", data, length), 408);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 7u);
  fake.body.clear();
  EXPECT_EQ(conn.downloadFile("/bin", data, length), 408);
}

TEST_F(FakeTransportTest, TransportErrorsMapToTheClientsNumbers) {
  using E = Platform::HttpTransportError;
  struct Case {
    E error;
    bool header;
    int value;
    int code;
  };
  const Case cases[] = {{E::ConnectionRefused, false, 61, 503},
                        {E::TimedOut, false, 60, 408},
                        {E::TimedOut, true, 60, 408},
                        {E::HostNotFound, false, 100, 503},
                        {E::TlsFailure, false, 100, 503},
                        {E::ConnectionLost, true, 100, 503},
                        {E::BodyFileUnreadable, false, 99, 500},
                        {E::InvalidUrl, false, 22, 500},
                        {E::Other, false, 100, 503}};
  KVConn conn;
  conn.baseUrl = "http://h.invalid";
  for (const Case& c : cases) {
    fake.response = {};
    fake.response.error = c.error;
    fake.response.headerReceived = c.header;
    fake.response.status = c.header ? 200 : 0;
    std::string out;
    EXPECT_EQ(conn.getMember(out), c.code) << static_cast<int>(c.error);
    try {
      conn.get("/x");
    } catch (const Ombrel::OmbrelException& e) {
      EXPECT_EQ(e.code(), Ombrel::genericError(c.value)) << static_cast<int>(c.error);
    }
  }
}

TEST_F(FakeTransportTest, RequestsCarryTheLimitsAndTheCaFile) {
  fake.response.headerReceived = true;
  fake.response.status = 200;
  KVConn conn;
  conn.extraCaFile = "/tmp/extra-ca.pem";
  conn.baseUrl = "http://h.invalid";
  conn.get("/t");
  conn.timeoutOverride = 7;
  conn.get("/t");
  Ombrel::BinaryData data;
  std::uint32_t length = 0;
  conn.getBinary("/b", data, length);
  ASSERT_EQ(fake.requests.size(), 3u);
  EXPECT_EQ(fake.requests[0].silenceLimit, std::chrono::seconds(120));
  EXPECT_EQ(fake.requests[0].totalLimit, std::chrono::seconds(0));
  EXPECT_TRUE(fake.requests[0].followRedirects);
  EXPECT_EQ(fake.requests[0].maxRedirects, 5);
  EXPECT_EQ(fake.requests[0].extraCaFile, "/tmp/extra-ca.pem");
  EXPECT_EQ(fake.requests[1].silenceLimit, std::chrono::seconds(7));
  EXPECT_EQ(fake.requests[2].totalLimit, std::chrono::seconds(120));
}

}  // namespace

namespace {

TEST_F(FakeTransportTest, EndpointQueryEdgeCases) {
  fake.response.headerReceived = true;
  fake.response.status = 200;
  KVConn conn;
  conn.baseUrl = "http://h.invalid";
  conn.appKey = "K";
  std::string out;
  std::error_code ec;
  EXPECT_EQ(conn.getFirmwareVersion("M", "H", "1.0", "S", out), 200);  // no user key
  EXPECT_EQ(conn.getRules(out, ""), 200);
  EXPECT_EQ(conn.getTrainingPlan("", "", "", "", out), 200);
  EXPECT_EQ(conn.getUserdevice("S", "", "", out, true, false), 200);
  EXPECT_EQ(conn.getBinarySettings("/b", "", "{}", out), 200);
  EXPECT_EQ(conn.postTimeline("{}", ec, out), 200);
  EXPECT_EQ(ec, Ombrel::httpError(201));
  const std::vector<std::string> expected = {
      "http://h.invalid/devices/M/H?appkey=K&maxfirmwareversion=1.0",
      "http://h.invalid/rules/private?appkey=K",
      "http://h.invalid/training/plannedtrainingprogram/plannedtrainingprogrammoves?appkey=K"
      "&startdate=&enddate=&maxcount=",
      "http://h.invalid/userdevices/S?appkey=K&includeallcustommodes=false",
      "http://h.invalid/b?appkey=K&serial=",
      "http://h.invalid/timeline/?appkey=K",
  };
  ASSERT_EQ(fake.requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(fake.requests[i].url, expected[i]);
}

TEST_F(FakeTransportTest, JsonOperationsLeaveJsonAsTheContentType) {
  fake.response.headerReceived = true;
  fake.response.status = 200;
  KVConn conn;
  conn.baseUrl = "http://h.invalid";
  std::string out;
  int status = 0;
  auto contentTypeOfLast = [&] {
    for (const auto& [name, value] : fake.requests.back().headers)
      if (name == "Content-Type") return value;
    return std::string();
  };
  const std::vector<std::function<void()>> operations = {
      [&] { conn.postRule("{}", status, out); },
      [&] { conn.postJson("/j", "{}", out); },
      [&] { conn.updateWithJson("/j", "{}", out, ""); },
      [&] {
        std::error_code ec;
        conn.postTimeline("{}", ec, out);
      },
      [&] { conn.getFirmwareService("/f", "{}", out); },
      [&] { conn.getBinarySettings("/b", "S", "{}", out); },
  };
  for (const auto& operation : operations) {
    conn.setContentType("text/plain");
    operation();
    conn.getMember(out);
    EXPECT_EQ(contentTypeOfLast(), "application/json");
    EXPECT_EQ(conn.contentType, "application/json");
  }
}

}  // namespace
