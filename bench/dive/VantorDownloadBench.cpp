// A full dive download from the emulated Vantra on a pseudo-terminal: the
// VantorDevice reads the whole 64 KiB EEPROM through the library's serial
// port, CSP layer and CSP host, walks and decodes the log ring and stores
// every dive in a log library in a fresh directory. The argument is the
// number of dives in the image. Reported per download: the wall time of
// the memory read ("link_ms": the serial link with the host's polling and
// the emulated device), of decoding and storing ("library_ms"), the
// library's share of the whole ("library_share_pct"), and as a reference
// the line time of the dump at 115,200 baud ("wire_ms"). The
// pseudo-terminal itself is not paced.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "CspConnection.h"
#include "core/Log.h"
#include "dive/upgraded/VantorDevice.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times the memory read of each download.
class TimedVantor : public VantorDevice {
 public:
  using VantorDevice::VantorDevice;
  bool loadEeprom() override {
    const auto start = Clock::now();
    const bool read = VantorDevice::loadEeprom();
    linkSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return read;
  }
  double linkSeconds = 0;
};

double wireMilliseconds(std::uint32_t packet) {
  double bytes = 0;
  for (std::uint32_t at = 0; at < 65536; at += packet) bytes += 14 + std::min(packet, 65536 - at);
  return bytes * 10 / 115200 * 1000;
}

void vantorDownload(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);
  CspEmu::CspDeviceModel model = CspEmu::vantraModel();
  model.eeprom = CspEmu::vantraImage(static_cast<std::size_t>(state.range(0)));
  CspEmu::CspConnection connection(model);
  DeviceInfoCache cache;
  TimedVantor device(connection.host().shared_from_this(), cache);
  const fs::path root = fs::temp_directory_path() / ("vantor-bench-" + std::to_string(::getpid()));
  Holvine::LogLibrary library;
  double total = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = root / std::to_string(run++);
    fs::create_directories(data);
    device.setContext(DeviceContext{data, &library, {}, {}});
    library.load(data);
    state.ResumeTiming();
    const auto start = Clock::now();
    if (device.loadDiveLogs() != DeviceResult::OK) {
      state.SkipWithError("the download failed");
      break;
    }
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  const double link = device.linkSeconds / n * 1000, whole = total / n * 1000;
  state.counters["link_ms"] = link;
  state.counters["library_ms"] = whole - link;
  state.counters["library_share_pct"] = whole > 0 ? (whole - link) * 100 / whole : 0;
  state.counters["wire_ms"] = wireMilliseconds(240);
}

}  // namespace

BENCHMARK(vantorDownload)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
