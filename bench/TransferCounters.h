// The counters of the bulk transfer benchmarks, one way for all: given
// the requests moved, the wall time and the library's own processor time
// (the process's less the emulated device's), the processor time and the
// wall time per request beside the time one piece takes on a USB
// full-speed link moving 64,000 bytes per second, and the wall time's
// share of that link time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace BenchCounters {

constexpr double kLinkBytesPerSecond = 64000;

inline void setTransferCounters(benchmark::State& state, double requests, double wallSeconds,
                                double libCpuSeconds, std::uint32_t piece) {
  state.counters["lib_cpu_us_per_request"] = requests > 0 ? libCpuSeconds * 1e6 / requests : 0;
  const double wallUs = requests > 0 ? wallSeconds * 1e6 / requests : 0;
  const double linkUs = piece * 1e6 / kLinkBytesPerSecond;
  state.counters["wall_us_per_request"] = wallUs;
  state.counters["link_us_per_request"] = linkUs;
  state.counters["share_of_link_pct"] = wallUs * 100 / linkUs;
}

}  // namespace BenchCounters
