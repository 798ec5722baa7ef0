// The watch log download's two bulk reads: the raw read of the log memory
// (2,750,000 bytes, and three times as much to see how it grows) from a
// zero-latency in-process emulated watch in 1,024-byte pieces, through
// the watch class's readRawMemory; and the dump file read from the FAT
// volume of the external flash's log area (3,932,160 bytes, in memory), as
// the dump form of the download reads it. Reported as in transfer/*: bytes
// per second, the library's processor time per request (the process's
// less the emulated device's), the wall time per request beside the time
// a 64,000-byte-per-second USB link takes for one piece, and its share.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <vector>

#include "../TransferCounters.h"
#include "EmulatedConnection.h"
#include "WatchFixtures.h"
#include "core/Log.h"
#include "devlogs/FatImage.h"
#include "platformdevices/sorvel/QuarnelDevice.h"

namespace {

constexpr std::uint32_t kPiece = 1024;
constexpr std::uint32_t kLogStart = 1000000;

void rawRead(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  const auto length = static_cast<std::uint32_t>(state.range(0));
  NspEmu::DeviceModel model;
  model.watch.enabled = true;
  model.watch.pmem.resize(kLogStart + length);
  for (std::uint32_t i = 0; i < model.watch.pmem.size(); ++i)
    model.watch.pmem[i] = static_cast<std::uint8_t>(i * 29 + 3);
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, model);
  QuarnelDevice watch(connection.sharedHost(), false);
  watch.setMaxPacketSize(kPiece);
  std::vector<std::uint8_t> buffer(length);
  const double processStart = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double deviceStart = connection.deviceCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (watch.readRawMemory(kLogStart, buffer.data(), length) != DeviceResult::OK) {
      state.SkipWithError("the raw read failed");
      break;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double process = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.deviceCpuSeconds() - deviceStart;
  const double requests =
      static_cast<double>((length + kPiece - 1) / kPiece) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
  BenchCounters::setTransferCounters(state, requests, wall, process - device, kPiece);
}

void dumpFileFromFat(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  const auto logs = WatchFixtures::exerciseLogs(20, 600);
  const std::vector<std::uint8_t> flash =
      WatchFixtures::extFlashImage(WatchFixtures::pmemImage(logs));
  std::vector<std::uint8_t> area(flash.begin() + WatchFixtures::kLogAreaOffset,
                                 flash.begin() + WatchFixtures::kLogAreaOffset +
                                     WatchFixtures::kLogAreaLength);
  std::vector<std::uint8_t> dump(WatchFixtures::kPmemSize);
  for (auto _ : state) {
    Holvine::FatFS volume(area.data(), area.size());
    auto file = volume.open(QuarnelDevice::kDumpFileName);
    if (!file || file->read(dump.data(), dump.size()) != dump.size()) {
      state.SkipWithError("the dump file was not read");
      break;
    }
    benchmark::DoNotOptimize(dump.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WatchFixtures::kPmemSize);
}

}  // namespace

BENCHMARK(rawRead)->Arg(2750000)->Arg(3 * 2750000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(dumpFileFromFat)->Unit(benchmark::kMillisecond);
