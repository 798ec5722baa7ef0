// Cost of the file-system dive computer's skip pass: a log directory of
// 2,000 files listed against a library (in a real temporary directory)
// that already holds an entry for each, so every file is skipped by its
// device file name and none is read. Beside it, the reference: the same
// test made by copying the device's entries out of the library once per
// file, as a lookup that asks the library afresh for each name does.
// Goal: the pass at most 0.5 s.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "device/ProgressReporter.h"
#include "platformdevices/selka/SelkaLogDirectory.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace pt = boost::property_tree;

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);
constexpr int kFiles = 2000;
const char* const kSerial = "1234";

class BenchLibrary : public Holvine::LogLibrary {
 public:
  BenchLibrary() = default;
};

std::string deviceName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "DIVE%04d.LOG", n);
  return name;
}

pt::ptree deviceInfo() {
  pt::ptree info;
  info.put("serial", kSerial);
  info.put("version.software", "1.0.0");
  return info;
}

// The listing; a read would be a failure of the pass.
class Listing : public SelkaLogs::FileSource {
 public:
  Listing() {
    for (int n = 0; n < kFiles; ++n) entries.push_back({1, deviceName(n)});
  }
  DeviceResult listDirectory(const std::string&, std::vector<SelkaLogs::DirEntry>& out) override {
    out = entries;
    return DeviceResult::OK;
  }
  DeviceResult readFile(const std::string&, std::vector<std::uint8_t>&) override {
    ++reads;
    return DeviceResult::ERROR;
  }
  std::vector<SelkaLogs::DirEntry> entries;
  int reads = 0;
};

// A library holding every file of the listing, in a fresh directory.
struct HeldLibrary {
  Scratch::ScratchDir dir{"holvine-bench"};
  BenchLibrary library;
  HeldLibrary() {
    library.load(dir.path());
    const pt::ptree info = deviceInfo();
    for (int n = 0; n < kFiles; ++n) {
      char time[32];
      std::snprintf(time, sizeof time, "2015-%02d-%02dT%02d:%02d:%02d", 1 + n % 12, 1 + n % 28,
                    n % 24, n % 60, n / 60 % 60);
      pt::ptree entry;
      entry.put("LogTime", time);
      entry.put("Filename", "dive-1234-" + std::to_string(n) + ".zml");
      entry.put("DeviceFilename", deviceName(n));
      entry.put("LogType", "dive");
      library.addDeviceLog(info, entry);
    }
    library.save();
  }
};

void BM_SkipPassOverAHeldDirectory(benchmark::State& state) {
  HeldLibrary held;
  Listing listing;
  ProgressReporter progress;
  const SelkaLogs::Target target{held.library, deviceInfo(), kSerial, progress};
  for (auto _ : state) {
    const DeviceResult result =
        SelkaLogs::processLogDirectory(listing, target, "0:/dives", "dive");
    if (result != DeviceResult::OK || listing.reads != 0) state.SkipWithError("a file was read");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SkipPassOverAHeldDirectory)->Unit(benchmark::kMillisecond);

// The reference: the device's entries copied out once per listed file.
void BM_SkipTestCopyingTheEntriesPerFile(benchmark::State& state) {
  HeldLibrary held;
  Listing listing;
  for (auto _ : state) {
    int skipped = 0;
    for (const SelkaLogs::DirEntry& entry : listing.entries) {
      const pt::ptree logs = held.library.getDeviceLogs(kSerial);
      for (const auto& [key, log] : logs) {
        const std::string name = log.get<std::string>("DeviceFilename", "");
        if (name.size() == entry.name.size() &&
            std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) ==
                     std::tolower(static_cast<unsigned char>(b));
            })) {
          ++skipped;
          break;
        }
      }
    }
    if (skipped != kFiles) state.SkipWithError("a file was not skipped");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SkipTestCopyingTheEntriesPerFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
