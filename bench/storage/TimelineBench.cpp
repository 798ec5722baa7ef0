// The timeline event store against the floor of SQLite itself: saving a
// timeline part of 10,000 samples next to a bare prepared-insert loop over
// the same schema in one transaction (both in every iteration, so the ratio
// comes from one run on one disk), the same part with every event its own
// statement, and selecting 10,000 pending rows. Files go to the system's
// temporary directory (TMPDIR), with SQLite's default durability.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/StringUtil.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/TimelineSqlService.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 10000;

using Scratch::ScratchDir;

std::string timeText(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "2021-06-%02dT%02d:%02d:00+02:00", 1 + i / 1440, i / 60 % 24,
                i % 60);
  return text;
}

// Daily activity samples, one a minute, as the web service sends them.
const pt::ptree& timelinePart() {
  static const pt::ptree part = [] {
    pt::ptree samples;
    for (int i = 0; i < kSamples; ++i) {
      pt::ptree sample;
      sample.put("TimeISO8601", timeText(i));
      sample.put("Source", "watch");
      sample.put("Events.DailyActivity.Sum", 100 + i);
      sample.put("Events.DailyActivity.Steps", 20 * i);
      samples.push_back({"", sample});
    }
    return samples;
  }();
  return part;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor of SQLite itself for the part, by hand: one prepared
// statement, the texts ready (the JSON made before timing), one
// transaction, the time text converted inside the statement. (The store
// binds the Unix seconds of times in the samples' usual form instead; the
// file holds the same rows.)
double bareInsertLoop(const fs::path& file, const std::vector<std::string>& times,
                      const std::vector<std::string>& zml) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, TimelineSQLService::kTimelineSchema, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db, "insert or ignore into DailyActivity values ((SELECT strftime('%s', ? )),?,?,?,?)", -1,
      &insert, nullptr);
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < kSamples; ++i) {
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    sqlite3_bind_text(insert, 1, times[i].data(), static_cast<int>(times[i].size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, 1);
    sqlite3_bind_text(insert, 3, "watch", 5, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, 100 + i);
    sqlite3_bind_text(insert, 5, zml[i].data(), static_cast<int>(zml[i].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double seconds = secondsSince(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return seconds;
}

std::unique_ptr<TimelineSQLService::TimelineSqlService> openStore(const fs::path& dir) {
  return std::make_unique<TimelineSQLService::TimelineSqlService>(dir);
}

void BM_TimelinePartAgainstBareLoop(benchmark::State& state) {
  Holvine::setDebugLevel(LOG_LEVEL_INFO);
  const pt::ptree& part = timelinePart();
  std::vector<std::string> times, zml;
  for (const auto& sample : part) {
    times.push_back(sample.second.get<std::string>("TimeISO8601"));
    zml.push_back(Util::toJsonString(sample.second.get_child("Events")));
  }
  double partSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    ScratchDir storeDir, bareDir;
    auto store = openStore(storeDir.path());
    const auto start = Clock::now();
    store->saveTimelinePart(part, "", "", true);
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    partSeconds += seconds;
    bareSeconds += bareInsertLoop(bareDir.path() / "bare.db", times, zml);
  }
  state.counters["bare_ms"] =
      benchmark::Counter(bareSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = partSeconds / bareSeconds;
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TimelinePartAgainstBareLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same samples with every event its own statement and disk sync (each
// sample saved as a part of its own); fewer of them, it is slow.
void BM_TimelineOneStatementPerEvent(benchmark::State& state) {
  const pt::ptree& part = timelinePart();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    auto store = openStore(dir.path());
    state.ResumeTiming();
    int saved = 0;
    for (const auto& sample : part) {
      if (saved++ == count) break;
      pt::ptree one;
      one.push_back(sample);
      store->saveTimelinePart(one, "", "", true);
    }
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TimelineOneStatementPerEvent)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_TimelineSelectPending(benchmark::State& state) {
  ScratchDir dir;
  auto store = openStore(dir.path());
  store->saveTimelinePart(timelinePart(), "", "", true);
  for (auto _ : state) {
    TimelineSQLService::TimelineEventList events;
    store->getPendingTimelineEvents("watch", &events);
    if (events.size() != kSamples) state.SkipWithError("pending rows missing");
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TimelineSelectPending)->Unit(benchmark::kMillisecond);

}  // namespace
