// The third-generation watch's moves: the choice of moves from its log
// book, the raw log-memory read of each chosen move into a file of the log
// library, the per-move sync marks on the watch, the device load, and the
// timeline part and event log reads.
//
// The log book is device data: its times, addresses and sizes are checked
// before they name a file or size a buffer.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "devicebase/LogDownload.h"
#include "devlogs/PMemEventLogParser.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspPathTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;
namespace bpt = boost::posix_time;

namespace {

constexpr const char* kEntriesKey = "zml.DeviceLogBook.Summary.Entries";
constexpr const char* kTimelineQuery = "<zml.TimelinePart/>";
constexpr const char* kEventLogArea = "EventLog";
constexpr const char* kMoveFilePrefix = "binlog_";
constexpr const char* kMoveFileExtension = ".bin";

// The move's start, or not-a-date-time for a "Time" that is no time.
bpt::ptime moveStart(const std::string& time) {
  if (time.empty()) return bpt::ptime();
  try {
    return Util::StringToTime(time);
  } catch (const std::exception&) {
    return bpt::ptime();
  }
}

// "IsKvSynced" present and false.
bool unsynced(const pt::ptree& entry) {
  const auto flag = entry.get_optional<std::string>("IsKvSynced");
  return flag && (*flag == "false" || *flag == "0");
}

bool synced(const pt::ptree& entry) {
  const auto flag = entry.get_optional<std::string>("IsKvSynced");
  return flag && (*flag == "true" || *flag == "1");
}

// The log times the library holds for the device, read once per call so
// that a long log book is not matched against the library entry by entry.
std::unordered_set<std::string> heldLogTimes(Holvine::LogLibrary* library,
                                             const std::string& serial) {
  std::unordered_set<std::string> times;
  if (!library) return times;
  const pt::ptree logs = library->getDeviceLogs(serial);
  for (const auto& log : logs)
    if (auto time = log.second.get_optional<std::string>("LogTime")) times.insert(*time);
  return times;
}

// A piece of the log book entry: start and length, when the start is not
// negative and the end lies after it.
bool piece(const pt::ptree& memArea, const char* startKey, const char* endKey,
           std::int32_t& start, std::uint32_t& size) {
  const long long s = memArea.get<long long>(startKey, -1);
  const long long e = memArea.get<long long>(endKey, -1);
  if (s < 0 || e <= s || s > std::numeric_limits<std::int32_t>::max() ||
      e > std::numeric_limits<std::int32_t>::max())
    return false;
  start = static_cast<std::int32_t>(s);
  size = static_cast<std::uint32_t>(e - s);
  return true;
}

// The library's form of a move read from the watch.
Holvine::LogLibrary::DeviceLog moveLog(const std::string& serial, const std::string& time,
                                       const bpt::ptime& start) {
  Holvine::LogLibrary::DeviceLog log;
  log.start = start;
  log.raw = true;
  log.extension = kMoveFileExtension;
  log.nameParts = {std::string(kMoveFilePrefix) + Util::toSafePathComponent(serial)};
  log.logTime = time;
  log.entryValues = {{"MarkedToDevice", "false"}};
  log.fractionInName = true;
  log.deviceInEntry = false;
  return log;
}

}  // namespace

void PivraDevice::movesProgress(int stage, int done, int total) {
  if (mMovesProgressCallback) mMovesProgressCallback(mMovesProgressUserData, stage, done, total);
}

// --- Device load -------------------------------------------------------------

DeviceResult PivraDevice::loadDevice(MoveLoadFilter filter) {
  return reported([&] {
    mDeviceTree.clear();
    mDeviceTree.put_child("device", getDeviceInfoTree());
    // The settings and the moves share the operation's scale.
    progressReporter().weighStages(2);
    progressReporter().nextStage(1);
    const DeviceResult settings = loadSettings(mDeviceTree);
    if (settings != DeviceResult::OK) return settings;
    progressReporter().nextStage(1);
    return loadMoves(mDeviceTree, filter);
  });
}

