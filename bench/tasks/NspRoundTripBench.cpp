// The NSP request round trip: an alive check (one request, one reply)
// run as a task through the library's NSP host against the emulated
// device, over the in-process port pair (without frames and with USB
// frames) and over a TCP loopback connection through the network port.
// Reported: requests per second (wall time), and the library's own
// processor time per request ("lib_cpu_us"): the process's processor
// time less the emulated device's, so it holds the task, the frames, the
// host's poll thread and the port, but not the device. Beside them, the
// reference: a request and its reply on a USB full-speed link, one 64-byte
// packet each at 64,000 bytes per second ("link_us"), and the wall time
// per request as a share of it ("share_of_link_pct").
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "EmulatedConnection.h"
#include "core/Log.h"
#include "tasks/NspDeviceCommands.h"

namespace {

void roundTrip(benchmark::State& state, NspEmu::Transport transport, NspEmu::Framing framing) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  NspEmu::EmulatedConnection connection(framing, {}, transport);
  if (Task::NSP::QueryDevice(connection.device()).runTask() != Task::TaskResult::OK) {
    state.SkipWithError("the emulated device does not answer");
    return;
  }
  const double processStart = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double deviceStart = connection.deviceCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Task::NSP::IsAlive alive(connection.device());
    if (alive.runTask() != Task::TaskResult::OK) {
      state.SkipWithError("an alive check failed");
      break;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double process = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.deviceCpuSeconds() - deviceStart;
  const double requests = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["requests_per_s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  state.counters["lib_cpu_us"] = requests > 0 ? (process - device) * 1e6 / requests : 0;
  constexpr double kLinkUs = 2 * 64 * 1e6 / 64000;
  const double wallUs = requests > 0 ? wall * 1e6 / requests : 0;
  state.counters["link_us"] = kLinkUs;
  state.counters["share_of_link_pct"] = wallUs * 100 / kLinkUs;
}

}  // namespace

BENCHMARK_CAPTURE(roundTrip, in_process, NspEmu::Transport::InProcess, NspEmu::Framing::None)
    ->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, in_process_usb_frames, NspEmu::Transport::InProcess,
                  NspEmu::Framing::Usb)
    ->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, tcp_loopback, NspEmu::Transport::Tcp, NspEmu::Framing::None)
    ->UseRealTime();
