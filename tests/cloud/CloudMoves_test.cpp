// The moves upload, the ephemeris file request and the firmware download
// activities of the direct client against the service double: what is
// posted, how answers map to the status, the connection's silence limit
// after a move, and the three firmware steps over TLS.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include "CloudFixture.h"
#include "cloud/KestrovaService.h"
#include "cloud/WebServiceFactory.h"
#include "devlogs/JSONHelper.h"
#include "support/TempDir.h"
#include "web/ServiceType.h"

namespace CloudTest {
namespace {

using ServiceDouble::KestrovaRoutes;
using ServiceDouble::Reply;
using MovesScript = ServiceDouble::KestrovaRoutes::MovesScript;

// A direct client whose connection the tests may tune.
class OpenService : public Ombrel::KestrovaService {
 public:
  using KestrovaService::KestrovaService;
  Ombrel::KVConn& connection() { return *mConnection; }
};

pt::ptree xmlTree(const std::string& xml) {
  std::istringstream in(xml);
  pt::ptree tree;
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// A downloaded log of a watch with its device fields.
pt::ptree moveTree() {
  return xmlTree(
      "<device><model>Model A</model><serial>S1</serial></device>"
      "<zml><DeviceLog><Header><DateTime>2014-05-01T10:20:30</DateTime>"
      "<Duration>60</Duration></Header><Samples>"
      "<Sample><Time>1</Time><HR>90</HR></Sample>"
      "<Sample><Time>2</Time><HR>91</HR><Events><Lap><Type>Manual</Type></Lap></Events></Sample>"
      "</Samples><IBI>800 810</IBI></DeviceLog></zml>");
}

class CloudMovesTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    testRules().initFromFile(
        (TestSupport::sourceDir() / "tests/devlogs/config/MoveRules.xml").string());
  }

  std::size_t moveRequests() const { return requestsTo("/moves/"); }
};

TEST_F(CloudMovesTest, TheMovePostedIsTheWritersText) {
  pt::ptree tree = moveTree();
  pt::ptree log = tree.get_child("zml.DeviceLog");
  std::string name;
  const std::string expected =
      Logging::JSONHelper(&testRules()).serializeMove(log, name, "Model A", "S1", "t", false, true);

  std::int32_t synced = 0;
  EXPECT_EQ(service->syncDeviceMoves(tree, &synced, false), 200);
  ASSERT_EQ(routes.keptMoves().size(), 1u);
  EXPECT_EQ(routes.keptMoves()[0], expected);
  EXPECT_EQ(synced, 1);
  // The service answers a new move with 201, which counts as success.
  EXPECT_EQ(tree.get<int>("zml.DeviceLog.KVStatusCode"), 201);
  // The caller's log keeps its samples.
  EXPECT_EQ(tree.get_child("zml.DeviceLog.Samples").size(), 2u);
  EXPECT_EQ(library.getDevices().size(), 0u);
}

TEST_F(CloudMovesTest, AnswersMapToTheStatus) {
  struct Case {
    MovesScript script;
    int status;
    int stored;
    int counted;
    const char* error;
  } cases[] = {
      {MovesScript::Accept, 200, 201, 1, nullptr},
      {MovesScript::Conflict, 200, 409, 0, nullptr},
      {MovesScript::BadRequest, 400, 400, 0, "SyncDeviceMoves response BadRequest"},
      {MovesScript::Unauthorized, 401, 401, 0, "SyncDeviceMoves response ServiceNotAuthorized"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    routes.setMovesScript(c.script);
    pt::ptree tree = moveTree();
    std::int32_t synced = 0;
    EXPECT_EQ(service->syncDeviceMoves(tree, &synced, false), c.status);
    EXPECT_EQ(tree.get<int>("zml.DeviceLog.KVStatusCode"), c.stored);
    EXPECT_EQ(synced, c.counted);
    if (c.error) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.error)) << c.error;
    }
    for (const auto& [level, line] : log.lines()) {
      EXPECT_EQ(line.find("someone@example.com"), std::string::npos) << line;
      EXPECT_EQ(line.find("user-key"), std::string::npos) << line;
      EXPECT_EQ(line.find("app-key"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(moveRequests(), 4u);
}

TEST_F(CloudMovesTest, TreesWithoutAMoveOrADeviceSendNothing) {
  TestSupport::LogCapture log;
  pt::ptree empty = xmlTree("<device><model>M</model><serial>S1</serial></device>");
  std::int32_t synced = 0;
  EXPECT_EQ(service->syncDeviceMoves(empty, &synced, false), 200);
  EXPECT_EQ(synced, 0);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "SyncDeviceMoves run, Empty Move."));

  pt::ptree noSerial = moveTree();
  noSerial.get_child("device").erase("serial");
  EXPECT_EQ(service->syncDeviceMoves(noSerial, &synced, false), 400);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "SyncDeviceMoves run Exception"));

  pt::ptree unconvertible = moveTree();
  unconvertible.put("zml.DeviceLog.IBI", "800 x");
  EXPECT_EQ(service->syncDeviceMoves(unconvertible, nullptr, false), 400);
  EXPECT_EQ(moveRequests(), 0u);

  // An older log-library log without a counter still reports success.
  pt::ptree older = xmlTree(
      "<device><model>M</model><serial>S1</serial></device>"
      "<logs><Log><header><DateTime>2014-05-01T10:20:30</DateTime></header></Log></logs>");
  EXPECT_EQ(service->syncDeviceMoves(older, nullptr, false), 200);
  EXPECT_EQ(older.get<int>("logs.Log.KVStatusCode"), 201);
  EXPECT_EQ(moveRequests(), 1u);
}

