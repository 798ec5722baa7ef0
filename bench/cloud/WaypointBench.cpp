// The waypoint synchronisation's work on trees, without the service: a
// compressed route of 1,000 points decoded and converted into a device
// tree, 1,000 service points merged with 200 device deletes, and 100 new
// routes named against 1,000 route names in use.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/RouteContexts.h"
#include "cloud/Rules.h"
#include "cloud/WaypointContexts.h"
#include "common/Codecs.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace pt = boost::property_tree;
using json = nlohmann::json;

// Times three tree conversions that share one set of rules: decoding a compressed route, merging
// service points with device deletes, and finding unused route names. rules() loads the file on
// its first call, ends the program if that fails, and keeps the factory until exit. Each benchmark
// prepares its input before the loop and gives every iteration a tree of its own, because the
// conversions write into the tree they are given. The merge and the naming also check the size of
// the result, so a conversion that goes wrong is reported instead of timed.
const ServiceAdapterFactory& rules() {
  static ServiceAdapterFactory* const made = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR);
    auto* factory = new ServiceAdapterFactory;
    if (!factory->initFromFile(HOLVINE_WAYPOINT_RULES)) std::abort();
    return factory;
  }();
  return *made;
}

// Turns a count of seconds into a time on one fixed day, with the hours wrapping after 24. The
// callers pass i * 61, at most 999 * 61 = 60,939, which gives 16:55:39, so every point gets a
// different time without reaching the wrap.
std::string timeOf(int second) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-03-01T%02d:%02d:%02d", second / 3600 % 24,
                second / 60 % 60, second % 60);
  return text;
}

// A route of 1,000 points (every hundredth named) as the service sends it.
pt::ptree compressedRoute() {
  json points = json::array();
  for (int i = 0; i < 1000; ++i) {
    // The altitude climbs from 0 to 299 and starts again, so point 300 is back at 0.
    json point = {{"Latitude", 61.0 + i * 1e-4}, {"Longitude", 24.0 + i * 1e-4}, {"Altitude", i % 300}};
    if (i % 100 == 0) {
      point["Type"] = 5;
      point["Name"] = "Point " + std::to_string(i);
    }
    points.push_back(point);
  }
  pt::ptree route;
  // The points travel as one string: JSON text, then gzip, then Base64. A reader has to undo these
  // in the reverse order.
  route.put("CompressedRoutePoints", Util::Base64::encode(Util::Gzip::compress(points.dump())));
  return route;
}

void BM_CompressedRouteToDevice(benchmark::State& state) {
  StateMachine::ActivityContextData::RouteInfo info;
  info.mName = "Loop";
  info.mPoints = compressedRoute();
  const Ombrel::RouteMap routes = {{"/routepoints/1", info}};
  for (auto _ : state) {
    pt::ptree tree;
    Ombrel::processRouteUriToDeviceTree(&rules(), routes, tree, "bench");
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_CompressedRouteToDevice)->Unit(benchmark::kMillisecond);

void BM_MergeServicePoints(benchmark::State& state) {
  json points = json::array();
  for (int i = 0; i < 1000; ++i)
    points.push_back({{"Name", "Point " + std::to_string(i)},
                      {"CreationDate", timeOf(i * 61)},
                      {"Latitude", 61.0 + i * 1e-3},
                      {"Longitude", 24.0}});
  // The points are written as JSON and parsed back once, so the merge gets a record of the shape
  // the adapter makes, and the parsing stays out of the time.
  const pt::ptree record =
      Ombrel::JSONAdapter::deserializeToPtree(json{{"Waypoints", points}}.dump(), false);
  pt::ptree device;
  device.put("device.serial", "S1");
  // Every fifth point gives 200 deletes. Name, time and position are made with the same
  // expressions as the service points, so each delete has its counterpart: for i = 5 both sides
  // have "Point 5", 00:05:05 and latitude 61.005. Changing one side alone would break the pairs.
  for (int i = 0; i < 1000; i += 5) {
    pt::ptree point;
    point.put("name", "Point " + std::to_string(i));
    point.put("timestamp", timeOf(i * 61));
    point.put("latitude", 61.0 + i * 1e-3);
    point.put("longitude", 24.0);
    point.put("action", "delete");
    device.add_child("waypoints.waypoint", point);
  }
  const Ombrel::KestrovaRules waypoints(&rules(), "waypoints");
  const Ombrel::KestrovaRules toService(&rules(), "waypoint_zml2rest");
  const Ombrel::KestrovaRules toMarkup(&rules(), "waypoints_zml2rest");
  const Ombrel::PoiRules poi{*waypoints, *toService, *toMarkup};
  for (auto _ : state) {
    // The merge changes the tree, so each iteration starts from a copy; the copying is part of the
    // measured time.
    pt::ptree tree = device;
    Ombrel::mergeDevicePOIs(poi, record, tree, "bench");
    // 1,000 service points less the 200 deleted ones leave 800.
    if (tree.get_child("waypoints").size() != 800) state.SkipWithError("wrong merge");
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_MergeServicePoints)->Unit(benchmark::kMillisecond);

// 100 routes of two points each, all named "Route 0", against the names
// "Route 0" to "Route 999" in use: every new name is counted past the
// used ones.
void BM_UniqueRouteNames(benchmark::State& state) {
  pt::ptree device;
  for (int i = 0; i < 1000; ++i) {
    pt::ptree waypoint;
    waypoint.put("routename", "Route " + std::to_string(i));
    device.add_child("waypoints.waypoint", waypoint);
  }
  Ombrel::RouteMap routes;
  // All the routes share this one parsed pair of points, which keeps the work on points small
  // beside the naming.
  const pt::ptree points = Ombrel::JSONAdapter::deserializeToPtree(
      json{{"RoutePoints", json::array({{{"Latitude", 1}}, {{"Latitude", 2}}})}}.dump(), false);
  for (int i = 0; i < 100; ++i) {
    StateMachine::ActivityContextData::RouteInfo info;
    info.mName = "Route 0";
    info.mPoints = points;
    // The keys run from /routepoints/1000 to /routepoints/1099, so routes of the same name remain
    // separate entries.
    routes.emplace("/routepoints/" + std::to_string(1000 + i), info);
  }
  for (auto _ : state) {
    // Starting from the untouched device tree keeps the names given in one iteration from counting
    // as used in the next.
    pt::ptree tree = device;
    Ombrel::processRouteUriToDeviceTree(&rules(), routes, tree, "bench");
    if (tree.get_child("routes").size() != 100) state.SkipWithError("wrong routes");
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_UniqueRouteNames)->Unit(benchmark::kMillisecond);

}  // namespace
