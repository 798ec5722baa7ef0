// The waypoint synchronisation through the direct client against the
// double's device records, routes and route points: the requests in their
// order, the bodies put, the tree left behind, over plain and TLS
// listeners; the serial check, failed uploads, missing and broken points.
#include <gtest/gtest.h>

#include "DeviceSyncFixture.h"
#include "WaypointTrees.h"
#include "cloud/RouteContexts.h"
#include "cloud/WaypointContexts.h"
#include "support/LogCapture.h"

namespace CloudTest {
namespace {

using PointsForm = ServiceDouble::KestrovaDeviceRoutes::PointsForm;

const char* const kRouteAddress = Ombrel::kRouteAddressKey;
const char* const kPointsQuery = "&compressdata=true&type=routepoints&maxpoints=1000";

json servicePoint(const std::string& name, const std::string& time) {
  return {{"Name", name}, {"CreationDate", time}, {"Latitude", 61.5}, {"Longitude", 24.25}};
}

json plainPoint(double lat, double lon) { return {{"Latitude", lat}, {"Longitude", lon}}; }

std::vector<std::string> pointNames(const json& body) {
  std::vector<std::string> out;
  for (const auto& point : body.at("Waypoints")) out.push_back(point.value("Name", "?"));
  return out;
}

class WaypointSyncTest : public DeviceSyncTest {
 protected:
  void SetUp() override {
    DeviceSyncTest::SetUp();
    testRules().initFromFile(HOLVINE_WAYPOINT_RULES);
  }

  // The device's markup points: one deleted on the device, one new, one
  // the device made itself.
  static pt::ptree deviceTree(const std::string& serial) {
    pt::ptree tree;
    tree.put("device.serial", serial);
    tree.put("device.model", "M");
    tree.put("device.version.software", "1.0.0");
    tree.add_child("zml.WayPoints.WayPoint", markupPoint("Hut", "2026-03-01T10:00:20", "delete"));
    tree.add_child("zml.WayPoints.WayPoint", markupPoint("Cave", "2026-03-01T12:00:00", "new"));
    tree.add_child("zml.WayPoints.WayPoint", markupPoint("Auto", "2026-03-01T13:00:00", "autogen"));
    return tree;
  }

  // The record of the serial with two points and the routes named by
  // routeUris; /routes/1 (compressed, unnamed points), /routes/2 (plain,
  // named points) and /routes/3 (no points address) are served.
  void account(const std::string& serial, const std::string& routeUris) {
    devices.putRecord(serial, json{{"SerialNumber", serial},
                                   {"Waypoints", json::array({servicePoint("Hut", "2026-03-01T10:00:00"),
                                                              servicePoint("Lake", "2026-03-01T11:00:00")})},
                                   {"RouteURIs", routeUris}});
    devices.serve("/routes/1", json{{"Name", "Loop"},
                                    {"RoutePointsURI", "/routepoints/1"},
                                    {"LastModificationDate", "2026-02-01T08:00:00"},
                                    {"Distance", 4200},
                                    {"AscentAltitude", 12.5},
                                    {"DescentAltitude", 70000}});
    devices.serve("/routes/2", json{{"Name", "Loop"}, {"RoutePointsURI", "/routepoints/2"}});
    devices.serve("/routes/3", json{{"Name", "Nowhere"}});
    devices.serveRoutePoints("/routepoints/1",
                             json::array({plainPoint(1, 2), plainPoint(3, 4), plainPoint(5, 6)}),
                             PointsForm::Compressed);
    devices.serveRoutePoints(
        "/routepoints/2",
        json::array({{{"Latitude", 1}, {"Longitude", 2}, {"Type", 5}, {"Name", "Bridge"}},
                     {{"Latitude", 3}, {"Longitude", 4}, {"Type", 7}, {"Name", "Summit"}}}),
        PointsForm::Plain);
  }