TEST_F(CloudMovesTest, LaterRequestsKeepTheDefaultSilenceLimit) {
  OpenService open("app-key", Kestrova::CUSTOM, server.url(), {}, stores());
  open.setUser("someone@example.com");
  open.setUserkey("user-key");
  open.connection().defaultTimeout = 1;
  pt::ptree tree = moveTree();
  ASSERT_EQ(open.syncDeviceMoves(tree, nullptr, false), 200);
  EXPECT_EQ(open.connection().timeoutOverride, 0);

  // A silent route ends by the one-second limit, long before it answers.
  Reply silent = Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "1.0.0", "x"));
  silent.silenceBeforeHeader = std::chrono::milliseconds(8000);
  routes.firmwareVersion("M", "H", silent);
  pt::ptree out;
  EXPECT_NE(open.getFirmwareVersion("M", "S1", "H", "", out), 200);
  EXPECT_TRUE(out.empty());
}

// --- Ephemeris file --------------------------------------------------------------------

TEST_F(CloudTest, TheEphemerisFileIsNotOffered) {
  std::string file = "request";
  EXPECT_EQ(service->getSgeeFile(file), 500);
  EXPECT_EQ(file, "request");
  std::string empty;
  EXPECT_EQ(service->getSgeeFile(empty), 500);
  EXPECT_TRUE(server.journal().empty());
}

// --- Firmware download -----------------------------------------------------------------

pt::ptree firmwareDevice(const std::string& model, const std::string& hardware) {
  pt::ptree device;
  device.put("device.model", model);
  if (!hardware.empty()) device.put("device.version.hardware", hardware);
  return device;
}

TEST_F(CloudTest, DownloadFirmwareGoesThroughItsThreeStepsOverTls) {
  const std::uint16_t tls = server.startTls(pki().serverCert, pki().serverKey);
  const std::string base = "https://127.0.0.1:" + std::to_string(tls);
  service.reset(Ombrel::createWebService("app-key", base, false, {{}, pki().caCert}, stores()));
  routes.firmwareVersion("M", "H",
                         Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "3.0.0", "fw-9")));
  routes.firmwareDescription("fw-9", "3.0.0", base + "/bin/fw9.img");
  routes.image("/bin/fw9.img", std::string("\x00\x01image", 7));

  pt::ptree device = firmwareDevice("M", "H");
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  EXPECT_EQ(service->downloadFirmware(device, &data, &size), 200);
  ASSERT_EQ(size, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), std::string("\x00\x01image", 7));
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].path, "/devices/M/H");
  EXPECT_EQ(journal[1].path, "/devices/fw-9");
  EXPECT_EQ(journal[2].path, "/bin/fw9.img");
  for (const auto& entry : journal) EXPECT_TRUE(entry.tls) << entry.path;
}

TEST_F(CloudTest, DownloadFirmwareOutcomes) {
  struct Case {
    const char* name;
    std::string hardware;
    Reply version;
    std::function<void()> setUp;
    int status;
    std::vector<std::string> paths;
  };
  const auto offer = [](const std::string& uri) {
    return Reply::json(200, KestrovaRoutes::versionAnswer("M", "H", "3.0.0", uri));
  };
  const std::vector<Case> cases = {
      {"no hardware", "", offer("fw-1"), [] {}, 400, {}},
      {"version 404", "H", Reply::json(404, "{}"), [] {}, 417, {"/devices/M/H"}},
      {"version 401", "H", Reply::json(401, "{}"), [] {}, 401, {"/devices/M/H"}},
      {"version no JSON", "H", Reply::json(200, "not json"), [] {}, 417, {"/devices/M/H"}},
      {"empty address", "H", offer(""), [] {}, 417, {"/devices/M/H"}},
      {"description without binary", "H", offer("fw-2"),
       [this] {
         server.route("GET", "/devices/fw-2", Reply::json(200, "{\"Version\":\"3.0.0\"}"));
       },
       417, {"/devices/M/H", "/devices/fw-2"}},
      {"description 404", "H", offer("fw-3"), [] {}, 417, {"/devices/M/H", "/devices/fw-3"}},
      {"zip fetched directly", "H", offer("/fw/m.zip"),
       [this] { routes.image("/fw/m.zip", "zip"); }, 200, {"/devices/M/H", "/fw/m.zip"}},
      {"image missing", "H", offer("/fw/none.zip"), [] {}, 417, {"/devices/M/H", "/fw/none.zip"}},
  };
  for (const Case& c : cases) {
    server.clearJournal();
    c.setUp();
    routes.firmwareVersion("M", "H", c.version);
    pt::ptree device = firmwareDevice("M", c.hardware);
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t size = 0;
    EXPECT_EQ(service->downloadFirmware(device, &data, &size), c.status) << c.name;
    std::vector<std::string> paths;
    for (const auto& entry : server.journal()) paths.push_back(entry.path);
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

}  // namespace
}  // namespace CloudTest