DeviceResult PivraDevice::doLoadDevice() { return loadDevice(NewMoves); }

// --- Moves -------------------------------------------------------------------

DeviceResult PivraDevice::loadMoves(pt::ptree& tree) { return loadMoves(tree, AllMoves); }

DeviceResult PivraDevice::loadNewMoves(pt::ptree& tree) { return loadMoves(tree, NewMoves); }

DeviceResult PivraDevice::loadLatestUnsyncedMove(pt::ptree& tree) {
  return loadMoves(tree, LatestUnsyncedMove);
}

DeviceResult PivraDevice::loadMoves(pt::ptree& tree, MoveLoadFilter filter) {
  return reported([&] {
    if (!tree.get_child_optional(kEntriesKey)) {
      const DeviceResult descriptors = loadDescriptor(false);
      if (descriptors != DeviceResult::OK) return descriptors;
      movesProgress(0, 0, 1);
      const DeviceResult read = loadZmlLogBookInfo(tree);
      movesProgress(0, 1, 1);
      if (read != DeviceResult::OK) return read;
      if (!tree.get_child_optional(kEntriesKey)) return DeviceResult::OK;
    }
    const pt::ptree& summary = tree.get_child(kLogBookSummaryKey);
    const int count = summary.get<int>("Count", 0);
    const int unsyncedCount = summary.get<int>("UnsyncedKvLogCount", 0);
    HLOG_DEBUG("PivraDevice::loadMoves: Log count = %d, unsynced = %d", count, unsyncedCount);
    if (filter != AllMoves && unsyncedCount == 0) return DeviceResult::OK;

    const std::string serial = getSerialNumber();
    const DeviceResult result = LogDownload::stream(
        *this, progressReporter(), downloadLibrary(), "PivraDevice::loadMoves",
        [&](LogDownload::Stream& moves) {
          const pt::ptree list = getLogsToLoad(tree.get_child(kEntriesKey), filter);
          const auto totalCount = list.get<std::uint32_t>("TotalCount", 0);
          const auto totalSize = list.get<std::uint32_t>("TotalSize", 0);
          if (totalCount < 1 || totalSize == 0) return DeviceResult::OK;
          setupProgress(totalSize);
          for (const auto& child : list) {
            if (child.first != "Entry") continue;
            const pt::ptree& entry = child.second;
            const std::string time = entry.get<std::string>("Time", "");
            const bpt::ptime start = moveStart(time);
            if (start.is_not_a_date_time() || entry.get<std::string>("FileName", "").empty()) {
              moves.skip("PivraDevice::loadMoves: move time \"" + time +
                         "\" is no time, the move is not read");
              continue;
            }
            std::vector<std::uint8_t> buffer;
            if (const DeviceResult read = readLogMemory(entry, buffer); read != DeviceResult::OK) {
              if (LogDownload::deviceGone(read)) {
                // Every further read would fail as well: the moves stored
                // before stay, the rest wait for the next download.
                HLOG_ERROR("PivraDevice::loadMoves: the watch no longer answers (%s); the "
                           "download stopped",
                           getResultStr(read).c_str());
                return read;
              }
              moves.failed();
              continue;
            }
            if (buffer.empty()) continue;
            Holvine::LogLibrary::DeviceLog log = moveLog(serial, time, start);
            log.bytes.assign(buffer.begin(), buffer.end());
            std::string fileName;
            if (moves.store(log, "PivraDevice::loadMoves: Failed to save log (Time=" + time + ")",
                            &fileName) ==
                LogDownload::Stream::StoreOutcome::Stored) {
              HLOG_DEBUG("PivraDevice::loadMoves: Saved log (Time=%s) to %s", time.c_str(),
                         fileName.c_str());
              movesProgress(1, static_cast<int>(moves.storedCount()),
                            static_cast<int>(totalCount));
            }
          }
          return DeviceResult::OK;
        });
    mProgressHandler.clear();
    if (result != DeviceResult::OK)
      HLOG_DEBUG("PivraDevice::loadMoves: Failure(s) occured while loading");
    return result;
  });
}

