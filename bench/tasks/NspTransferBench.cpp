// The NSP transfers in bulk: a 1 MiB memory read and a 1 MiB file read
// (open, size, read, close) run as tasks through the library's NSP host
// against the emulated device, over the in-process port pair and over a
// TCP loopback connection through the network port. Reported: bytes per
// second (wall time), and the library's own processor time per 1,024-byte
// request ("lib_cpu_us_per_request"): the process's processor time less
// the emulated device's, so it holds the tasks, the frames, the host's
// poll thread and the port, but not the device. Beside them, the
// reference: the time one piece takes on a USB full-speed link moving
// 64,000 bytes per second ("link_us_per_request"), the wall time per
// request ("wall_us_per_request") and the share of the link time that
// is spent outside the wire ("share_of_link_pct").
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "../TransferCounters.h"
#include "EmulatedConnection.h"
#include "core/Log.h"
#include "tasks/NspFileTasks.h"
#include "tasks/NspMemoryTasks.h"

namespace {

constexpr std::uint32_t kSize = 1u << 20;
constexpr std::uint32_t kPiece = 1024;

NspEmu::DeviceModel bigDevice() {
  NspEmu::DeviceModel model;
  NspEmu::Bytes bytes(kSize);
  for (std::uint32_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  model.memories[NSP_MSG_ID_FLASH] = bytes;
  model.fileSystem.files["/big.bin"] = bytes;
  return model;
}

bool readMemory(EndDevice* device) {
  Task::NSP::ReadMemory read(NSP_MSG_ID_FLASH, 0, kSize, device);
  return read.runTask() == Task::TaskResult::OK && read.data().size() == kSize;
}

bool readFile(EndDevice* device) {
  using namespace Task::NSP;
  if (FileOpen("/big.bin", false, device).runTask() != Task::TaskResult::OK) return false;
  FileSize size(device);
  bool ok = size.runTask() == Task::TaskResult::OK && size.getSize() == kSize;
  if (ok) {
    FileRead read(size.getSize(), device);
    ok = read.runTask() == Task::TaskResult::OK;
  }
  return FileClose(device).runTask() == Task::TaskResult::OK && ok;
}

void transfer(benchmark::State& state, NspEmu::Transport transport, bool file) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, bigDevice(), transport);
  connection.device()->setMaxPacketSize(kPiece);
  const double processStart = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double deviceStart = connection.deviceCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!(file ? readFile(connection.device()) : readMemory(connection.device()))) {
      state.SkipWithError("the transfer failed");
      break;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double process = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.deviceCpuSeconds() - deviceStart;
  // The file read adds open, size and close to its pieces.
  const double perRun = kSize / kPiece + (file ? 3 : 0);
  const double requests = perRun * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
  state.counters["requests_per_s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  BenchCounters::setTransferCounters(state, requests, wall, process - device, kPiece);
}

}  // namespace

BENCHMARK_CAPTURE(transfer, memory_read_in_process, NspEmu::Transport::InProcess, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer, memory_read_tcp_loopback, NspEmu::Transport::Tcp, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer, file_read_in_process, NspEmu::Transport::InProcess, true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer, file_read_tcp_loopback, NspEmu::Transport::Tcp, true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
