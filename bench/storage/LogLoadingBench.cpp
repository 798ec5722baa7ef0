// Loading a stored 10-hour exercise (a ZML file of 36,000 samples written
// by Logging::ZML from the test fixtures' synthetic exercise): the log
// library's sliced reading, which parses one sample at a time, beside one
// whole read_xml of the same file and the library's whole reading; each
// with the peak of the heap bytes live during the load.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "core/Log.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/LogContainer.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/ZML.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

// ---- Heap accounting: the live bytes and their peak since a reset ----------------

namespace {
// Atomic because allocations on any thread pass through these counters.
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

// Counts what the allocator really set aside, which can exceed the requested size. A request for 0
// bytes becomes 1, so a null from malloc can only mean failure.
void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t live = gLive += malloc_usable_size(p);
  std::size_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once this thread's value is stored or another
  // thread has stored one at least as high. With live at 900 and peak at 700, a rival storing 950
  // ends it without a write.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void uncounted(void* p) noexcept {
  if (!p) return;
  // The size has to be read before the free, and by the same measure as in counted, so that each
  // block takes off exactly what it added.
  gLive -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
// The sized forms ignore the size passed in, since the counters hold usable sizes, not requested
// ones.
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// 10 * 3600 seconds at one sample a second; also the sample count that measure expects after each
// load.
constexpr unsigned kTenHours = 36000;

class BenchLibrary : public Holvine::LogLibrary {
 public:
  BenchLibrary() = default;
};

// The data directory with "exercise.zml", made once.
const fs::path& zmlFile() {
  // Declared before file, whose initializer writes into it.
  static const Scratch::ScratchDir dir("holvine-bench-load");
  static const fs::path file = [] {
    Holvine::setDebugLevel(LOG_LEVEL_INFO);
    const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(kTenHours));
    pt::ptree tree;
    auto container = std::make_shared<Holvine::LogContainerPtreeImpl>(&tree);
    Logging::PMemExerciseParser::parseSlice(container, slice.data(), slice.size(),
                                            ExerciseFixture::builtinLogOptions("2.0"), "bench",
                                            true);
    pt::ptree wrapper;
    wrapper.put("device.serial", "BENCH0001");
    wrapper.put("device.name", "Bench watch");
    wrapper.put("device.version.software", "1.0.0");
    Logging::ZML().saveLog("exercise.zml", wrapper, tree, dir.path());
    return dir.path() / "exercise.zml";
  }();
  return file;
}

template <class Load>
void measure(benchmark::State& state, Load load) {
  // Fetched before the loop, so that making the file on first use is not timed.
  const fs::path& file = zmlFile();
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pt::ptree tree;
    const std::size_t before = gLive.load();
    // Restarts the peak at the current level, so the fixture's earlier, higher peak does not
    // count. With 50 MiB live before and a peak of 170 MiB, the load is charged 120 MiB.
    gPeak = before;
    state.ResumeTiming();
    load(file, tree);
    state.PauseTiming();
    // Read before the sample check, whose own allocations could raise the peak. The counter
    // reports the last iteration's value.
    peak = gPeak.load() - before;
    const std::size_t samples =
        tree.get_child("zml.DeviceLog.Samples", pt::ptree()).size();
    if (samples != kTenHours) state.SkipWithError("wrong sample count");
    // Emptied while the clock is stopped; otherwise the tree's destructor would free the samples
    // in timed code.
    tree.clear();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
}

void BM_LoadRawLogSliced(benchmark::State& state) {
  BenchLibrary library;
  measure(state, [&](const fs::path& file, pt::ptree& tree) {
    library.loadRawLog(file, tree, true);
  });
}

void BM_LoadRawLogWhole(benchmark::State& state) {
  BenchLibrary library;
  measure(state, [&](const fs::path& file, pt::ptree& tree) {
    library.loadRawLog(file, tree, false);
  });
}

void BM_ReadXmlWhole(benchmark::State& state) {
  measure(state, [](const fs::path& file, pt::ptree& tree) {
    // Without trimming, the whitespace between elements would stay in the tree as node data and
    // add to the peak.
    pt::read_xml(file.string(), tree, pt::xml_parser::trim_whitespace);
  });
}

BENCHMARK(BM_LoadRawLogSliced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRawLogWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlWhole)->Unit(benchmark::kMillisecond);

}  // namespace