pt::ptree PivraDevice::getLogsToLoad(pt::ptree& entries, MoveLoadFilter filter) {
  pt::ptree list;
  Holvine::LogLibrary* library = downloadLibrary();
  const std::string serial = getSerialNumber();
  std::string latest;
  if (filter == LatestUnsyncedMove) {
    latest = getLatestUnsyncedLogTime(entries);
    if (latest.empty()) {
      list.put("TotalCount", 0u);
      list.put("TotalSize", 0u);
      return list;
    }
  }
  const std::unordered_set<std::string> held = heldLogTimes(library, serial);
  std::uint32_t totalCount = 0;
  std::uint64_t totalSize = 0;
  for (auto& child : entries) {
    if (child.first != "Entry") continue;
    pt::ptree& bookEntry = child.second;
    const std::string time = bookEntry.get<std::string>("Time", "");
    if (filter == LatestUnsyncedMove && time != latest) continue;
    if (filter == NewMoves && !unsynced(bookEntry)) continue;
    if (held.count(time)) continue;

    pt::ptree& entry = list.add_child("Entry", pt::ptree());
    entry.put("Time", time);
    const pt::ptree empty;
    const auto memArea = bookEntry.get_child_optional("MemArea");
    const pt::ptree& area = memArea ? *memArea : empty;
    std::int32_t start = 0;
    std::uint32_t size = 0;
    if (piece(area, "StartAddress1", "EndAddress1", start, size)) {
      entry.put("StartAddress1", start);
      entry.put("Size1", size);
      totalSize += size;
      if (piece(area, "StartAddress2", "EndAddress2", start, size)) {
        entry.put("StartAddress2", start);
        entry.put("Size2", size);
        totalSize += size;
      }
    }
    std::string path;
    const bpt::ptime begin = moveStart(time);
    if (begin.is_not_a_date_time()) {
      HLOG_ERROR("PivraDevice::getLogsToLoad: move time \"%s\" is no time", time.c_str());
    } else if (library) {
      const std::string name =
          Holvine::LogLibrary::deviceLogFileName(serial, moveLog(serial, time, begin));
      path = library->buildLogFilename(name).string();
    }
    entry.put("FileName", path);
    bookEntry.put("FileName", path);
    ++totalCount;
  }
  list.put("TotalCount", totalCount);
  list.put("TotalSize", static_cast<std::uint32_t>(
                            std::min<std::uint64_t>(totalSize, std::numeric_limits<std::uint32_t>::max())));
  return list;
}

DeviceResult PivraDevice::readLogMemory(const pt::ptree& entry, std::vector<std::uint8_t>& buffer) {
  return locked([&] {
    buffer.clear();
    const long long size1 = entry.get<long long>("Size1", 0);
    const long long size2 = entry.get<long long>("Size2", 0);
    const long long area = logAreaLength();
    if (size1 < 0 || size2 < 0 || size1 > area || size2 > area || size1 + size2 > area) {
      HLOG_ERROR("PivraDevice::loadMoves: move sizes %lld and %lld do not fit the log area (%lld)",
                 size1, size2, area);
      return DeviceResult::ERROR;
    }
    buffer.reserve(static_cast<std::size_t>(size1 + size2));
    DeviceResult result = DeviceResult::ERROR;
    for (const auto& [startKey, sizeKey] :
         {std::pair{"StartAddress1", "Size1"}, std::pair{"StartAddress2", "Size2"}}) {
      const long long start = entry.get<long long>(startKey, -1);
      const long long size = entry.get<long long>(sizeKey, -1);
      if (start < 0 || size < 1 || start > std::numeric_limits<std::uint32_t>::max()) continue;
      mProgressHandler.setNewPhase(static_cast<std::uint32_t>(size));
      Task::NSP::NspTaskReadPmemRaw task(static_cast<std::uint32_t>(start),
                                         static_cast<std::uint32_t>(size), this);
      const DeviceResult read = runWithProgress(task);
      if (read != DeviceResult::OK) {
        HLOG_ERROR("PivraDevice::loadMoves: Failed to read memory (from:%lld size:%lld)", start,
                   size);
        buffer.clear();
        buffer.shrink_to_fit();
        return read;
      }
      const std::size_t at = buffer.size();
      buffer.resize(at + static_cast<std::size_t>(size));
      task.getData(buffer.data() + at, static_cast<std::uint32_t>(size));
      result = DeviceResult::OK;
    }
    return result;
  });
}

