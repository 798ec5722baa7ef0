// Cost of the log library's index in a real temporary directory: saving
// an index of 5,000 log entries (beside its reference, the same bytes
// written with write, fsync and rename), loading it, looking a log up in
// it, and a download of 1,000 logs recorded one by one, each followed by a
// save (the device classes save after every batch; the worst case is a
// batch of one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The reference of a save: the same bytes to a temporary file, flushed
// and renamed over the target, with no tree to walk.
void writeFsyncRename(const fs::path& file, const std::string& bytes) {
  const fs::path temporary = fs::path(file) += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open failed");
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool flushed = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || !flushed) throw std::runtime_error("write failed");
  fs::rename(temporary, file);
}

void syncDirectory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open failed");
  ::fsync(fd);
  ::close(fd);
}

// Each iteration times a save and then its references; the benchmark's time
// is the save's, the counters give the references and the ratios:
// reference_ms is write, fsync and rename of the same bytes;
// durable_reference_ms adds the directory fsync that a save also makes.
void BM_SaveIndexOf5000Logs(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  ScratchDir dir;
  BenchLibrary library;
  library.load(dir.path());
  fill(library, 5000);
  library.save();
  std::ifstream in(dir.path() / "library.xml", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double saveSeconds = 0, referenceSeconds = 0, durableSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    library.save();
    const Clock::time_point saved = Clock::now();
    writeFsyncRename(dir.path() / "reference.xml", bytes);
    const Clock::time_point done = Clock::now();
    // The reference's rename reaches the journal here, so that the next save
    // does not pay for it (a save flushes its own rename). Timed apart: the
    // reference with it is the save's whole durable sequence without the tree.
    syncDirectory(dir.path());
    const Clock::time_point synced = Clock::now();
    const double save = std::chrono::duration<double>(saved - start).count();
    saveSeconds += save;
    referenceSeconds += std::chrono::duration<double>(done - saved).count();
    durableSeconds += std::chrono::duration<double>(synced - saved).count();
    state.SetIterationTime(save);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  if (state.iterations() > 0 && referenceSeconds > 0) {
    state.counters["reference_ms"] =
        referenceSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["x_reference"] = saveSeconds / referenceSeconds;
    state.counters["durable_reference_ms"] =
        durableSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["x_durable_reference"] = saveSeconds / durableSeconds;
  }
}
BENCHMARK(BM_SaveIndexOf5000Logs)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// A download of 1,000 logs into a fresh library. Each saved: every log
// recorded and saved on its own (a batch of one, the worst case). Saved
// once: as a dive computer's download stores its logs, each log file
// written and recorded, one save after the last (the index on disk stays
// whole; a log file it does not name yet is written again by the next
// download, which finds no entry for it).
void download(benchmark::State& state, bool saveEachLog) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<ScratchDir>();
    auto library = std::make_unique<BenchLibrary>();
    library->load(dir->path());
    state.ResumeTiming();
    for (int n = 0; n < 1000; ++n) {
      const pt::ptree log = entry(n);
      if (saveEachLog) {
        library->addDeviceLog(info(0), log);
        library->save();
      } else {
        std::ofstream(dir->path() / log.get<std::string>("Filename")) << "<log/>\n";
        library->addDeviceLog(info(0), log);
      }
    }
    if (!saveEachLog) library->save();
    state.PauseTiming();
    library.reset();
    dir.reset();
    state.ResumeTiming();
  }
}

void BM_1000AddDeviceLogEachSaved(benchmark::State& state) { download(state, true); }
BENCHMARK(BM_1000AddDeviceLogEachSaved)->Unit(benchmark::kMillisecond);

void BM_1000LogDownloadSavedOnce(benchmark::State& state) { download(state, false); }
BENCHMARK(BM_1000LogDownloadSavedOnce)->Unit(benchmark::kMillisecond);

}  // namespace
