// Cost of decoding a dive-log ring: 20 dives from the ring image builder,
// each with a depth in every sample row, a temperature in every tenth row
// and a few events, walked and decoded into dive trees. The argument is the
// number of rows per dive; the ring with twice the rows should take at
// most about twice as long (the decoder is linear in the ring's bytes).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>

#include "RingImageBuilder.h"
#include "TestDiveModel.h"
#include "core/Log.h"

namespace {

// The decoder's DEBUG lines would measure the log, not the decoder.
const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

constexpr int kDives = 20;

DiveRing::Bytes fullRing(int rows) {
  DiveRing::RingLayout layout;
  layout.logAreaStart = 400;
  layout.logAreaSize = 60000;
  DiveRing::RingImageBuilder ring(layout);
  for (int dive = 0; dive < kDives; ++dive) {
    DiveRing::DiveData::TestHeader header;
    header.day = 1 + dive;
    header.interval = 10;
    header.descriptors = {DiveRing::descriptor('d', 1, 0x11), DiveRing::descriptor('t', 10, 0x80)};
    header.startState = 0x01;
    DiveRing::Bytes rowBytes;
    for (int r = 0; r < rows; ++r) {
      DiveRing::putU16(rowBytes, static_cast<std::uint16_t>((r * 37) % 4000));
      if (r % 10 == 0) rowBytes.push_back(static_cast<std::uint8_t>(18 - r % 7));
    }
    DiveRing::DiveData data;
    data.testHeader(header).samples(0, static_cast<std::uint16_t>(rows), rowBytes);
    data.state(0x07, 3).alarm(0x04, 4).alarm(0x84, 8).bookmark(1, 9, 90).gasChange(1, 2);
    ring.addDive(data);
  }
  return ring.image();
}

void BM_DecodeFullRing(benchmark::State& state) {
  (void)kQuiet;
  const int rows = static_cast<int>(state.range(0));
  const DiveRing::Bytes image = fullRing(rows);
  DiveRing::TestDiveModel model;
  model.loadImage(image.data(), image.size());
  std::size_t dives = 0;
  for (auto _ : state) {
    boost::property_tree::ptree logs;
    model.ParseLogs(logs);
    dives = logs.size();
    benchmark::DoNotOptimize(logs);
  }
  if (dives != kDives) state.SkipWithError("the ring did not decode whole");
  state.SetItemsProcessed(state.iterations() * kDives * rows);
  state.counters["dives"] = static_cast<double>(dives);
}
BENCHMARK(BM_DecodeFullRing)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

}  // namespace
