// The waypoint synchronisation through libHolvineWrapper.so as a host that
// keeps its device tree between synchronisations calls it: the started
// library's adapter rules (config/ServiceAdapter.xml), a service object
// made the host's way, and the service double's device record, routes and
// route points. Two runs on one tree leave the record as the first run
// left it, with the point the device made between the runs added, and the
// tree with its route once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "HolvineWebService.h"
#include "KestrovaDeviceRoutes.h"
#include "ServiceDouble.h"
#include "support/TempDir.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using nlohmann::json;
using namespace ThroughLibrary;

namespace {

pt::ptree markupPoint(const std::string& name, const std::string& time, const std::string& action,
                      double latitude) {
  pt::ptree point;
  point.put("Name", name);
  point.put("Timestamp", time);
  point.put("Location.Latitude", latitude);
  point.put("Location.Longitude", 0.4);
  if (!action.empty()) point.put("action", action);
  return point;
}

std::vector<std::string> names(const json& record) {
  std::vector<std::string> out;
  for (const auto& point : record.at("Waypoints")) out.push_back(point.value("Name", "?"));
  return out;
}

std::size_t childCount(const pt::ptree& tree, const char* path) {
  const auto node = tree.get_child_optional(path);
  return node ? node->size() : 0;
}

TEST(WaypointsThroughLibrary, ASecondRunOnTheSameTreeAddsOnlyTheNewPoint) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
  TestSupport::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path config = dir.path() / "config";
  fs::create_directories(data);
  fs::create_directories(config);
  fs::copy_file(fs::path(HOLVINE_SOURCE_DIR) / "config" / "ServiceAdapter.xml",
                config / "ServiceAdapter.xml");
  // No device takes part: a catalogue without rows.
  std::ofstream(config / "Devices.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<devices/>\n";
  ServiceDouble::Server server;
  ServiceDouble::KestrovaDeviceRoutes devices{server};
  server.start();
  devices.putRecord("S1", json{{"SerialNumber", "S1"},
                               {"Waypoints", json::array({{{"Name", "Hut"},
                                                           {"CreationDate", "2026-03-01T10:00:00"},
                                                           {"Latitude", 0.25},
                                                           {"Longitude", 0.4}}})},
                               {"RouteURIs", "/routes/1"}});
  devices.serve("/routes/1", json{{"Name", "Loop"}, {"RoutePointsURI", "/routepoints/1"}});
  devices.serveRoutePoints(
      "/routepoints/1",
      json::array({{{"Latitude", 0.1}, {"Longitude", 0.2}, {"Type", 5}, {"Name", "Bridge"}},
                   {{"Latitude", 0.3}, {"Longitude", 0.4}}}),
      ServiceDouble::KestrovaDeviceRoutes::PointsForm::Compressed);

  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  std::unique_ptr<Ombrel::WebService> service(
      Ombrel::WebService::create("app-key", server.url(), false));
  ASSERT_TRUE(service);
  service->setUser("someone@example.com");
  service->setUserkey("user-key");

  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("device.model", "Pivra");
  tree.put("device.version.software", "2.0.0");
  tree.add_child("zml.WayPoints.WayPoint", markupPoint("Cave", "2026-03-01T12:00:00", "new", 0.5));
  ASSERT_EQ(service->syncDeviceWaypoints(tree, false, false), 200) << text(data / "host.log");
  const json first = devices.record("S1");
  EXPECT_EQ(names(first), (std::vector<std::string>{"Hut", "Cave"}));
  EXPECT_EQ(childCount(tree, "routes"), 1u);
  const std::size_t routeWaypoints = childCount(tree, "waypoints");
  EXPECT_GT(routeWaypoints, 0u);

  // The host keeps the tree; the device made one more point meanwhile.
  tree.add_child("zml.WayPoints.WayPoint", markupPoint("Ridge", "2026-03-02T09:00:00", "new", 0.75));
  ASSERT_EQ(service->syncDeviceWaypoints(tree, false, false), 200) << text(data / "host.log");
  const json second = devices.record("S1");
  ASSERT_EQ(second.at("Waypoints").size(), first.at("Waypoints").size() + 1) << second.dump();
  // The points of the first run as they were; coordinates that went
  // through the device's markup form are kept to its precision.
  for (std::size_t i = 0; i < first.at("Waypoints").size(); ++i) {
    const json& was = first.at("Waypoints")[i];
    const json& is = second.at("Waypoints")[i];
    EXPECT_EQ(is.value("Name", "?"), was.value("Name", "")) << i;
    EXPECT_EQ(is.value("CreationDate", "?"), was.value("CreationDate", "")) << i;
    for (const char* key : {"Latitude", "Longitude"})
      EXPECT_NEAR(is.value(key, 0.0), was.value(key, 1.0), 1e-6) << i << key;
  }
  EXPECT_EQ(second.at("Waypoints").back().value("Name", "?"), "Ridge");
  EXPECT_EQ(childCount(tree, "routes"), 1u);
  EXPECT_EQ(childCount(tree, "waypoints"), routeWaypoints);
  EXPECT_EQ(childCount(tree, "zml.WayPoints"), 3u);

  service.reset();
  deinit();
  server.stop();
}

}  // namespace