std::string PivraDevice::getLatestUnsyncedLogTime(const pt::ptree& entries) {
  const std::unordered_set<std::string> held = heldLogTimes(downloadLibrary(), getSerialNumber());
  bpt::ptime best(boost::gregorian::date(2000, 1, 1));
  std::string result;
  for (const auto& child : entries) {
    if (child.first != "Entry" || !unsynced(child.second)) continue;
    const std::string time = child.second.get<std::string>("Time", "");
    if (time.empty() || held.count(time)) continue;
    const bpt::ptime start = moveStart(time);
    if (start.is_not_a_date_time()) continue;
    if (start > best) {
      best = start;
      result = time;
    }
  }
  return result;
}

// --- Sync marks --------------------------------------------------------------

bool PivraDevice::logExists(const std::string& time) { return holdsLog(time).value_or(false); }

std::optional<bool> PivraDevice::holdsLog(const std::string& time) {
  return locked([&]() -> std::optional<bool> {
    if (!mDeviceTree.get_child_optional(kEntriesKey) &&
        loadLogBookInfo(mDeviceTree) != DeviceResult::OK)
      return std::nullopt;  // the watch did not answer: not known either way
    const auto entries = mDeviceTree.get_child_optional(kEntriesKey);
    if (!entries) return false;
    for (const auto& child : *entries)
      if (child.first == "Entry" && child.second.get<std::string>("Time", "") == time) return true;
    return false;
  });
}

DeviceResult PivraDevice::markLogSyncState(const std::string& time, bool syncedState) {
  return locked([&] {
    pt::ptree mark;
    mark.put(kLogBookEntriesEntryTimeKey, time);
    mark.put(kLogBookEntriesEntryIsKvSyncedKey, syncedState ? "true" : "false");
    BZML::ZmlParser parser(getDescriptors());
    std::uint64_t size = 0;
    try {
      size = parser.encode(mark, std::string(), 0);
    } catch (const std::exception&) {
      size = 0;
    }
    const std::vector<std::uint8_t> data = parser.getData();
    if (size == 0 || data.empty()) {
      HLOG_ERROR("PivraDevice::markLogSyncState: could not encode syncInfo");
      return DeviceResult::ERROR;
    }
    Task::NSP::PathSet task(data.data(), static_cast<std::uint32_t>(data.size()), this);
    return run(task);
  });
}

void PivraDevice::markTransferredLogsSynced(pt::ptree& tree) {
  locked([&] {
    if (!tree.get_child_optional(kLogBookKey)) return;
    const auto entries = tree.get_child_optional(kEntriesKey);
    if (!entries) return;
    for (auto& child : *entries) {
      if (child.first != "Entry") continue;
      pt::ptree& entry = child.second;
      if (!synced(entry) || entry.get<std::string>("FileName", "").empty()) continue;
      if (markLogSyncState(entry.get<std::string>("Time", ""), true) != DeviceResult::OK)
        entry.put("MarkedToDevice", "false");
    }
  });
}

