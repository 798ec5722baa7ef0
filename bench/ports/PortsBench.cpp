// Port costs and timings:
// - processor time of an idle HID report driver's receive thread, as a
//   share of one core ("cpu_percent"), over a host whose read waits like
//   hidraw's read with a time-out, and over one whose read returns at once;
// - the same for an idle serial port's receive thread on a pseudo-terminal;
// - the duration of a 10-byte write in each duplex mode (duplex at 9600
//   baud, ACW, ACW2), against what the mode's pauses add up to.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "core/Log.h"
#include "fakeusb/FakeUsb.h"
#include "ports/HidReportDriver.h"
#include "ports/SerialPort.h"
#include "pty/PseudoTerminal.h"

using namespace Tessarine;

namespace {

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs for the wall time and reports the process's processor time over it
// (nothing else of the process is busy meanwhile).
void measureIdle(benchmark::State& state, std::chrono::milliseconds window) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double startCpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += processCpuSeconds() - startCpu;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}

// A host whose read returns at once with nothing (a read that never waits).
class NonWaitingHost : public PortsTest::FakeUsbHost {
 public:
  std::int32_t read(UsbHandle, std::uint8_t, std::uint8_t*, std::uint16_t,
                    std::int32_t* transferred, std::uint32_t) override {
    if (transferred) *transferred = 0;
    return 0;
  }
};

void BM_IdleHidReceiveThread(benchmark::State& state) {
  Holvine::setDebugLevel(5);
  PortsTest::FakeUsbHost host;
  QuarnelDriver driver(UsbPortInfo(PORT_TYPE_USB_HID, 1, 2), &host);
  measureIdle(state, std::chrono::seconds(1));
}
BENCHMARK(BM_IdleHidReceiveThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleHidReceiveThreadNonWaitingHost(benchmark::State& state) {
  Holvine::setDebugLevel(5);
  NonWaitingHost host;
  QuarnelDriver driver(UsbPortInfo(PORT_TYPE_USB_HID, 1, 2), &host);
  measureIdle(state, std::chrono::seconds(1));
}
BENCHMARK(BM_IdleHidReceiveThreadNonWaitingHost)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IdleSerialReceiveThread(benchmark::State& state) {
  Holvine::setDebugLevel(5);
  Pty::PseudoTerminal pty;
  SerialPort port(SerialPortInfo(pty.slavePath(), "bench"));
  if (!port.open() || !port.configure()) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  measureIdle(state, std::chrono::seconds(1));
}
BENCHMARK(BM_IdleSerialReceiveThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: mode (0 duplex, 1 ACW, 2 ACW2), baud rate.
void BM_DuplexWrite(benchmark::State& state) {
  Holvine::setDebugLevel(5);
  static const char* const kModes[] = {"duplex", "ACW", "ACW2"};
  const int mode = static_cast<int>(state.range(0));
  Pty::PseudoTerminal pty;
  SerialPort port(SerialPortInfo(pty.slavePath(), "bench"));
  port.mOptions.put("duplex", kModes[mode]);
  port.mOptions.put("baudrate", std::to_string(state.range(1)));
  if (!port.open() || !port.configure()) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  const std::uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (auto _ : state) {
    if (!port.write(data, sizeof(data), nullptr)) state.SkipWithError("write failed");
    state.PauseTiming();
    pty.readMaster(sizeof(data), std::chrono::seconds(1));
    state.ResumeTiming();
  }
  // What the mode's pauses add up to for 10 bytes, in milliseconds.
  const double expected[] = {state.range(1) == 9600 ? 10 * 1.1 + 3.0 : 0.0, 700.0,
                             static_cast<double>(static_cast<int>(10 * 1.04 + 2.0)) + 700.0};
  state.counters["pauses_ms"] = expected[mode];
}
BENCHMARK(BM_DuplexWrite)
    ->Args({0, 9600})
    ->Args({0, 115200})
    ->Args({1, 2400})
    ->Args({2, 9600})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
