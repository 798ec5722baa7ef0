// Timeline parts as the web service might send them, through the timeline
// store into a real database file: no input may crash the store or break
// the file. The first byte picks the pending flag and whether the caller
// names the source; the rest is the part as JSON. Every event read back
// must give its event group again, and the file must stay sound.

#include <boost/property_tree/exceptions.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "common/StringUtil.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/TimelineSqlService.h"

namespace pt = boost::property_tree;
using namespace TimelineSQLService;

namespace {

// One store for the whole run, over a directory of its own. The directory
// is made first, so at exit the store closes before the directory goes.
TimelineSqlService& store() {
  static const Scratch::ScratchDir directory("holvine-fuzz");
  static const std::unique_ptr<TimelineSqlService> instance = [] {
    Holvine::setDebugLevel(5);  // quiet
    auto opened = std::make_unique<TimelineSqlService>(directory.path());
    // The file only needs to be sound, not durable.
    sqlite3_exec(opened->getTableHandler("Unknown")->getDatabase(), "PRAGMA synchronous = OFF",
                 nullptr, nullptr, nullptr);
    return opened;
  }();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool pending = (data[0] & 1) != 0;
  const std::string callerSource = (data[0] & 2) != 0 ? "caller" : "";
  pt::ptree part;
  try {
    part = Util::jsonStringToTree(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } catch (const std::runtime_error&) {
    return 0;
  }
  TimelineSqlService& timeline = store();
  try {
    timeline.saveTimelinePart(part, "", callerSource, pending);
  } catch (const pt::ptree_bad_data&) {
    // A figure that is not a number: the samples before it stay saved.
  }
  sqlite3* db = timeline.getTableHandler("Unknown")->getDatabase();
  check(sqlite3_get_autocommit(db) != 0);

  // Every source of the part, and the caller's.
  std::size_t found = 0;
  std::set<std::string> sources{callerSource};
  if (callerSource.empty())
    for (const auto& sample : part) sources.insert(sample.second.get<std::string>("Source", ""));
  for (const std::string& source : sources) {
    TimelineEventList events;
    timeline.getPendingTimelineEvents(source, &events);
    found += events.size();
    for (const auto& event : events) {
      pt::ptree group;
      check(event->toPtree(group));
      check(Util::toJsonString(group) == event->zml);
      event->isPendingUpload = false;
      boost::system::error_code error;
      check(event->update(error));
    }
  }
  check(found <= part.size());
  // Start the next input from an empty file.
  check(sqlite3_exec(db,
                     "delete from ActivityPerformanceEstimated; delete from DailyActivity; "
                     "delete from RecoveryTime; delete from SleepQualityEstimated; "
                     "delete from StateOfRecoveryEstimated; delete from Unknown;",
                     nullptr, nullptr, nullptr) == SQLITE_OK);
  return 0;
}