  // One whole synchronisation of serial through the client, every request
  // and the tree checked.
  void fullRun(Ombrel::WebService& client, const std::string& serial) {
    account(serial, ",/routes/1,,/routes/2,/routes/3,");
    pt::ptree tree = deviceTree(serial);
    EXPECT_EQ(client.syncDeviceWaypoints(tree, false, false), 200);

    const std::string record = "/userdevices/" + ServiceDouble::KestrovaDeviceRoutes::pathSerial(serial);
    const std::vector<std::string> expected = {
        "GET " + record,         "PUT " + record,         "PUT " + record,
        "GET " + record,         "GET /routes/1",         "GET /routes/2",
        "GET /routes/3",         "GET /routepoints/1",    "GET /routepoints/2"};
    EXPECT_EQ(requests(), expected);
    const auto journal = server.journal();
    ASSERT_EQ(journal.size(), expected.size());
    EXPECT_NE(journal[0].query.find("onlychangedsettings=true"), std::string::npos);
    for (std::size_t i : {7u, 8u})
      EXPECT_NE(journal[i].query.find(kPointsQuery), std::string::npos) << journal[i].query;
    // The upload of the generated points, then the merged points alone.
    const json upload = json::parse(journal[1].body);
    EXPECT_EQ(upload["SerialNumber"], serial);
    EXPECT_EQ(pointNames(upload), (std::vector<std::string>{"Lake", "Cave", "Auto"}));
    EXPECT_EQ(pointNames(json::parse(journal[2].body)), (std::vector<std::string>{"Lake", "Cave"}));
    EXPECT_EQ(pointNames(devices.record(serial)), (std::vector<std::string>{"Lake", "Cave"}));

    // The merged points, the routes with names of their own and their
    // waypoints.
    EXPECT_EQ(childValues(tree, "zml.WayPoints", "Name"), (std::vector<std::string>{"Lake", "Cave"}));
    EXPECT_FALSE(tree.get_child_optional("zml.AutogenPOIs"));
    EXPECT_EQ(childValues(tree, "routes", "name"), (std::vector<std::string>{"Loop", "Loop 1"}));
    EXPECT_EQ(childValues(tree, "routes", "pointcount"), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(childValues(tree, "routes", "ascent"), (std::vector<std::string>{"13", "65535"}));
    EXPECT_EQ(childValues(tree, "routes", "distance"), (std::vector<std::string>{"4200", "0"}));
    EXPECT_EQ(childValues(tree, "waypoints", "name"),
              (std::vector<std::string>{"A", "B", "Bridge", "Summit"}));
    EXPECT_EQ(childValues(tree, "waypoints", "routename"),
              (std::vector<std::string>{"Loop", "Loop", "Loop 1", "Loop 1"}));
    EXPECT_EQ(childValues(tree, "waypoints", "timestamp"),
              (std::vector<std::string>{"2026-02-01T08:00:00", "2026-02-01T08:00:00", "none",
                                        "none"}));
  }
};

TEST_F(WaypointSyncTest, PointsMergedUploadedAndRoutesBroughtIn) {
  TestSupport::LogCapture log;
  fullRun(*service, "S1");
  EXPECT_TRUE(log.contains("Nowhere"));  // the route without points, skipped
  expectNoSecrets(log);
}

TEST_F(WaypointSyncTest, TheSameRunOverTlsWithTheTestAuthority) {
  const std::unique_ptr<Ombrel::WebService> secure = tlsService();
  ASSERT_TRUE(secure);
  fullRun(*secure, "S 1/x");  // the serial travels percent-encoded
  for (const auto& entry : server.journal()) EXPECT_TRUE(entry.tls) << entry.path;
}

TEST_F(WaypointSyncTest, WithoutGeneratedPointsOrRoutes) {
  const struct {
    const char* what;
    const char* routeUris;
  } cases[] = {{"no routes", ""}, {"only commas", ",,,"}};
  for (const auto& c : cases) {
    server.clearJournal();
    account("S1", c.routeUris);
    pt::ptree tree;
    tree.put("device.serial", "S1");
    tree.put("device.model", "M");
    tree.put("device.version.software", "1.0.0");
    EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200) << c.what;
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1", "PUT /userdevices/S1",
                                                    "GET /userdevices/S1"}))
        << c.what;
    // Neither list on the device: the service's points under "waypoints".
    EXPECT_EQ(childValues(tree, "waypoints", "name"), (std::vector<std::string>{"Hut", "Lake"}));
    ASSERT_TRUE(tree.get_child_optional("routes")) << c.what;
    EXPECT_TRUE(tree.get_child("routes").empty()) << c.what;
    EXPECT_EQ(pointNames(json::parse(server.journal().at(1).body)),
              (std::vector<std::string>{"Hut", "Lake"}));
  }
}

