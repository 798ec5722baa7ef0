// Speed of libNerith's C interface for every algorithm code: Iterate
// without plan updates over a 60-minute profile at 1-s samples (each call
// records a sample of the state before its step), Iterate with plan updates
// over a 25-minute dive at 40 m, and GetNoDecTime; plus the memory each
// sample costs. For the full RGBM and Mixel RGBM 2 models the plan update
// alone (its up to five simulated ascents) is measured per call.
//
// The Iterate benchmark prints its references beside it: the targets of
// 3 M calls/s and 512 bytes kept per sample (an hour at 1 s under 2 MB),
// and a memcpy of the whole diver per sample, the cost of the plain copy a
// sample would otherwise be. The plan update benchmark prints its target
// of 30 us per call.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Nerith.h"
#include "nerith/DiverAbs.h"
#include "nerith/DiverFactory.h"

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

// Every algorithm code, named for the report.
void AllModels(benchmark::internal::Benchmark* b) {
  b->ArgName("algorithm");
  for (int code = NERITH_ALGORITHM_MIXEL_RGBM2; code <= NERITH_ALGORITHM_BUHLMANN; ++code)
    b->Arg(code);
}

double Median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

constexpr double kTargetCallsPerSecond = 3e6;
constexpr double kTargetBytesPerSample = 512.0;
constexpr double kTargetPlanUpdateMicroseconds = 30.0;

// Nanoseconds of one memcpy of a whole diver of the model (the per-sample
// cost of keeping plain copies), averaged over the profile's length.
double DiverMemcpyNanoseconds(int algorithm, size_t& bytes) {
  const std::unique_ptr<Nerith::DiverAbs> diver = Nerith::CreateDiver(algorithm);
  bytes = diver->ObjectWords() * sizeof(std::uint64_t);
  std::vector<unsigned char> to(bytes * 64);
  const auto* from = reinterpret_cast<const unsigned char*>(diver->ObjectWordsData());
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < kProfileSeconds; ++t) {
    std::memcpy(to.data() + (t % 64) * bytes, from, bytes);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         kProfileSeconds;
}

void BM_IterateWithoutPlanUpdate(benchmark::State& state) {
  const int algorithm = static_cast<int>(state.range(0));
  double bytesPerSample = 0.0;
  size_t diverBytes = 0;
  const double memcpyNs = DiverMemcpyNanoseconds(algorithm, diverBytes);
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    Dive* dive = CreateDive(0, 0, algorithm);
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
  state.counters["target_bytes_per_sample"] = kTargetBytesPerSample;
  state.counters["target_items_per_second"] = kTargetCallsPerSecond;
  state.counters["diver_bytes"] = static_cast<double>(diverBytes);
  state.counters["diver_memcpy_ns"] = memcpyNs;
}
BENCHMARK(BM_IterateWithoutPlanUpdate)->Apply(AllModels)->Unit(benchmark::kMillisecond);

void BM_IterateWithPlanUpdate(benchmark::State& state) {
  const int algorithm = static_cast<int>(state.range(0));
  std::vector<double> calls;
  for (auto _ : state) {
    Dive* dive = CreateDive(0, 0, algorithm);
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
  state.counters["median_us_per_call"] = Median(calls);
  state.counters["target_us_per_call"] = kTargetPlanUpdateMicroseconds;
  state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(BM_IterateWithPlanUpdate)->Apply(AllModels)->Unit(benchmark::kMillisecond);

void BM_GetNoDecTime(benchmark::State& state) {
  Dive* dive = CreateDive(0, 0, static_cast<int>(state.range(0)));
  for (int minute = 0; minute < 10; ++minute) Iterate(60, false, dive, 30.0);
  for (auto _ : state) benchmark::DoNotOptimize(GetNoDecTime(dive));
  state.SetItemsProcessed(state.iterations());
  DestroyHandle(dive);
}
BENCHMARK(BM_GetNoDecTime)->Apply(AllModels);

// The plan update of the bubble models alone, per call, on a copy of a
// diver after `minutes` at 40 m on air (deco stops from about 10 minutes).
void BM_BubblePlanUpdate(benchmark::State& state) {
  const int algorithm = static_cast<int>(state.range(0));
  const int minutes = static_cast<int>(state.range(1));
  const std::unique_ptr<Nerith::DiverAbs> diver = Nerith::CreateDiver(algorithm);
  diver->SetPlannerMode(false);
  diver->StartNewDive(2, 0.0, 0, nullptr);
  for (int minute = 0; minute < minutes; ++minute) diver->Iterate(40.0, 60, true);
  int ascent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Nerith::DiverAbs> copy = diver->Clone();
    state.ResumeTiming();
    benchmark::DoNotOptimize(copy->UpdateDecoPlan(nullptr, 0));
    ascent = copy->GetAscentTime();
  }
  state.counters["ascent_s"] = ascent;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BubblePlanUpdate)
    ->ArgNames({"algorithm", "minutes"})
    ->ArgsProduct({{NERITH_ALGORITHM_MIXEL_RGBM2, NERITH_ALGORITHM_FULL_RGBM}, {5, 15, 30}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
