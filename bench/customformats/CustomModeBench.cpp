// One custom-mode conversion each way for a near-full image: 20 modes of 8
// displays (two-row layouts with a shortcut and single-row layouts) and 10
// sport modes, about 8 KB, on a watch without fixed displays. Host to
// watch builds the device tree and encodes it; watch to host decodes the
// image and reads it back into a host tree. Each runs for half and for
// all 20 modes and prints the allocations of one conversion, which should
// grow with the modes in proportion.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "devicebase/NspEndDevice.h"

#include "AllocationCount.h"

namespace {

using boost::property_tree::ptree;
using Tessarine::Quarnel::QuarnelCustomModeConverter;

// Converts a host tree of custom modes into a watch image and back, with a watch object set up in
// memory. hostTree makes the input and makeWatch the device whose options the converter is given.
// The watch-to-host benchmark needs an image first, so it runs the other conversion once before
// its loop. After the timed loop each benchmark does one more conversion to count allocations;
// allocationCount() is a running total for the program, so only the difference between two
// readings is of use.
class BenchWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "BenchFamily"; }
};

std::unique_ptr<BenchWatch> makeWatch() {
  NspExtendedDeviceInfo info;
  std::memcpy(info.name, "Plenn", 5);
  info.swVersion = NspVersion{1, 0, 0};
  auto watch = std::make_unique<BenchWatch>(info, nullptr);
  watch->setModel("Plenn");
  std::istringstream in(
      "<options><legacy><no_exercise_compass/><no_exercise_map/></legacy><custommodeconfig>"
      "<custommodeid/></custommodeconfig></options>");
  ptree options;
  boost::property_tree::read_xml(in, options);
  // read_xml makes the root element a child of the tree it fills, so the content has to be taken
  // from under "options"; get_child throws if it is not there.
  watch->setOptions(options.get_child("options"));
  return watch;
}

// Builds modeCount modes with ids from 1000 up, each with four two-row and four single-row
// displays, and 10 sport modes that refer to modes by these ids.
ptree hostTree(int modeCount = 20) {
  ptree host;
  ptree& modes = host.put_child("custom_modes", ptree());
  for (int m = 0; m < modeCount; ++m) {
    ptree mode;
    mode.put("settings.name", "Mode " + std::to_string(m));
    mode.put("settings.activityid", 3);
    mode.put("settings.custommodeid", 1000 + m);
    mode.put("settings.usehw.hrbelt", "true");
    mode.put("settings.autolap.use", 1);
    mode.put("settings.autolap.distance", 1000);
    ptree& displays = mode.put_child("displays", ptree());
    for (int d = 0; d < 8; ++d) {
      ptree display;
      if (d % 2 == 0) {
        display.put("type", 5);
        display.put("row1", 8);
        display.put("row2", 11);
        display.add("views.view", 3);
      } else {
        display.put("type", 4);
        display.put("row1", 16);
      }
      // add_child appends another node of the same name, where put_child would replace the one
      // before and leave a single display. The modes, sport modes and exercises are added in the
      // same way for the same reason.
      displays.add_child("display", display);
    }
    modes.add_child("custom_mode", mode);
  }
  ptree& sportModes = host.put_child("sport_modes", ptree());
  for (int s = 0; s < 10; ++s) {
    ptree sport;
    sport.put("name", "Sport " + std::to_string(s));
    sport.put("activityid", 3);
    // Each sport names two neighbouring ids: sport 0 has 1000 and 1001, sport 9 has 1018 and 1019.
    // These do not depend on modeCount, so the range must be kept in step with the mode ids above.
    sport.add("exercise", 1000 + 2 * s);
    sport.add("exercise", 1001 + 2 * s);
    sportModes.add_child("sport_mode", sport);
  }
  return host;
}

void BM_CustomModeHostToWatch(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  const auto watch = makeWatch();
  const ptree host = hostTree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new converter for each iteration, so its construction is part of the time and no state
    // passes from one conversion to the next.
    QuarnelCustomModeConverter converter(watch.get(), "bench");
    if (!converter.convertTreeToDevice(host)) state.SkipWithError("image does not fit");
    benchmark::DoNotOptimize(converter.imageLength());
  }
  const std::size_t before = allocationCount();
  QuarnelCustomModeConverter converter(watch.get(), "bench");
  converter.convertTreeToDevice(host);
  // The difference is taken before any counter is set, because filling state.counters allocates
  // too.
  const double allocations = static_cast<double>(allocationCount() - before);
  state.counters["bytes"] = converter.imageLength();
  state.counters["allocations"] = allocations;
  // If allocations grow in proportion, this comes out nearly equal for 10 and 20 modes. The 10
  // sport modes are there in both runs, so their fixed share weighs more per mode in the smaller
  // one.
  state.counters["allocations_per_mode"] = allocations / static_cast<double>(state.range(0));
}
BENCHMARK(BM_CustomModeHostToWatch)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_CustomModeWatchToHost(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  const auto watch = makeWatch();
  QuarnelCustomModeConverter writer(watch.get(), "bench");
  if (!writer.convertTreeToDevice(hostTree(static_cast<int>(state.range(0)))))
    state.SkipWithError("image does not fit");
  // Copies the full kImageSize and not just imageLength() bytes, since convertDeviceToTree takes a
  // pointer without a length and cannot tell where a shorter buffer ends.
  std::vector<std::uint8_t> image(writer.image(),
                                  writer.image() + QuarnelCustomModeConverter::kImageSize);
  for (auto _ : state) {
    QuarnelCustomModeConverter converter(watch.get(), "bench");
    ptree host;
    if (!converter.convertDeviceToTree(image.data(), host)) state.SkipWithError("image not read");
    benchmark::DoNotOptimize(host);
  }
  const std::size_t before = allocationCount();
  {
    QuarnelCustomModeConverter converter(watch.get(), "bench");
    ptree host;
    converter.convertDeviceToTree(image.data(), host);
  }
  // Releasing the converter and the tree does not lower the count, so this is the number of
  // allocations made, not of those still held.
  const double allocations = static_cast<double>(allocationCount() - before);
  state.counters["allocations"] = allocations;
  state.counters["allocations_per_mode"] = allocations / static_cast<double>(state.range(0));
}
BENCHMARK(BM_CustomModeWatchToHost)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