// The route tokens of the record are requests the service's data asks
// for: past the limit the stage ends with 417 before any route is asked.
TEST_F(WaypointSyncTest, RouteTokensPastTheLimitEndTheStage) {
  const struct {
    std::uint32_t limit;
    Ombrel::ServiceCode code;
    std::size_t routeRequests;
  } cases[] = {{3, 200, 3}, {2, 417, 0}, {1, 417, 0}};
  for (const auto& c : cases) {
    server.clearJournal();
    account("S1", "/routes/1,/routes/2,/routes/3");
    const auto limited = limitedService(c.limit);
    ASSERT_TRUE(limited);
    TestSupport::LogCapture log;
    pt::ptree tree = deviceTree("S1");
    EXPECT_EQ(limited->syncDeviceWaypoints(tree, false, false), c.code) << c.limit;
    std::size_t routeRequests = 0;
    for (const std::string& line : requests()) routeRequests += line.rfind("GET /routes/", 0) == 0;
    EXPECT_EQ(routeRequests, c.routeRequests) << c.limit;
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "asks for 3 requests, more than the " +
                                           std::to_string(c.limit) + " allowed"),
              c.code == 417)
        << c.limit;
  }
}

// A host keeps its device tree between synchronisations: the second run on
// the tree the first one left gives the service and the tree what a fresh
// run on the same data gives. The route waypoints of the first run are no
// points of interest, and its routes are brought in anew, not added again.
TEST_F(WaypointSyncTest, ASecondRunOnTheSameTreeIsAFreshRun) {
  pt::ptree tree = [&] {
    account("S1", ",/routes/1,,/routes/2,/routes/3,");
    pt::ptree first = deviceTree("S1");
    EXPECT_EQ(service->syncDeviceWaypoints(first, false, false), 200);
    return first;
  }();
  const json afterFirst = devices.record("S1");
  ASSERT_EQ(pointNames(afterFirst), (std::vector<std::string>{"Lake", "Cave"}));
  EXPECT_EQ(childValues(tree, "routes", kRouteAddress), (std::vector<std::string>{"/routes/1", "/routes/2"}));

  // Between the runs the device makes a new point.
  tree.add_child("zml.WayPoints.WayPoint", markupPoint("Ridge", "2026-03-02T09:00:00", "new"));
  pt::ptree fresh;
  for (const char* key : {"device", "zml"}) fresh.put_child(key, tree.get_child(key));

  server.clearJournal();
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200);
  const json afterSecond = devices.record("S1");
  EXPECT_EQ(pointNames(afterSecond), (std::vector<std::string>{"Lake", "Cave", "Ridge"}));
  const auto journal = server.journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[1].method, "PUT");
  EXPECT_EQ(pointNames(json::parse(journal[1].body)),
            (std::vector<std::string>{"Lake", "Cave", "Ridge"}));
  EXPECT_EQ(childValues(tree, "zml.WayPoints", "Name"),
            (std::vector<std::string>{"Lake", "Cave", "Ridge"}));
  EXPECT_EQ(childValues(tree, "routes", "name"), (std::vector<std::string>{"Loop", "Loop 1"}));
  EXPECT_EQ(childValues(tree, "waypoints", "name"),
            (std::vector<std::string>{"A", "B", "Bridge", "Summit"}));

  // The same data in a tree that never went through a synchronisation.
  devices.putRecord("S1", afterFirst);
  EXPECT_EQ(service->syncDeviceWaypoints(fresh, false, false), 200);
  EXPECT_EQ(devices.record("S1"), afterSecond);
  EXPECT_EQ(fresh, tree);
}

