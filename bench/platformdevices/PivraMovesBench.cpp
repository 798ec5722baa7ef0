// Cost of the third-generation watch's move selection over a log book of
// 2,000 moves that the library (in a real temporary directory) already
// holds, so every entry is passed over and none is listed. Beside it, the
// reference: the same selection made by asking the library for each entry
// (hasLog per move). Goal: the selection at most 0.5 s.
#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "common/DateTime.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"
#include "tessarine/NspHost.h"

namespace {

namespace pt = boost::property_tree;

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);
constexpr int kMoves = 2000;

std::string moveTime(int n) {
  const boost::posix_time::ptime start(boost::gregorian::date(2015, 3, 1));
  return Util::TimeToString(start + boost::posix_time::minutes(97 * n), false);
}

// The watch, its log book of kMoves unsynchronised moves, and a library
// that holds every one of them.
struct HeldMoves {
  Scratch::ScratchDir dir{"holvine-bench"};
  Holvine::LogLibrary library;
  std::unique_ptr<PivraDevice> watch;
  pt::ptree entries;
  HeldMoves() {
    library.load(dir.path());
    NspExtendedDeviceInfo info{};
    std::snprintf(info.serial, sizeof info.serial, "%s", "1234");
    info.maxPacketSize = 1024;
    watch = std::make_unique<PivraDevice>(info, std::make_shared<Tessarine::NspHost>());
    watch->setLogLibrary(&library);
    const pt::ptree device = watch->getDeviceInfoTree();
    for (int n = 0; n < kMoves; ++n) {
      pt::ptree& entry = entries.add_child("Entry", pt::ptree());
      entry.put("Time", moveTime(n));
      entry.put("IsKvSynced", "false");
      entry.put("MemArea.StartAddress1", 0x40000 + 4096 * n);
      entry.put("MemArea.EndAddress1", 0x40000 + 4096 * n + 2048);
      pt::ptree held;
      held.put("LogTime", moveTime(n));
      held.put("Filename", "1234-" + std::to_string(n) + "-0.zml");
      held.put("MarkedToDevice", "false");
      library.addDeviceLog(device, held);
    }
    library.save();
  }
};

void BM_MoveSelectionOverAHeldLogBook(benchmark::State& state) {
  HeldMoves held;
  for (auto _ : state) {
    const pt::ptree list = held.watch->getLogsToLoad(held.entries, PivraDevice::NewMoves);
    if (list.get<int>("TotalCount", -1) != 0) state.SkipWithError("a held move was listed");
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_MoveSelectionOverAHeldLogBook)->Unit(benchmark::kMillisecond);

// The reference: the library asked once per entry.
void BM_MoveSelectionAskingPerEntry(benchmark::State& state) {
  HeldMoves held;
  for (auto _ : state) {
    int listed = 0;
    for (const auto& [key, entry] : held.entries)
      listed += held.library.hasLog("1234", entry.get<std::string>("Time")) ? 0 : 1;
    if (listed != 0) state.SkipWithError("a held move was listed");
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_MoveSelectionAskingPerEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
