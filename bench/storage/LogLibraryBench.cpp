// Cost of the log library's index in a real temporary directory: saving
// and loading an index of 5,000 log entries, looking a log up in it, and a
// download of 1,000 logs recorded one by one, each followed by a save (the
// device classes save after every batch; the worst case is a batch of one).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// The library's DEBUG lines would measure the log, not the library.
const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

class BenchLibrary : public Holvine::LogLibrary {
 public:
  BenchLibrary() = default;
};

// A fresh directory, removed with its content at the end.
using Scratch::ScratchDir;

pt::ptree info(int device) {
  pt::ptree tree;
  tree.put("serial", "SERIAL" + std::to_string(device));
  tree.put("name", "Device");
  tree.put("model", "Model");
  tree.put("version.software", "2.4.10");
  tree.put("version.hardware", "1.0.0");
  return tree;
}

// A log entry as a device class records it, with a few extra keys.
pt::ptree entry(int n) {
  char time[32];
  std::snprintf(time, sizeof time, "2015-%02d-%02dT%02d:%02d:00.000", 1 + n % 12, 1 + n % 28,
                n % 24, n % 60);
  pt::ptree tree;
  tree.put("LogTime", std::string(time) + std::to_string(n));
  tree.put("SyncedTime", "2015-12-31T23:59:59");
  tree.put("Filename", "log-" + std::to_string(n) + ".xml");
  tree.put("LogType", "exercise");
  tree.put("MarkedToDevice", "1");
  return tree;
}

// 5,000 entries over 5 devices.
void fill(Holvine::LogLibrary& library, int count) {
  for (int n = 0; n < count; ++n) library.addDeviceLog(info(n % 5), entry(n));
}

void BM_SaveIndexOf5000Logs(benchmark::State& state) {
  ScratchDir dir;
  BenchLibrary library;
  library.load(dir.path());
  fill(library, 5000);
  for (auto _ : state) library.save();
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(dir.path() / "library.xml")));
}
BENCHMARK(BM_SaveIndexOf5000Logs)->Unit(benchmark::kMillisecond);

void BM_LoadIndexOf5000Logs(benchmark::State& state) {
  ScratchDir dir;
  {
    BenchLibrary library;
    library.load(dir.path());
    fill(library, 5000);
    library.save();
  }
  BenchLibrary library;
  for (auto _ : state) library.load(dir.path());
  if (library.getNumberOfLogsByStatus(15) != 5000) state.SkipWithError("index not loaded");
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(dir.path() / "library.xml")));
}
BENCHMARK(BM_LoadIndexOf5000Logs)->Unit(benchmark::kMillisecond);

// The check a device class makes before downloading each log.
void BM_HasLogIn5000Logs(benchmark::State& state) {
  ScratchDir dir;
  BenchLibrary library;
  library.load(dir.path());
  fill(library, 5000);
  const pt::ptree last = entry(4999);
  const std::string serial = info(4999 % 5).get<std::string>("serial");
  const std::string logTime = last.get<std::string>("LogTime");
  for (auto _ : state) benchmark::DoNotOptimize(library.hasLog(serial, logTime));
}
BENCHMARK(BM_HasLogIn5000Logs)->Unit(benchmark::kMicrosecond);

void BM_1000AddDeviceLogEachSaved(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<ScratchDir>();
    auto library = std::make_unique<BenchLibrary>();
    library->load(dir->path());
    state.ResumeTiming();
    for (int n = 0; n < 1000; ++n) {
      library->addDeviceLog(info(0), entry(n));
      library->save();
    }
    state.PauseTiming();
    library.reset();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_1000AddDeviceLogEachSaved)->Unit(benchmark::kMillisecond);

}  // namespace