// Device trees without markup points keep the merged points and the route
// waypoints side by side under "waypoints": a second run uploads the
// points alone and replaces the routes.
TEST_F(WaypointSyncTest, ASecondRunKeepsRouteWaypointsApartFromThePoints) {
  account("S1", "/routes/2");
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("device.model", "M");
  tree.put("device.version.software", "1.0.0");
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200);
  const pt::ptree first = tree;
  EXPECT_EQ(childValues(tree, "waypoints", "name"),
            (std::vector<std::string>{"Hut", "Lake", "Bridge", "Summit"}));
  server.clearJournal();
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200);
  const auto journal = server.journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(pointNames(json::parse(journal[1].body)), (std::vector<std::string>{"Hut", "Lake"}));
  EXPECT_EQ(tree, first);
}

// Generated points that a failed upload left in "zml.AutogenPOIs" go up
// with the next run, and leave the tree once the service took them.
TEST_F(WaypointSyncTest, KeptGeneratedPointsAreUploadedByTheNextRun) {
  account("S1", "");
  devices.setScript("PUT", "/userdevices/S1", Script::Unavailable);
  pt::ptree tree = deviceTree("S1");
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 503);
  EXPECT_EQ(childValues(tree, "zml.AutogenPOIs", "Name"), std::vector<std::string>{"Auto"});
  devices.setScript("PUT", "/userdevices/S1", Script::Normal);

  server.clearJournal();
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200);
  const auto journal = server.journal();
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[1].method, "PUT");
  EXPECT_EQ(pointNames(json::parse(journal[1].body)),
            (std::vector<std::string>{"Hut", "Lake", "Auto"}));
  EXPECT_FALSE(tree.get_child_optional("zml.AutogenPOIs"));
  // Once taken, they are not sent again.
  server.clearJournal();
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 200);
  std::size_t puts = 0;
  for (const std::string& line : requests()) puts += line.rfind("PUT ", 0) == 0;
  EXPECT_EQ(puts, 1u);
}

TEST_F(WaypointSyncTest, InvalidSerialMergesNothing) {
  for (const std::string serial : {"000", ""}) {
    server.clearJournal();
    pt::ptree tree = deviceTree(serial);
    const pt::ptree before = tree;
    EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 400) << serial;
    EXPECT_TRUE(server.journal().empty());
    EXPECT_EQ(tree, before);
  }
  // Neither a record for an unknown device.
  pt::ptree tree = deviceTree("S9");
  const pt::ptree before = tree;
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 404);
  EXPECT_EQ(tree, before);
}

TEST_F(WaypointSyncTest, BadRecordAnswersEndBeforeTheirStage) {
  const struct {
    const char* what;
    Script script;
    int status;
    std::size_t requests;
  } cases[] = {
      {"record no JSON", Script::NotJson, 417, 1},
      {"record unauthorized", Script::Unauthorized, 401, 1},
      {"record unavailable", Script::Unavailable, 503, 1},
  };
  for (const auto& c : cases) {
    server.clearJournal();
    account("S1", "/routes/1");
    devices.setScript("GET", "/userdevices/S1", c.script);
    pt::ptree tree = deviceTree("S1");
    const pt::ptree before = tree;
    EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), c.status) << c.what;
    EXPECT_EQ(requests().size(), c.requests) << c.what;
    EXPECT_EQ(tree, before) << c.what;
    devices.setScript("GET", "/userdevices/S1", Script::Normal);
  }

  // A route the service cannot give: the points stay merged, the stage
  // ends after that route, no route is written.
  server.clearJournal();
  account("S1", "/routes/1");
  devices.setScript("GET", "/routes/1", Script::Unavailable);
  pt::ptree tree = deviceTree("S1");
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 417);
  EXPECT_EQ(childValues(tree, "zml.WayPoints", "Name"), (std::vector<std::string>{"Lake", "Cave"}));
  EXPECT_FALSE(tree.get_child_optional("routes"));
  EXPECT_EQ(requests().back(), "GET /routes/1");
}

