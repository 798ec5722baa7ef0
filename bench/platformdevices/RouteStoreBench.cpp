// Cost of the route store image: 50 routes of 200 points each (10,000
// points, the store's most) built in the plain and the altitude-graph
// layout, with the name sort and the CRC; and the CRC alone over the whole
// 130,000-byte store. Goals: a build at most 10 ms, the CRC at most 1 ms.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "core/Log.h"
#include "platformdevices/sorvel/QuarnelRouteStore.h"

namespace {

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

pt::ptree fiftyRoutes() {
  pt::ptree tree;
  constexpr double kRadian = 3.141592653589793 / 180.0;
  for (int r = 0; r < 50; ++r) {
    pt::ptree route;
    route.put("name", "Route " + std::to_string(r));
    route.put("distance", 10000 + r);
    route.put("ascent", 100);
    route.put("descent", 90);
    pt::ptree& points = route.put_child("routepoints", pt::ptree{});
    for (int p = 0; p < 200; ++p) {
      pt::ptree point;
      point.put("latitude", (60.0 + 0.0005 * p + 0.01 * r) * kRadian);
      point.put("longitude", (24.0 + 0.0007 * p * std::sin(p * 0.1)) * kRadian);
      point.put("altitude", p % 7 == 0 ? 30000 : 100 + p);
      point.put("type", p % 36);
      points.push_back({"routepoint", point});
    }
    tree.push_back({"route", route});
  }
  return tree;
}

void BM_RouteStoreBuild(benchmark::State& state) {
  (void)kQuiet;
  const pt::ptree routes = fiftyRoutes();
  const auto layout = state.range(0) ? Q::RouteLayout::AltiGraph : Q::RouteLayout::Plain;
  std::vector<std::uint8_t> image(Q::RouteStore::kSize);
  for (auto _ : state) {
    Q::RouteStoreContents contents;
    const auto result = Q::buildRouteStore(routes, layout, true, image.data(), contents);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetLabel(state.range(0) ? "altitude graph" : "plain");
}
BENCHMARK(BM_RouteStoreBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RouteStoreCrc(benchmark::State& state) {
  std::vector<std::uint8_t> image(Q::RouteStore::kSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) {
    const std::uint16_t crc = Q::routeStoreCrc(image.data(), image.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_RouteStoreCrc)->Unit(benchmark::kMicrosecond);

}  // namespace
