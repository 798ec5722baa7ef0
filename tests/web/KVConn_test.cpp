// The endpoint catalogue against the service double: one table over every
// operation (method, raw target, body, content type), credentials that
// never reach the log, and values that cannot add parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "WebDoubleFixture.h"
#include "support/LogCapture.h"
#include "web/KVConn.h"

namespace {

using ServiceDouble::Reply;
using TestSupport::LogCapture;

const char* const kAppKey = "APPKEY7731";
const char* const kUserKey = "USERKEY4409";
const char* const kEmail = "diver+1@example.com";
const std::string kApp = "appname=My%20App&appkey=APPKEY7731";
const std::string kFull = kApp + "&userkey=USERKEY4409&email=diver%2B1%40example.com&serial=DEV1";

class KVConnTest : public WebTest::WebDoubleTest {
 protected:
  void SetUp() override {
    WebDoubleTest::SetUp();
    conn.baseUrl = server.url();
    conn.appName = "My App";
    conn.appKey = kAppKey;
    conn.userKey = kUserKey;
    conn.email = kEmail;
    conn.serial = "DEV1";
    conn.logTag = kEmail;
    uploadFile = (folder() / "log.zip").string();
    std::ofstream(uploadFile, std::ios::binary) << std::string("PK\x03\x04\0data", 9);
  }
  Ombrel::KVConn conn;
  std::string uploadFile;
};

struct Row {
  const char* name;
  const char* method;
  const char* path;  // routed path
  std::string target;
  std::string body;
  std::optional<std::string> contentType;
  std::function<Ombrel::ReturnCode(Ombrel::KVConn&, std::string&)> call;
};

TEST_F(KVConnTest, EveryOperationSendsItsRequest) {
  const std::string json = "{\"k\":\"v\"}";
  const std::string file("PK\x03\x04\0data", 9);
  const std::optional<std::string> js = std::string("application/json");
  std::string out;
  std::error_code ec;
  int status = 0;
  Ombrel::BinaryData data;
  std::uint32_t length = 0;
  const std::vector<Row> rows = {
      {"downloadFile", "GET", "/files/f.bin", "/files/f.bin?" + kApp, "", js,
       [&](auto& c, auto&) { return c.downloadFile("/files/f.bin", data, length); }},
      {"getFirmwareInfo", "GET", "/devices/ID%201", "/devices/ID%201?" + kApp, "", js,
       [&](auto& c, auto& o) { return c.getFirmwareInfo("ID 1", o); }},
      {"getFirmwareVersion", "GET", "/devices/M/H",
       "/devices/M/H?" + kApp + "&maxfirmwareversion=9.9.9&userkey=USERKEY4409&serialnumber=S", "",
       js, [&](auto& c, auto& o) { return c.getFirmwareVersion("M", "H", "", "S", o); }},
      {"getFirmwareService text", "SEARCH", "/firmware/search", "/firmware/search?" + kFull, json,
       js, [&](auto& c, auto& o) { return c.getFirmwareService("/firmware/search", json, o); }},
      {"getFirmwareService binary", "SEARCH", "/firmware/search", "/firmware/search?" + kFull, json,
       js,
       [&](auto& c, auto&) {
         return c.getFirmwareService("/firmware/search", json, data, length);
       }},
      {"getUserdevice", "GET", "/userdevices/S1",
       "/userdevices/S1?" + kFull +
           "&onlychangedsettings=true&includeallcustommodes=true&model=Model%20X&eswversion=1.2.3",
       "", js,
       [&](auto& c, auto& o) { return c.getUserdevice("S1", "Model X", "1.2.3", o, false, true); }},
      {"postUserdevice", "POST", "/userdevices/", "/userdevices/?" + kFull, json, js,
       [&](auto& c, auto& o) { return c.postUserdevice(json, o); }},
      {"updateUserdevice", "PUT", "/userdevices/S1",
       "/userdevices/S1?" + kFull + "&resetchangedsettings=true", json, js,
       [&](auto& c, auto& o) { return c.updateUserdevice("S1", json, o); }},
      {"postMove", "POST", "/moves/", "/moves/?" + kFull, json, js,
       [&](auto& c, auto&) { return c.postMove(json, status); }},
      {"getRoute", "GET", "/routes/r1", "/routes/r1?" + kFull, "", js,
       [&](auto& c, auto& o) { return c.getRoute("/routes/r1", o); }},
      {"getRoutePoints", "GET", "/routes/r1/points",
       "/routes/r1/points?" + kFull + "&compressdata=true&type=routepoints&maxpoints=1000", "", js,
       [&](auto& c, auto& o) { return c.getRoutePoints("/routes/r1/points", o); }},
      {"getRule", "GET", "/rules/x", "/rules/x?" + kFull, "", js,
       [&](auto& c, auto& o) { return c.getRule("rules/x", o); }},
      {"getRules", "GET", "/rules/private", "/rules/private?" + kFull + "&type=app", "", js,
       [&](auto& c, auto& o) { return c.getRules(o, "app"); }},
      {"postRule", "POST", "/rules/", "/rules/?" + kFull, json, js,
       [&](auto& c, auto& o) { return c.postRule(json, status, o); }},
      {"getStatus", "GET", "/status/1", "/status/1?" + kFull, "", js,
       [&](auto& c, auto& o) { return c.getStatus("/status/1", o); }},
      {"getBinarySettings", "SEARCH", "/settings/binary",
       "/settings/binary?" + kFull + "&serial=S1", json, js,
       [&](auto& c, auto& o) { return c.getBinarySettings("/settings/binary", "S1", json, o); }},
      {"updateWithJson", "PUT", "/sportmodes/1", "/sportmodes/1?" + kFull + "&force=true&x=a%20b",
       json, js,
       [&](auto& c, auto& o) {
         return c.updateWithJson("/sportmodes/1", json, o, "force=true&x=a%20b");
       }},
      {"postJson", "POST", "/waypoints/", "/waypoints/?" + kFull, json, js,
       [&](auto& c, auto& o) { return c.postJson("/waypoints/", json, o); }},
      {"getTrainingPlan", "GET", "/training/plannedtrainingprogram/plannedtrainingprogrammoves",
       "/training/plannedtrainingprogram/plannedtrainingprogrammoves?" + kFull +
           "&startdate=2026-01-01&enddate=2026-02-01&maxcount=10&activitynamelanguage=en",
       "", js,
       [&](auto& c, auto& o) {
         return c.getTrainingPlan("2026-01-01", "2026-02-01", "10", "en", o);
       }},
      {"getMember", "GET", "/members/private", "/members/private?" + kFull, "", js,
       [&](auto& c, auto& o) { return c.getMember(o); }},
      {"uploadFile", "POST", "/logs/upload", "/logs/upload?" + kFull, file, std::nullopt,
       [&](auto& c, auto& o) { return c.uploadFile("/logs/upload", uploadFile, o); }},
      {"uploadFile with query", "POST", "/logs/upload", "/logs/upload?" + kFull + "&kind=diag",
       file, std::nullopt,
       [&](auto& c, auto& o) { return c.uploadFile("/logs/upload", "kind=diag", uploadFile, o); }},
      {"deleteUri", "DELETE", "/routes/r1", "/routes/r1?" + kFull, "", js,
       [&](auto& c, auto&) { return c.deleteUri("/routes/r1"); }},
      {"postTimeline", "POST", "/timeline/", "/timeline/?" + kFull, json, js,
       [&](auto& c, auto& o) { return c.postTimeline(json, ec, o); }},
      {"getTimeline", "GET", "/timeline/private",
       "/timeline/private?" + kFull + "&source=watch&startdate=2026-01-01", "", js,
       [&](auto& c, auto& o) { return c.getTimeline("watch", "2026-01-01", "", ec, o); }},
      {"getAcceptedRequestStatus", "GET", "/requests/7", "/requests/7", "", js,
       [&](auto& c, auto& o) { return c.getAcceptedRequestStatus("/requests/7", o); }},
  };
  EXPECT_EQ(rows.size() + 1, 27u);  // getSgeeFile sends nothing: below

  LogCapture log;
  for (const Row& row : rows) {
    server.clearJournal();
    server.route(row.method, row.path, Reply::json(200, std::string("answer of ") + row.name));
    out.clear();
    EXPECT_EQ(row.call(conn, out), 200) << row.name;
    const auto journal = server.journal();
    ASSERT_EQ(journal.size(), 1u) << row.name;
    EXPECT_EQ(journal[0].method, row.method) << row.name;
    EXPECT_EQ(journal[0].target, row.target) << row.name;
    EXPECT_EQ(journal[0].body, row.body) << row.name;
    EXPECT_EQ(journal[0].header("Content-Type"), row.contentType) << row.name;
    const bool textOut = std::string(row.name) != "downloadFile" &&
                         std::string(row.name) != "getFirmwareService binary" &&
                         std::string(row.name) != "postMove" &&
                         std::string(row.name) != "deleteUri";
    if (textOut) {
      EXPECT_EQ(out, std::string("answer of ") + row.name) << row.name;
    }
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(ec, Ombrel::httpError(200));  // getTimeline was last
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), length),
            "answer of getFirmwareService binary");

  server.clearJournal();
  out = "kept";
  EXPECT_EQ(conn.getSgeeFile("/sgee", out), 500);
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(server.journal().empty());

  // Nothing logged, at any level, holds a key or the e-mail address.
  ASSERT_FALSE(log.lines().empty());
  for (const auto& [level, line] : log.lines()) {
    for (const char* secret : {kAppKey, kUserKey, "diver", "%40example", "example.com"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Ombrel: POST using URL"));
  EXPECT_TRUE(log.contains("appkey=***"));
}

TEST_F(KVConnTest, InsertedValuesCannotAddParametersOrChangeThePath) {
  server.route("GET", "/devices/M/H", Reply::json(200, "{}"));
  server.route("GET", "/userdevices/..%2Fadmin%3Fx%3D1", Reply::json(200, "{}"));
  std::string out;
  EXPECT_EQ(conn.getFirmwareVersion("M", "H", "", "A&userkey=X", out), 200);
  EXPECT_EQ(conn.getUserdevice("../admin?x=1", "", "", out, true, false), 200);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].query, kApp +
                                  "&maxfirmwareversion=9.9.9&userkey=USERKEY4409&serialnumber=A%"
                                  "26userkey%3DX");
  std::multimap<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start <= journal[0].query.size()) {
    const std::size_t end = journal[0].query.find('&', start);
    const std::string item = journal[0].query.substr(start, end - start);
    pairs.emplace(item.substr(0, item.find('=')), item.substr(item.find('=') + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(pairs.count("userkey"), 1u);
  EXPECT_EQ(pairs.find("serialnumber")->second, "A%26userkey%3DX");
  EXPECT_EQ(journal[1].path, "/userdevices/..%2Fadmin%3Fx%3D1");
  EXPECT_EQ(journal[1].query, kFull + "&includeallcustommodes=false");
}

TEST_F(KVConnTest, OnlyHttpAddressesAreCompleteAndTheyCarryNoCredentials) {
  server.route("GET", "/routes/http-stuff", Reply::json(200, "{}"));
  server.route("GET", "/f", Reply::json(200, "bytes"));
  std::string out;
  EXPECT_EQ(conn.getRoute("/routes/http-stuff", out), 200);
  Ombrel::BinaryData data;
  std::uint32_t length = 0;
  const std::string full = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/f";
  EXPECT_EQ(conn.downloadFile(full, data, length), 200);
  EXPECT_EQ(conn.getRoute(full, out), 200);  // a complete address: as it is
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].target, "/routes/http-stuff?" + kFull);
  EXPECT_EQ(journal[1].target, "/f");
  EXPECT_EQ(journal[2].target, "/f");
}

TEST_F(KVConnTest, FailuresBecomeReturnCodesAndReachTheOutputsThatSaySo) {
  server.route("POST", "/rules/", Reply::json(409, "duplicate"));
  server.route("POST", "/timeline/", Reply::json(201, "created"));
  server.route("POST", "/moves/", Reply::json(405, "no"));
  server.route("GET", "/members/private", Reply::json(401, "who"));
  int status = 0;
  std::string out = "before";
  LogCapture log;
  EXPECT_EQ(conn.postRule("{}", status, out), 409);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(out, "duplicate");
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "handleException, return code 409 (Conflict)"));

  std::error_code ec;
  EXPECT_EQ(conn.postTimeline("{}", ec, out), 200);
  EXPECT_EQ(ec, Ombrel::httpError(201));
  EXPECT_EQ(out, "created");

  EXPECT_EQ(conn.postMove("{}", status), 500);
  EXPECT_EQ(status, 405);

  out = "before";
  EXPECT_EQ(conn.getMember(out), 401);
  EXPECT_EQ(out, "before");
}

}  // namespace
