// Speed of the JSON decoder on one object of many distinct definitions:
// a message that defines N values under one object, each under a key of
// its own, the keys in descending order (each new key sorts before every
// key placed so far), and one value chunk per definition. Runs at 1,000,
// 8,000 and 32,000 definitions; the fitted complexity and the time per
// definition show whether the work grows linearly with N. The reference
// beside it reads the same message into a decoder that drops every value:
// what the descriptor set and the value reading cost alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "DroppingDecoder.h"
#include "MessageWriter.h"
#include "vexa/ZmlParser.h"

namespace {

using VexaTestKit::Bytes;

const Bytes& message(int definitions) {
  static std::map<int, Bytes> made;
  Bytes& bytes = made[definitions];
  if (!bytes.empty()) return bytes;
  VexaTestKit::MessageWriter m("0113");
  char key[32];
  for (int i = 1; i <= definitions; ++i) {
    std::snprintf(key, sizeof key, "K%06d", definitions - i);
    m.definition(static_cast<std::uint16_t>(i),
                 {std::string("<PTH>Settings.") + key, "<FRM>uint16"});
  }
  for (int i = 1; i <= definitions; ++i)
    m.chunk(static_cast<std::uint16_t>(i), VexaTestKit::le16(static_cast<std::uint16_t>(i)));
  bytes = m.bytes();
  return bytes;
}

// The counters per definition, and N for the fitted complexity.
void perDefinition(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["ns_per_definition"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_JsonManyDefinitions(benchmark::State& state) {
  const Bytes& bytes = message(static_cast<int>(state.range(0)));
  std::size_t keys = 0;
  for (auto _ : state) {
    BZML::ZmlParser parser;
    const Util::Json::Value doc = parser.decodeToJson(bytes.data(), bytes.size());
    keys = doc.get_obj().at("Settings").get_obj().size();
  }
  state.counters["keys"] = static_cast<double>(keys);
  perDefinition(state);
}
BENCHMARK(BM_JsonManyDefinitions)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_DefinitionsOnly(benchmark::State& state) {
  const Bytes& bytes = message(static_cast<int>(state.range(0)));
  std::uint64_t values = 0;
  for (auto _ : state) {
    BZML::ZmlParser parser;
    VexaBench::DroppingDecoder decoder(parser.getDescriptor(), true);
    parser.decodeWith(decoder, bytes.data(), bytes.size());
    values = decoder.values;
  }
  state.counters["values"] = static_cast<double>(values);
  perDefinition(state);
}
BENCHMARK(BM_DefinitionsOnly)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