TEST_F(WaypointSyncTest, AFailedUploadKeepsTheGeneratedPoints) {
  const struct {
    Script script;
    int status;
  } cases[] = {{Script::Unavailable, 503}, {Script::Unauthorized, 417}};
  for (const auto& c : cases) {
    server.clearJournal();
    account("S1", "/routes/1");
    auto client = openClient();
    auto data = client->newData();
    pt::ptree tree = deviceTree("S1");
    data->mTree = &tree;
    data->mSerial = "S1";
    devices.setScript("PUT", "/userdevices/S1", c.script);
    auto stage = std::make_shared<Ombrel::SyncPOIsContext>();
    const int code = stage->run(data);
    EXPECT_EQ(data->mStatus, c.status);
    if (c.script == Script::Unauthorized) {
      EXPECT_EQ(code, 401);
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1", "PUT /userdevices/S1"}));
    EXPECT_EQ(childValues(tree, "zml.AutogenPOIs", "Name"), std::vector<std::string>{"Auto"});
    EXPECT_EQ(childValues(tree, "zml.WayPoints", "Name"), (std::vector<std::string>{"Lake", "Cave"}));
    devices.setScript("PUT", "/userdevices/S1", Script::Normal);
  }
  // Through the client: the call answers the upload's status, no route
  // is fetched.
  server.clearJournal();
  devices.setScript("PUT", "/userdevices/S1", Script::Unavailable);
  pt::ptree tree = deviceTree("S1");
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 503);
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(childValues(tree, "zml.AutogenPOIs", "Name"), std::vector<std::string>{"Auto"});
}

TEST_F(WaypointSyncTest, FailedPointsWriteNoRoute) {
  const struct {
    const char* what;
    std::function<void(ServiceDouble::KestrovaDeviceRoutes&)> setup;
    std::size_t pointRequests;
  } cases[] = {
      {"points 404 for the second of three",
       [](auto& d) { d.setScript("GET", "/routepoints/2", Script::NotFound); }, 2},
      {"points no JSON", [](auto& d) { d.setScript("GET", "/routepoints/2", Script::NotJson); }, 2},
      {"route no JSON", [](auto& d) { d.setScript("GET", "/routes/2", Script::NotJson); }, 0},
      {"points not Base64",
       [](auto& d) {
         d.serveRoutePoints("/routepoints/2", json::array({plainPoint(1, 2)}), PointsForm::NotBase64);
       },
       3},
      {"points not gzip",
       [](auto& d) {
         d.serveRoutePoints("/routepoints/2", json::array({plainPoint(1, 2)}), PointsForm::NotGzip);
       },
       3},
  };
  for (const auto& c : cases) {
    server.clearJournal();
    account("S1", "/routes/1,/routes/2,/routes/4");
    devices.serve("/routes/4", json{{"Name", "Third"}, {"RoutePointsURI", "/routepoints/3"}});
    devices.serveRoutePoints("/routepoints/3", json::array({plainPoint(7, 8)}), PointsForm::Plain);
    for (const auto& path : {"/routepoints/1", "/routepoints/2", "/routes/2"})
      devices.setScript("GET", path, Script::Normal);
    c.setup(devices);
    pt::ptree tree = deviceTree("S1");
    EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 417) << c.what;
    std::size_t points = 0;
    for (const auto& line : requests())
      if (line.rfind("GET /routepoints/", 0) == 0) ++points;
    EXPECT_EQ(points, c.pointRequests) << c.what;
    // The points of interest were merged and put; no route was written.
    EXPECT_EQ(childValues(tree, "zml.WayPoints", "Name"), (std::vector<std::string>{"Lake", "Cave"}))
        << c.what;
    EXPECT_FALSE(tree.get_child_optional("routes")) << c.what;
    EXPECT_TRUE(childValues(tree, "waypoints", "routename").empty()) << c.what;
  }
}

TEST_F(WaypointSyncTest, MissingRulesEndTheStageNamed) {
  loadRules(
      "<adapters><service name=\"Kestrova\"><tree name=\"device\" format=\"2\">"
      "<node key=\"device.serial\" target=\"SerialNumber\" type=\"string\"/></tree>"
      "</service></adapters>");
  account("S1", "");
  TestSupport::LogCapture log;
  pt::ptree tree = deviceTree("S1");
  const pt::ptree before = tree;
  EXPECT_EQ(service->syncDeviceWaypoints(tree, false, false), 417);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "waypoints"));
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /userdevices/S1"});
  EXPECT_EQ(tree, before);
}

}  // namespace
}  // namespace CloudTest
