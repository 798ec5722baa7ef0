// The whole road of a downloaded exercise: a PMEM log-area image holding a
// 10-hour exercise recorded at 1 Hz (made by the test fixtures), walked and
// parsed into a log tree, finalised (the parser finalises each log at the
// end of its slice, inside parseDump), and written as a ZML file into a
// scratch directory; and the ZML write alone, for the share of the file.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>

#include "core/Log.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemImageBuilder.h"
#include "devlogs/ZML.h"
#include "scratch/ScratchDir.h"

namespace {

namespace pt = boost::property_tree;

constexpr unsigned kTenHours = 36000;

// The log area image: the RAT at 0 and one closed slice with the exercise.
const PMemFixture::Bytes& image() {
  static const PMemFixture::Bytes bytes = [] {
    const std::vector<PMemFixture::Bytes> blocks = ExerciseFixture::syntheticExercise(kTenHours);
    const std::uint32_t dataSize = PMemFixture::sliceBytes(blocks) + 64;
    PMemFixture::ImageBuilder builder(18 + dataSize, 0, dataSize);
    builder.putRing(builder.dataStart(), {{blocks}});
    return builder.image();
  }();
  return bytes;
}

pt::ptree wrapperTree() {
  pt::ptree wrapper;
  wrapper.put("device.serial", "BENCH0001");
  wrapper.put("device.name", "Bench watch");
  wrapper.put("device.version.software", "1.0.0");
  return wrapper;
}

// Image to log trees ("log" children, oldest first).
pt::ptree parseImage(const pt::ptree& options) {
  const PMemFixture::Bytes& bytes = image();
  const auto size = static_cast<unsigned>(bytes.size());
  pt::ptree logs;
  Logging::PMemExerciseParser::parseDump(logs, bytes.data(), 0, size, size, options, "bench");
  return logs;
}

void writeZml(const pt::ptree& wrapper, pt::ptree& log, const std::filesystem::path& dir) {
  Logging::ZML().saveLog("exercise.zml", wrapper, log, dir);
}

void BM_ImageToZmlFile(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_INFO);  // as the library runs after start-up
  const pt::ptree options = ExerciseFixture::builtinLogOptions("2.0");
  const pt::ptree wrapper = wrapperTree();
  Scratch::ScratchDir dir("holvine-bench");
  image();  // made once, outside the timing
  for (auto _ : state) {
    pt::ptree logs = parseImage(options);
    for (auto& [key, log] : logs) {
      writeZml(wrapper, log, dir.path());
    }
    state.PauseTiming();
    if (logs.size() != 1 || logs.front().second.get_child("Samples").size() != kTenHours)
      state.SkipWithError("wrong log");
    logs.clear();  // freeing the tree is not part of the road
    state.ResumeTiming();
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kTenHours),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ZmlFileOnly(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_INFO);
  const pt::ptree wrapper = wrapperTree();
  Scratch::ScratchDir dir("holvine-bench");
  const pt::ptree logs = parseImage(ExerciseFixture::builtinLogOptions("2.0"));
  pt::ptree log = logs.front().second;
  for (auto _ : state) writeZml(wrapper, log, dir.path());
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kTenHours),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ImageToZmlFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmlFileOnly)->Unit(benchmark::kMillisecond);

}  // namespace
