// Cost of the third-generation watch's binary waypoint image: 300 POIs
// (most on routes, with altitudes) turned into records, sorted and
// written with their CRC. Goal: at most 1 ms per image.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"

namespace {

namespace pt = boost::property_tree;

// The comma operator calls setDebugLevel during static initialisation and then yields true.
const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

pt::ptree threeHundredPois() {
  constexpr double kRadian = 3.141592653589793 / 180.0;
  pt::ptree tree;
  for (int i = 0; i < 300; ++i) {
    pt::ptree poi;
    // Names count down from Point 299 to Point 0, so the input is not already in name order.
    poi.put("name", "Point " + std::to_string(299 - i));
    poi.put("latitude", (60.0 + 0.001 * i) * kRadian);
    poi.put("longitude", (24.0 - 0.002 * i) * kRadian);
    poi.put("altitude", 100 + i);
    // The minute stays between 10 and 59, always two digits; i = 50 gives 10 again, so timestamps
    // repeat.
    poi.put("timestamp", "2015-03-01T10:" + std::to_string(10 + i % 50) + ":30");
    poi.put("type", i % 36);
    // Leaves every third point off a route, 200 of 300 on one. Route and index can repeat
    // together: i = 5 and i = 145 both give Route 5, index 5.
    if (i % 3) {
      poi.put("routename", "Route " + std::to_string(i % 7));
      poi.put("routeindex", i % 20);
    }
    // push_back keeps 300 siblings under the same key, where put would overwrite the first.
    tree.push_back({"waypoint", poi});
  }
  return tree;
}

void BM_WaypointImage(benchmark::State& state) {
  (void)kQuiet;
  const pt::ptree pois = threeHundredPois();
  const std::string model = state.range(0) ? "Fendra" : "Pivra";
  for (auto _ : state) {
    // Declared inside the loop, so every pass starts with no image and frees its own.
    std::unique_ptr<std::uint8_t[]> image;
    std::uint32_t other = 0, size = 0;
    const bool complete = PivraDevice::waypointsTreeToBinArray(pois, image, other, size, model, "2.2.20");
    benchmark::DoNotOptimize(complete);
    benchmark::DoNotOptimize(image.get());
  }
  state.SetLabel(state.range(0) ? "54-byte records" : "52-byte records");
}
BENCHMARK(BM_WaypointImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
