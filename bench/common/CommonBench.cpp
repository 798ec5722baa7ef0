// Cost of the common conversions that run once per value or document:
// Unit::Convert (a linear table search, early and late rows, and the
// failing search) and reading a 1 MB JSON document into a tree.
#include <benchmark/benchmark.h>

#include <string>

#include "common/StringUtil.h"
#include "common/Unit.h"

namespace {

// Times single unit conversions at different places of the table search, then turns a generated
// JSON document into a tree and back. DoNotOptimize keeps the compiler from dropping results that
// nothing else uses. The two document benchmarks get the same text from makeDocument, so their
// times can be read side by side.
void BM_UnitConvertFirstRow(benchmark::State& state) {
  double v = 250;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Unit::Convert(Unit::Meter, Unit::Centimeter, v));
  }
}
BENCHMARK(BM_UnitConvertFirstRow);

void BM_UnitConvertRadians(benchmark::State& state) {
  double v = 1800000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Unit::Convert(Unit::Radian, Unit::Degrees10E7th, v));
  }
}
BENCHMARK(BM_UnitConvertRadians);

void BM_UnitConvertLastRow(benchmark::State& state) {
  double v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Unit::Convert(Unit::Atmosphere, Unit::Bar, v));
  }
}
BENCHMARK(BM_UnitConvertLastRow);

void BM_UnitConvertSameUnit(benchmark::State& state) {
  double v = 5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Unit::Convert(Unit::Lux, Unit::Lux, v));
  }
}
BENCHMARK(BM_UnitConvertSameUnit);

// Covers the whole failure, with the throw, the unwinding and the catch as well as the search, so
// the figure is not that of a search alone.
void BM_UnitConvertNoRow(benchmark::State& state) {
  for (auto _ : state) {
    try {
      Unit::Convert(Unit::Meter, Unit::Kelvin, 1);
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_UnitConvertNoRow);

// A log-like document of about 1 MB: samples with a few numeric fields.
std::string makeDocument(std::size_t targetSize) {
  std::string json = "{\"Header\":{\"Device\":\"Placeholder\",\"Activity\":\"3\"},\"Samples\":[";
  // The size is checked before each sample, so the document ends a little above the target, by
  // part of the last sample and the closing brackets.
  for (int i = 0; json.size() < targetSize; ++i) {
    if (i != 0) json += ',';
    json += "{\"Time\":\"" + std::to_string(i) + "\",\"Depth\":\"" + std::to_string(i % 400 * 0.1) +
            "\",\"Temperature\":\"" + std::to_string(290 + i % 7) + "\",\"Note\":\"caf\\u00e9\"}";
  }
  json += "]}";
  return json;
}

void BM_JsonToTree1MB(benchmark::State& state) {
  const std::string json = makeDocument(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Util::jsonStringToTree(json));
  }
  // Uses the real length, since the document is longer than the size asked for.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_JsonToTree1MB)->Unit(benchmark::kMillisecond);

void BM_TreeToJson1MB(benchmark::State& state) {
  // Parsing happens once before the loop, so the time is that of writing alone.
  const boost::property_tree::ptree tree = Util::jsonStringToTree(makeDocument(1 << 20));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Util::toJsonString(tree));
  }
}
BENCHMARK(BM_TreeToJson1MB)->Unit(benchmark::kMillisecond);

}  // namespace
