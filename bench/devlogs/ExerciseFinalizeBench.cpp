// Finalising a synthetic exercise recorded at 1 Hz for 10 and 20 hours,
// with a GPS time reference, a GPS fix and a manual lap every ten minutes:
// UTC texts for every sample, the header's extremes put into the samples,
// the samples ordered by time, the lap filter and the header moved. The
// blocks are fed before timing starts; only finalize is timed. The time
// should grow linearly with the length.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <map>
#include <vector>

#include "core/Log.h"
#include "devlogs/EpisodicFixture.h"
#include "devlogs/PMemExerciseParser.h"

namespace {

using namespace ExerciseFixture;

const std::vector<Bytes>& blocks(unsigned seconds) {
  static std::map<unsigned, std::vector<Bytes>> cache;
  auto it = cache.find(seconds);
  if (it != cache.end()) return it->second;
  std::vector<Bytes> exercise = syntheticExercise(seconds);
  // Episodic records count from the last periodic sample before them.
  std::vector<Bytes> out;
  out.reserve(exercise.size() + seconds / 300 + 4);
  Lap lap;
  for (std::size_t i = 0; i < exercise.size(); ++i) {
    out.push_back(exercise[i]);
    const std::size_t second = i >= 2 ? i - 2 : 0;
    if (i == 12) {
      out.push_back(episodicBlock(
          0, 12, gpsTimeReference({2024, 6, 15, 8, 30, 30}, {2024, 6, 15, 6, 30, 31})));
      out.push_back(episodicBlock(500, 15, gpsBaseFix({})));
    }
    if (i >= 2 && second % 600 == 599) out.push_back(episodicBlock(200, 9, lapRecord(lap)));
  }
  return cache.emplace(seconds, std::move(out)).first->second;
}

void finalizeExercise(benchmark::State& state, Holvine::LogContainer::ContainerType kind) {
  const auto seconds = static_cast<unsigned>(state.range(0));
  const std::vector<Bytes>& input = blocks(seconds);
  Holvine::setDebugLevel(LOG_LEVEL_INFO);  // as the library runs after start-up
  const boost::property_tree::ptree options = builtinLogOptions("2.0");
  for (auto _ : state) {
    state.PauseTiming();
    auto log = Holvine::LogContainerFactory::create(kind);
    {
      Logging::PMemExerciseParser parser(options, log, true, "bench");
      for (const Bytes& block : input)
        parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
      state.ResumeTiming();
      const bool ok = parser.finalize();
      benchmark::DoNotOptimize(ok);
      state.PauseTiming();
    }
    const auto samples = log->getArray("zml.DeviceLog.Samples");
    if (samples->size() < seconds || !samples->getContainer(0)->hasProperty("UTC"))
      state.SkipWithError("log not finalised");
    log.reset();  // freeing the tree is not part of finalising
    state.ResumeTiming();
  }
  state.SetComplexityN(seconds);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(seconds),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FinalizeExerciseTree(benchmark::State& state) {
  finalizeExercise(state, Holvine::LogContainer::CONTAINER_PTREE);
}
void BM_FinalizeExerciseJson(benchmark::State& state) {
  finalizeExercise(state, Holvine::LogContainer::CONTAINER_JSON);
}

// 10 hours and 20 hours at 1 Hz.
BENCHMARK(BM_FinalizeExerciseTree)
    ->Arg(36000)
    ->Arg(72000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FinalizeExerciseJson)
    ->Arg(36000)
    ->Arg(72000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
