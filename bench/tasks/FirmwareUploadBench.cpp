// A 1 MiB firmware image sent as the update sends it: the 40-byte header,
// then a task list of 512-byte data pieces with its progress function,
// then the finish, through the library's NSP host to the emulated device
// in update mode over the in-process port pair. Reported: bytes per
// second (wall time), the library's own processor time per image byte
// ("lib_cpu_ns_per_byte": the process's processor time less the emulated
// device's) and, beside it, the time a byte takes on a link of 64,000
// bytes per second ("link_ns_per_byte").
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "EmulatedConnection.h"
#include "core/Log.h"
#include "tasks/NspFirmwareTasks.h"
#include "tasks/TaskList.h"

namespace {

constexpr std::size_t kImageSize = 1u << 20;
constexpr std::size_t kHeader = 40;
constexpr std::size_t kPiece = 512;
constexpr double kLinkBytesPerSecond = 64000;

void progress(void* context, Task::DeviceTask*, float p) { *static_cast<float*>(context) = p; }

bool upload(EndDevice* device, const std::vector<std::uint8_t>& image) {
  using namespace Task::NSP;
  if (FirmwareUploadStart(image.data(), kHeader, device).runTask() != Task::TaskResult::OK)
    return false;
  float last = 0;
  Task::TaskList pieces(device);
  pieces.mProgressCB = &progress;
  pieces.mProgressContext = &last;
  for (std::size_t offset = kHeader; offset < image.size(); offset += kPiece) {
    const std::size_t size = std::min(kPiece, image.size() - offset);
    pieces.addTask(
        new FirmwareUploadData(image.data() + offset, static_cast<std::uint32_t>(size), device));
  }
  if (pieces.runTasks() != Task::TaskResult::OK || last < 1.0f) return false;
  return FirmwareUploadFinished(device).runTask() == Task::TaskResult::OK;
}

void firmwareUpload(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  NspEmu::DeviceModel model;
  model.updateMode = true;
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, model);
  std::vector<std::uint8_t> image(kImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);

  const double processStart = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double deviceStart = connection.deviceCpuSeconds();
  for (auto _ : state) {
    if (!upload(connection.device(), image)) {
      state.SkipWithError("the upload failed");
      break;
    }
    // The emulator keeps what it was sent; start each image afresh.
    state.PauseTiming();
    connection.emulator().update([](NspEmu::DeviceModel& m) { m.firmware = {}; });
    connection.emulator().clearRequests();
    state.ResumeTiming();
  }
  const double process = NspEmu::threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  const double device = connection.deviceCpuSeconds() - deviceStart;
  const double bytes = static_cast<double>(kImageSize) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["lib_cpu_ns_per_byte"] = bytes > 0 ? (process - device) * 1e9 / bytes : 0;
  state.counters["link_ns_per_byte"] = 1e9 / kLinkBytesPerSecond;
}

}  // namespace

BENCHMARK(firmwareUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
