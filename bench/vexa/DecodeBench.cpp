// Decoding speed of the message parser and decoder base: a synthetic
// exercise log of group records (time, position, heart rate, altitude,
// speed, cadence, distance: 25 bytes each) in chunks of 100 records,
// decoded into a decoder that finishes every value and drops it. The same
// bytes copied with memcpy are the floor. Runs at 100,000 and 200,000
// records; the fitted complexity and the time per record show whether
// doubling the input at most about doubles the time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "DroppingDecoder.h"
#include "MemcpyReference.h"
#include "MessageWriter.h"
#include "vexa/DecoderBase.h"
#include "vexa/ZmlParser.h"

namespace {

using VexaTestKit::Bytes;
using VexaTestKit::cat;

constexpr int kRecordsPerChunk = 100;

const Bytes& message(int records) {
  static std::map<int, Bytes> made;
  Bytes& bytes = made[records];
  if (!bytes.empty()) return bytes;
  VexaTestKit::MessageWriter m("0113");
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint32"})
      .definition(2, {"<PTH>Log.Samples.Sample.Latitude", "<FRM>int32"})
      .definition(3, {"<PTH>Log.Samples.Sample.Longitude", "<FRM>int32"})
      .definition(4, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint16,nill=65535"})
      .definition(5, {"<PTH>Log.Samples.Sample.Altitude", "<FRM>int16"})
      .definition(6, {"<PTH>Log.Samples.Sample.Speed", "<FRM>float32"})
      .definition(7, {"<PTH>Log.Samples.Sample.Cadence", "<FRM>uint8"})
      .definition(8, {"<PTH>Log.Samples.Sample.Distance", "<FRM>uint32"})
      .definition(9, {"<GRP>1,2,3,4,5,6,7,8"});
  Bytes chunk;
  for (int i = 0; i < records; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    chunk = cat({chunk, VexaTestKit::le32(n), VexaTestKit::le32(600000000 + n),
                 VexaTestKit::le32(250000000 - n),
                 VexaTestKit::le16(static_cast<std::uint16_t>(120 + i % 60)),
                 VexaTestKit::le16(static_cast<std::uint16_t>(300 + i % 40)),
                 VexaTestKit::f32(3.5f + static_cast<float>(i % 10) / 10), VexaTestKit::u8(85),
                 VexaTestKit::le32(n * 3)});
    if ((i + 1) % kRecordsPerChunk == 0 || i + 1 == records) {
      m.chunk(9, chunk);
      chunk.clear();
    }
  }
  bytes = m.bytes();
  return bytes;
}

void BM_DecodeGroupRecords(benchmark::State& state) {
  const Bytes& bytes = message(static_cast<int>(state.range(0)));
  std::uint64_t values = 0;
  for (auto _ : state) {
    BZML::ZmlParser parser;
    VexaBench::DroppingDecoder decoder(parser.getDescriptor(), false);
    parser.decodeWith(decoder, bytes.data(), bytes.size());
    values = decoder.values;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["values"] = static_cast<double>(values);
  state.counters["message_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeGroupRecords)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_MemcpyMessage(benchmark::State& state) {
  VexaBench::copyAsReference(state, message(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MemcpyMessage)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
