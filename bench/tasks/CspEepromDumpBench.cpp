// A full EEPROM dump (65,536 bytes) of the emulated CSP dive computer on a
// pseudo-terminal, read as one EEPROM read task through the library's
// serial port, CSP layer and CSP host, in chunks of the model's largest
// packet (240 or 120 bytes). Reported per chunk (one request and its
// reply): the wall time ("wall_us_per_chunk") and the library's own
// processor time ("lib_cpu_us_per_chunk": the process's processor time
// less the emulated device's, so it holds the task, the host's polling,
// the layer and the serial port's receive thread, but not the device).
// Beside them, the reference: the time the chunk's request and reply take
// on the line at its speed (115,200 baud, ten bits a byte:
// "wire_us_per_chunk"), and the library's processor time as a share of it
// ("lib_share_of_wire_pct"). The pseudo-terminal itself is not paced.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "CspConnection.h"
#include "core/Log.h"
#include "tasks/CspTasks.h"

namespace {

constexpr std::uint32_t kEepromSize = 65536;
constexpr double kLineBitsPerSecond = 115200;
constexpr double kBitsPerByte = 10;  // start bit, eight data bits, stop bit
// Bytes of one read on the wire besides the data: the request (id, second
// byte, length, address and count, checksum) and the reply's frame around
// the data (id, second byte, length, address and count, checksum).
constexpr double kFrameBytesPerChunk = 7 + 7;

// The line time of one dump, in seconds.
double wireSecondsPerDump(std::uint32_t packet) {
  double bytes = 0;
  for (std::uint32_t at = 0; at < kEepromSize; at += packet)
    bytes += kFrameBytesPerChunk + std::min(packet, kEepromSize - at);
  return bytes * kBitsPerByte / kLineBitsPerSecond;
}

void eepromDump(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  const auto packet = static_cast<std::uint32_t>(state.range(0));
  CspEmu::CspConnection connection({}, packet);
  std::vector<std::uint8_t> image(kEepromSize);
  const double processStart = SerialEmu::cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
  const double deviceStart = connection.pty().cpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Task::CSP::ReadEeprom read(Tessarine::CSP_MSG_ID_READ_EEPROM, 0, kEepromSize,
                               connection.device());
    if (read.runTask() != Task::TaskResult::OK) {
      state.SkipWithError("the EEPROM dump failed");
      break;
    }
    read.getData(image.data(), kEepromSize);
    benchmark::DoNotOptimize(image.data());
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double process = SerialEmu::cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.pty().cpuSeconds() - deviceStart;
  const double chunks =
      static_cast<double>(state.iterations()) * ((kEepromSize + packet - 1) / packet);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEepromSize));
  state.counters["chunks"] = chunks;
  state.counters["wall_us_per_chunk"] = chunks > 0 ? wall * 1e6 / chunks : 0;
  const double libUs = chunks > 0 ? (process - device) * 1e6 / chunks : 0;
  const double wireUs =
      wireSecondsPerDump(packet) * 1e6 / ((kEepromSize + packet - 1) / packet);
  state.counters["lib_cpu_us_per_chunk"] = libUs;
  state.counters["wire_us_per_chunk"] = wireUs;
  state.counters["lib_share_of_wire_pct"] = libUs * 100 / wireUs;
}

}  // namespace

BENCHMARK(eepromDump)->Arg(240)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
