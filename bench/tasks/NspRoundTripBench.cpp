// The NSP request round trip: an alive check (one request, one reply)
// run as a task through the library's NSP host against the emulated
// device, over the in-process port pair (without frames and with USB
// frames) and over a TCP loopback connection through the network port.
// Reported: requests per second (wall time), and the library's own
// processor time per request ("lib_cpu_us"): the process's processor
// time less the emulated device's, so it holds the task, the frames, the
// host's poll thread and the port, but not the device.
#include <benchmark/benchmark.h>
#include <time.h>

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
  for (auto _ : state) {
    Task::NSP::IsAlive alive(connection.device());
    if (alive.runTask() != Task::TaskResult::OK) {
      state.SkipWithError("an alive check failed");
      break;
    }
  }
  const double process = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.deviceCpuSeconds() - deviceStart;
  const double requests = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["requests_per_s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  state.counters["lib_cpu_us"] = requests > 0 ? (process - device) * 1e6 / requests : 0;
}

}  // namespace

BENCHMARK_CAPTURE(roundTrip, in_process, NspEmu::Transport::InProcess, NspEmu::Framing::None)
    ->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, in_process_usb_frames, NspEmu::Transport::InProcess,
                  NspEmu::Framing::Usb)
    ->UseRealTime();
BENCHMARK_CAPTURE(roundTrip, tcp_loopback, NspEmu::Transport::Tcp, NspEmu::Framing::None)
    ->UseRealTime();
