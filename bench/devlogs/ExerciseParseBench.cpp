// Parsing a synthetic exercise recorded at 1 Hz (a header, the standard
// descriptors and one periodic record of nine values per second) from its
// stored slice into a device log tree, for 10 and 20 hours and both
// container kinds; the time should grow linearly with the length. Beside
// them the floor of the tree form: a copy of the parsed tree, which makes
// the same nodes, keys and texts with the tree library alone.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <map>
#include <memory>

#include "core/Log.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemExerciseParser.h"

namespace {

const ExerciseFixture::Bytes& slice(unsigned seconds) {
  static std::map<unsigned, ExerciseFixture::Bytes> slices;
  auto it = slices.find(seconds);
  if (it == slices.end())
    it = slices
             .emplace(seconds,
                      ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(seconds)))
             .first;
  return it->second;
}

void parse(benchmark::State& state, Holvine::LogContainer::ContainerType kind) {
  const auto seconds = static_cast<unsigned>(state.range(0));
  const ExerciseFixture::Bytes& bytes = slice(seconds);
  Holvine::setDebugLevel(LOG_LEVEL_INFO);  // as the library runs after start-up
  const boost::property_tree::ptree options = ExerciseFixture::builtinLogOptions("2.0");
  {
    // One parse first, so the heap has grown to a log's size before timing
    // starts (a first parse in a process also pays the page faults).
    auto warm = Holvine::LogContainerFactory::create(kind);
    Logging::PMemExerciseParser::parseSlice(warm, bytes.data(), bytes.size(), options, "bench",
                                            true);
  }
  for (auto _ : state) {
    auto log = Holvine::LogContainerFactory::create(kind);
    const bool ok = Logging::PMemExerciseParser::parseSlice(log, bytes.data(), bytes.size(),
                                                            options, "bench", true);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (log->getArray("zml.DeviceLog.Samples")->size() != seconds)
      state.SkipWithError("wrong sample count");
    log.reset();  // freeing the tree is not part of the parse
    state.ResumeTiming();
  }
  state.SetComplexityN(seconds);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(seconds),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseExerciseTree(benchmark::State& state) {
  parse(state, Holvine::LogContainer::CONTAINER_PTREE);
}
void BM_ParseExerciseJson(benchmark::State& state) {
  parse(state, Holvine::LogContainer::CONTAINER_JSON);
}

// A copy of the tree the parse made, freed outside the timing as the
// parse's tree is.
void BM_ExerciseTreeCopyReference(benchmark::State& state) {
  const auto seconds = static_cast<unsigned>(state.range(0));
  const ExerciseFixture::Bytes& bytes = slice(seconds);
  Holvine::setDebugLevel(LOG_LEVEL_INFO);
  const boost::property_tree::ptree options = ExerciseFixture::builtinLogOptions("2.0");
  auto log = Holvine::LogContainerFactory::create(Holvine::LogContainer::CONTAINER_PTREE);
  Logging::PMemExerciseParser::parseSlice(log, bytes.data(), bytes.size(), options, "bench", true);
  const auto& parsed = dynamic_cast<const Holvine::LogContainerPtreeImpl&>(*log).tree();
  {
    const boost::property_tree::ptree warm = parsed;
    benchmark::DoNotOptimize(&warm);
  }
  for (auto _ : state) {
    auto copy = std::make_unique<boost::property_tree::ptree>(parsed);
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy.reset();  // as the parse's tree, freed outside the timing
    state.ResumeTiming();
  }
  state.SetComplexityN(seconds);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(seconds),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// 10 hours and 20 hours at 1 Hz.
BENCHMARK(BM_ParseExerciseTree)
    ->Arg(36000)
    ->Arg(72000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseExerciseJson)
    ->Arg(36000)
    ->Arg(72000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ExerciseTreeCopyReference)
    ->Arg(36000)
    ->Arg(72000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