void PivraDevice::writePendingMoveStatus() {
  locked([&] {
    Holvine::LogLibrary* library = downloadLibrary();
    if (!library) return;
    const std::string serial = getSerialNumber();
    const pt::ptree logs = library->getDeviceLogs(serial);
    for (const auto& child : logs) {
      if (child.first != "Log") continue;
      const pt::ptree& log = child.second;
      const auto marked = log.get_optional<std::string>("MarkedToDevice");
      if (!log.get_child_optional("KVSyncTime") || !marked || *marked != "false") continue;
      const std::string time = log.get<std::string>("LogTime", "");
      // Dropped only when the watch answered that it no longer holds the
      // move, or took the mark; a log book that could not be read keeps the
      // mark for the next run.
      const std::optional<bool> holds = holdsLog(time);
      if (!holds) {
        HLOG_ERROR("PivraDevice::writePendingMoveStatus: the log book could not be read; the mark "
                   "of %s stays pending",
                   time.c_str());
        continue;
      }
      pt::ptree removal;
      if (!*holds || markLogSyncState(time, true) == DeviceResult::OK)
        removal.put("MarkedToDevice", "true");
      if (!removal.empty()) library->updateDeviceLogInfo(serial, time, pt::ptree(), removal, true);
    }
  });
}

// --- Timeline and event log --------------------------------------------------

DeviceResult PivraDevice::loadTimeline(pt::ptree& tree, const std::string& since) {
  return reported([&] {
    const DeviceResult result = loadZmlTree(kTimelineQuery, tree);
    if (result != DeviceResult::OK || tree.empty()) return result;
    const auto samples = tree.get_child_optional(kTimelineSamplesKey);
    if (!samples) return result;
    // Times are compared as the instants they name, offsets applied: a
    // sample at the since time stays, however either is written.
    std::optional<boost::posix_time::ptime> sinceTime;
    if (!since.empty()) {
      sinceTime = Util::ISO8601ToUtc(since);
      if (!sinceTime)
        HLOG_ERROR("PivraDevice::loadTimeline: the since time %s is no time; nothing is left out",
                   since.c_str());
    }
    for (auto it = samples->begin(); it != samples->end();) {
      const std::string time = it->second.get<std::string>("TimeISO8601", "");
      if (time.empty()) {
        HLOG_ERROR("PivraDevice::loadTimeline: skipping malformed sample");
        it = samples->erase(it);
        continue;
      }
      const std::optional<boost::posix_time::ptime> at =
          sinceTime ? Util::ISO8601ToUtc(time) : std::nullopt;
      if (at && *at < *sinceTime)
        it = samples->erase(it);
      else
        ++it;
    }
    return result;
  });
}

pt::ptree PivraDevice::loadEventLog() {
  return locked([&] {
    pt::ptree result;
    pt::ptree fresh;
    const pt::ptree* areas = &mDeviceTree;
    if (!mDeviceTree.get_child_optional(kBinaryAreasKey)) {
      if (getBinaryAreas(fresh) != DeviceResult::OK) return result;
      areas = &fresh;
    }
    const pt::ptree area = getBinaryArea(*areas, kEventLogArea);
    const auto address = area.get<std::uint32_t>("Address", 0);
    const auto size = area.get<std::uint32_t>("Size", 0);
    if (address == 0 || size == 0) return result;
    if (size > getExtFlashSize()) {
      HLOG_ERROR("PivraDevice::loadEventLog: area size %u passes the external flash", size);
      return result;
    }
    std::vector<std::uint8_t> bytes(size);
    if (readRawMemory(address, bytes.data(), size) != DeviceResult::OK) return result;
    if (!Logging::PMemEventLogParser::parseArea(result, address, bytes.data(), size, std::string()))
      result.clear();
    return result;
  });
}

DeviceResult PivraDevice::doLoadEventLogs() {
  const pt::ptree log = loadEventLog();
  mDeviceTree.erase("EventLog");
  if (const auto slices = log.get_child_optional("EventLog"))
    mDeviceTree.put_child("EventLog", *slices);
  return DeviceResult::OK;
}
