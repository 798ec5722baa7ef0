// Memory of the JSON decoder: the most this program holds through operator
// new while the synthetic exercise log of the codec benchmarks decodes into
// one document, beside the message's size (peak_per_message_byte), and
// what the document holds once made. A program of its own, as it counts
// every allocation (PeakMemory.cpp replaces operator new).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "../cloud/PeakMemory.h"
#include "SampleMessage.h"
#include "vexa/ZmlParser.h"

namespace {

void BM_DecodeToJsonPeakMemory(benchmark::State& state) {
  const VexaTestKit::Bytes& bytes = VexaBench::message(static_cast<int>(state.range(0)));
  std::size_t peak = 0;
  std::size_t document = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes();
    resetPeak();
    {
      BZML::ZmlParser parser;
      const Util::Json::Value doc = parser.decodeToJson(bytes.data(), bytes.size());
      document = liveBytes() - before;
      benchmark::DoNotOptimize(&doc);
    }
    peak = peakBytes() - before;
  }
  const auto size = static_cast<double>(bytes.size());
  state.counters["message_MB"] = size / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_message_byte"] = static_cast<double>(peak) / size;
  state.counters["document_per_message_byte"] = static_cast<double>(document) / size;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeToJsonPeakMemory)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
