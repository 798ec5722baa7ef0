// Cost of decoding a dive-log ring: 20 dives from the ring image builder,
// each with a depth in every sample row (one byte, so that 20 dives of
// 2,400 rows fit the ring), a temperature in every tenth row and a few
// events, walked and decoded into dive trees (and the trees freed again).
// The argument is the number of rows per dive. Beside the decode, each
// iteration copies the same image as the reference. Both are timed on the
// thread's CPU clock, so that a loaded machine's preemption stays out of
// the figures and their ratios. Counters:
//   us_per_row      decode time per sample row
//   copy_us         one copy of the image
//   x_copy          decode time / copy time
//   tree_us_per_row a copy of the decoded trees and its freeing, per row:
//                   what the trees themselves cost (their nodes and texts
//                   allocated and freed in the same order)
//   x_tree          decode time / that
//   x_per_row_150   time per row against the 150-row ring of the same run
//                   (1.0 is linear: 16x the rows in 16x the time)
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "RingImageBuilder.h"
#include "TestDiveModel.h"
#include "core/Log.h"

namespace {

// The decoder's DEBUG lines would measure the log, not the decoder.
const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

constexpr int kDives = 20;
constexpr int kBaseRows = 150;

DiveRing::Bytes fullRing(int rows) {
  DiveRing::RingLayout layout;
  layout.logAreaStart = 400;
  layout.logAreaSize = 60000;
  DiveRing::RingImageBuilder ring(layout);
  for (int dive = 0; dive < kDives; ++dive) {
    DiveRing::DiveData::TestHeader header;
    header.day = 1 + dive;
    header.interval = 10;
    header.descriptors = {DiveRing::descriptor('d', 1, 0x10), DiveRing::descriptor('t', 10, 0x80)};
    header.startState = 0x01;
    DiveRing::Bytes rowBytes;
    for (int r = 0; r < rows; ++r) {
      rowBytes.push_back(static_cast<std::uint8_t>((r * 37 + dive) % 250));
      if (r % 10 == 0) rowBytes.push_back(static_cast<std::uint8_t>(18 - r % 7));
    }
    DiveRing::DiveData data;
    data.testHeader(header).samples(0, static_cast<std::uint16_t>(rows), rowBytes);
    data.state(0x07, 3).alarm(0x04, 4).alarm(0x84, 8).bookmark(1, 9, 90).gasChange(1, 2);
    ring.addDive(data);
  }
  return ring.image();
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Decode time per row by rows per dive, for the linearity counter.
std::map<int, double>& perRowSeconds() {
  static std::map<int, double> seconds;
  return seconds;
}

void BM_DecodeFullRing(benchmark::State& state) {
  (void)kQuiet;
  const int rows = static_cast<int>(state.range(0));
  const DiveRing::Bytes image = fullRing(rows);
  DiveRing::TestDiveModel model;
  model.loadImage(image.data(), image.size());
  std::vector<std::uint8_t> copy(image.size());
  std::size_t dives = 0;
  double decodeSeconds = 0, copySeconds = 0, treeSeconds = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    double treeStart = 0, treeEnd = 0;
    {
      boost::property_tree::ptree logs;
      model.ParseLogs(logs);
      dives = logs.size();
      benchmark::DoNotOptimize(logs);
      treeStart = threadSeconds();
      {
        boost::property_tree::ptree copyOfTrees(logs);
        benchmark::DoNotOptimize(copyOfTrees);
      }
      treeEnd = threadSeconds();
    }
    const double decoded = threadSeconds();
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const double copied = threadSeconds();
    const double tree = treeEnd - treeStart;
    // Untimed, the allocator merges the blocks just freed (as any large
    // allocation has it do): every walk starts from a tidy heap, not from
    // the order in which the last trees were freed, and none pays for
    // tidying up after the one before.
    void* large = std::malloc(std::size_t{64} << 10);
    benchmark::DoNotOptimize(large);
    std::free(large);
    const double decode = decoded - start - tree;
    decodeSeconds += decode;
    treeSeconds += tree;
    copySeconds += copied - decoded;
    state.SetIterationTime(decode);
  }
  if (dives != kDives) state.SkipWithError("the ring did not decode whole");
  const double totalRows = static_cast<double>(state.iterations()) * kDives * rows;
  state.SetItemsProcessed(static_cast<std::int64_t>(totalRows));
  state.counters["dives"] = static_cast<double>(dives);
  if (state.iterations() == 0 || copySeconds <= 0) return;
  const double perRow = decodeSeconds / totalRows;
  state.counters["us_per_row"] = perRow * 1e6;
  state.counters["copy_us"] = copySeconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["x_copy"] = decodeSeconds / copySeconds;
  state.counters["tree_us_per_row"] = treeSeconds * 1e6 / totalRows;
  state.counters["x_tree"] = decodeSeconds / treeSeconds;
  perRowSeconds()[rows] = perRow;
  const auto base = perRowSeconds().find(kBaseRows);
  if (base != perRowSeconds().end()) state.counters["x_per_row_150"] = perRow / base->second;
}
BENCHMARK(BM_DecodeFullRing)
    ->Arg(kBaseRows)
    ->Arg(600)
    ->Arg(2400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
