// Speed of libNerith's C interface: Iterate without plan updates over a
// 60-minute profile at 1-s samples (each call clones the diver for its
// sample), Iterate with plan updates over a 25-minute dive at 40 m, and
// GetNoDecTime; plus the memory each sample costs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Nerith.h"

namespace {

// Depth at second t of the 60-minute profile: down to 30 m at 18 m/min,
// 40 minutes there, up at 9 m/min with a stop at 5 m, then the surface.
double ProfileDepth(int t) {
  if (t < 100) return 0.3 * t;
  if (t < 2500) return 30.0;
  if (t < 2500 + 167) return 30.0 - (t - 2500) * 0.15;
  if (t < 3400) return 5.0;
  if (t < 3433) return 5.0 - (t - 3400) * 0.15;
  return 0.0;
}

constexpr int kProfileSeconds = 3600;

void BM_IterateWithoutPlanUpdate(benchmark::State& state) {
  double bytesPerSample = 0.0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    Dive* dive = CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
    for (int t = 0; t < kProfileSeconds; ++t)
      benchmark::DoNotOptimize(Iterate(1, false, dive, ProfileDepth(t)));
    state.PauseTiming();
    bytesPerSample =
        static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(kProfileSeconds);
    DestroyHandle(dive);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kProfileSeconds);
  state.counters["bytes_per_sample"] = bytesPerSample;
}
BENCHMARK(BM_IterateWithoutPlanUpdate)->Unit(benchmark::kMillisecond);

void BM_IterateWithPlanUpdate(benchmark::State& state) {
  std::vector<double> calls;
  for (auto _ : state) {
    Dive* dive = CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
    for (int minute = 0; minute < 25; ++minute) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Iterate(60, true, dive, 40.0));
      calls.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    state.PauseTiming();
    DestroyHandle(dive);
    state.ResumeTiming();
  }
  std::nth_element(calls.begin(), calls.begin() + calls.size() / 2, calls.end());
  state.counters["median_us_per_call"] = calls[calls.size() / 2];
  state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(BM_IterateWithPlanUpdate)->Unit(benchmark::kMillisecond);

void BM_GetNoDecTime(benchmark::State& state) {
  Dive* dive = CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  for (int minute = 0; minute < 10; ++minute) Iterate(60, false, dive, 30.0);
  for (auto _ : state) benchmark::DoNotOptimize(GetNoDecTime(dive));
  state.SetItemsProcessed(state.iterations());
  DestroyHandle(dive);
}
BENCHMARK(BM_GetNoDecTime);

}  // namespace
