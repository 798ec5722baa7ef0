// The timeline event store: opening the database with its schema and
// handlers, saving the samples of a timeline part (one transaction per
// part) and reading back the pending events of a source.
#include "storage/TimelineSqlService.h"

#include <boost/property_tree/exceptions.hpp>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/StringUtil.h"
#include "core/Log.h"

namespace TimelineSQLService {

using SQLService::make_sql_error_code;
using SQLService::SqlServiceException;
namespace pt = boost::property_tree;

// Layout of the text: a tab before the first statement, five spaces after
// each of the first four, a space and a tab before each of the last three
// and one space at the end.
const char* const kTimelineSchema =
    "\tcreate table if not exists DbVersion (majorVersion integer not null,minorVersion integer "
    "not null);     "
    "create table if not exists Unknown (timestamp INTEGER not NULL, isPendingUpload INTEGER not "
    "null, source TEXT not null, zml TEXT not NULL, PRIMARY KEY(timestamp, source));     "
    "create table if not exists ActivityPerformanceEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value FLOAT not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));     "
    "create table if not exists StateOfRecoveryEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));     "
    " \tcreate table if not exists SleepQualityEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));"
    " \tcreate table if not exists RecoveryTime (timestamp INTEGER not NULL, isPendingUpload "
    "INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not NULL, PRIMARY "
    "KEY(timestamp, source));"
    " \tcreate table if not exists DailyActivity (timestamp INTEGER not NULL, isPendingUpload "
    "INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not NULL, PRIMARY "
    "KEY(timestamp, source)); ";

namespace {

constexpr const char kSaveTag[] = "TimelineSqlService::saveTimelinePart";

int execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

bool writeEvent(const std::shared_ptr<TimelineEvent>& event, bool pendingUpload,
                boost::system::error_code& error) {
  // A pending event must not overwrite what is known; one from the service
  // replaces the row and marks it uploaded.
  return pendingUpload ? event->insert(error) : event->replace(error);
}

// Runs the writes of one timeline part inside one transaction, with what
// the part leaves in the file as if every event had been its own
// statement: a failed write costs only that event, and when SQLite gives up
// the whole transaction (a full disk, an I/O error, a failed commit) the
// events written since it began are written again one by one.
class PartTransaction {
 public:
  PartTransaction(sqlite3* db, bool pendingUpload, std::size_t samples)
      : mDb(db), mPendingUpload(pendingUpload) {
    mWritten.reserve(samples);
    begin();
  }
  PartTransaction(const PartTransaction&) = delete;
  PartTransaction& operator=(const PartTransaction&) = delete;

  // Told of every write of the part.
  void written(const std::shared_ptr<TimelineEvent>& event, bool ok) {
    if (!mOpen) return;
    if (ok) {
      mWritten.push_back(event);
      return;
    }
    if (sqlite3_get_autocommit(mDb) != 0) {
      HLOG_INFO("%s: transaction rolled back, saving its events one by one", kSaveTag);
      mOpen = false;
      replay();
      begin();
    }
  }

  // Whether an event written again one by one failed.
  bool replayFailed() const { return mReplayFailed; }

  // Commits what the part wrote; runs before the part's exception leaves.
  void finish() {
    if (!mOpen) return;
    mOpen = false;
    if (execute(mDb, "COMMIT") == SQLITE_OK) {
      mWritten.clear();
      return;
    }
    HLOG_ERROR("%s: failed to commit (%s), saving its events one by one", kSaveTag,
               sqlite3_errmsg(mDb));
    if (sqlite3_get_autocommit(mDb) == 0) execute(mDb, "ROLLBACK");
    replay();
  }

 private:
  void begin() { mOpen = execute(mDb, "BEGIN") == SQLITE_OK; }

  void replay() {
    std::vector<std::shared_ptr<TimelineEvent>> events;
    events.swap(mWritten);
    for (const auto& event : events) {
      boost::system::error_code error;
      if (!writeEvent(event, mPendingUpload, error)) {
        HLOG_ERROR("%s: Failed to save event", kSaveTag);
        mReplayFailed = true;
      }
    }
  }

  sqlite3* mDb;
  bool mPendingUpload;
  bool mOpen = false;
  bool mReplayFailed = false;
  std::vector<std::shared_ptr<TimelineEvent>> mWritten;
};

// A percentage or a duration: an unsigned integer that fits the event's
// value, with white space around it at most (as a stream reads it, without
// the cost of one); anything else is the tree's data error.
std::int32_t readCount(const pt::ptree& figure) {
  const std::string& text = figure.data();
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (begin != end && space(*begin)) ++begin;
  while (end != begin && space(end[-1])) --end;
  if (begin != end && *begin == '+') ++begin;
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (begin == end || error != std::errc() || stop != end ||
      value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw pt::ptree_bad_data("conversion of data to type \"unsigned int\" failed", text);
  return static_cast<std::int32_t>(value);
}

// A new event tied to the store's handler of its table.
template <typename EventType, typename... Args>
std::shared_ptr<EventType> newEvent(const TimelineSqlService& store, Args&&... args) {
  auto event = std::make_shared<EventType>(std::forward<Args>(args)...);
  event->bindTable(store.getTableHandler(EventType::kTableName));
  return event;
}

template <typename EventType>
std::shared_ptr<TimelineEvent> countEvent(const TimelineSqlService& store, const pt::ptree& figure,
                                          const std::string& time, const std::string& source,
                                          std::string&& zml) {
  const std::int32_t count = readCount(figure);
  HLOG_DEBUG("Saving %s event %s", EventType::kTableName, time.c_str());
  return newEvent<EventType>(store, time, source, count, std::move(zml));
}

// The child of the key, as a path of one step would find it (without
// building the path); null when there is none.
const pt::ptree* childOf(const pt::ptree& node, const std::string& key) {
  const auto found = node.find(key);
  return found == node.not_found() ? nullptr : &found->second;
}

const pt::ptree* figureOf(const pt::ptree& group, const std::string& kind,
                          const std::string& figure) {
  const pt::ptree* event = childOf(group, kind);
  return event != nullptr ? childOf(*event, figure) : nullptr;
}

// Keys made once, not for every look-up.
const std::string kTimeKey = "TimeISO8601";
const std::string kSourceKey = "Source";
const std::string kEventsKey = "Events";
const std::string kPerformance = ActivityPerformanceEstimatedEvent::kTableName;
const std::string kRecovery = StateOfRecoveryEstimatedEvent::kTableName;
const std::string kSleep = SleepQualityEstimatedEvent::kTableName;
const std::string kRecoveryTime = RecoveryTimeEvent::kTableName;
const std::string kDaily = DailyActivityEvent::kTableName;
const std::string kPerformanceLevel = "PerformanceLevel";
const std::string kPercentage = "Percentage";
const std::string kSum = "Sum";

// The event of a sample's group: the first known figure decides its class.
std::shared_ptr<TimelineEvent> makeEvent(const TimelineSqlService& store, const pt::ptree& group,
                                         const std::string& time, const std::string& source,
                                         std::string&& zml) {
  if (auto figure = figureOf(group, kPerformance, kPerformanceLevel)) {
    const double level = figure->get_value<double>();
    HLOG_DEBUG("Saving %s event %s", ActivityPerformanceEstimatedEvent::kTableName, time.c_str());
    auto event =
        newEvent<ActivityPerformanceEstimatedEvent>(store, time, source, -1, std::move(zml));
    event->realValue = level;
    return event;
  }
  if (auto figure = figureOf(group, kRecovery, kPercentage))
    return countEvent<StateOfRecoveryEstimatedEvent>(store, *figure, time, source, std::move(zml));
  if (auto figure = figureOf(group, kSleep, kPercentage))
    return countEvent<SleepQualityEstimatedEvent>(store, *figure, time, source, std::move(zml));
  if (auto figure = figureOf(group, kRecoveryTime, kRecoveryTime))
    return countEvent<RecoveryTimeEvent>(store, *figure, time, source, std::move(zml));
  if (auto figure = figureOf(group, kDaily, kSum))
    return countEvent<DailyActivityEvent>(store, *figure, time, source, std::move(zml));
  HLOG_DEBUG("Saving UnknownEvent %s", time.c_str());
  return newEvent<UnknownEvent>(store, time, source, std::move(zml));
}

// False when the sample's event could not be written (a skipped sample is
// no failure).
bool saveSample(const TimelineSqlService& store, const pt::ptree& sample,
                const std::string& callerSource, bool pendingUpload, PartTransaction& transaction) {
  static const std::string kNone;
  const pt::ptree* timeNode = childOf(sample, kTimeKey);
  const std::string& time = timeNode != nullptr ? timeNode->data() : kNone;
  const pt::ptree* sourceNode = childOf(sample, kSourceKey);
  const std::string& source = !callerSource.empty()   ? callerSource
                              : sourceNode != nullptr ? sourceNode->data()
                                                      : kNone;
  if (time.empty() || source.empty()) {
    HLOG_INFO("%s: Skipping sample, missing mandatory data", kSaveTag);
    return true;
  }
  const pt::ptree* group = childOf(sample, kEventsKey);
  if (group == nullptr) {
    HLOG_INFO("%s: Skipping sample, missing events", kSaveTag);
    return true;
  }
  std::string zml;
  try {
    zml = Util::toJsonString(*group);
  } catch (const std::exception&) {
    HLOG_ERROR("%s: failed to parse events in sample (date: %s, source: %s)", kSaveTag,
               time.c_str(), source.c_str());
    return false;
  }
  boost::system::error_code error;
  std::shared_ptr<TimelineEvent> event = makeEvent(store, *group, time, source, std::move(zml));
  event->isPendingUpload = pendingUpload;
  const bool ok = writeEvent(event, pendingUpload, error);
  transaction.written(event, ok);
  if (error) HLOG_ERROR("%s: Failed to save event", kSaveTag);
  return ok;
}

// Runs one operation of a table handler, turning the layer's exception
// into false, the error code and a log line.
template <typename Operation>
bool guarded(const char* tag, boost::system::error_code& error, Operation&& operation) {
  try {
    operation();
    return true;
  } catch (const SqlServiceException& e) {
    error = e.code();
    HLOG_ERROR("%s: %s", tag, error.message().c_str());
    return false;
  }
}

}  // namespace

TimelineSqlService::TimelineSqlService(const std::filesystem::path& dataDirectory)
    : mDatabaseFile(dataDirectory / kTimelineDatabaseFile) {
  try {
    init();
  } catch (...) {
    mTables.clear();
    mVersionTable.reset();
    sqlite3_close_v2(mDb);
    throw;
  }
}

TimelineSqlService::~TimelineSqlService() {
  mTables.clear();
  mVersionTable.reset();
  // A handler still held elsewhere keeps the connection until it goes.
  sqlite3_close_v2(mDb);
}

void TimelineSqlService::init() {
  if (mDb != nullptr) return;
  const std::string path = mDatabaseFile.string();
  SQLService::SqlService().init(path.c_str(), kTimelineSchema, &mDb);
  mVersionTable = std::make_shared<DBInfoTable>(mDb, "DbVersion", 2);
  const struct {
    const char* name;
    std::uint8_t columns;
  } tables[] = {
      {UnknownEvent::kTableName, 4},
      {ActivityPerformanceEstimatedEvent::kTableName, 5},
      {StateOfRecoveryEstimatedEvent::kTableName, 5},
      {SleepQualityEstimatedEvent::kTableName, 5},
      {RecoveryTimeEvent::kTableName, 5},
      {DailyActivityEvent::kTableName, 5},
  };
  for (const auto& table : tables)
    mTables.emplace(table.name, std::make_shared<TimelineTable>(mDb, table.name, table.columns));
}

std::shared_ptr<TimelineTable> TimelineSqlService::getTableHandler(
    const std::string& tableName) const {
  const auto found = mTables.find(tableName);
  if (found == mTables.end()) throw std::out_of_range("map::at:  key not found");
  return found->second;
}

bool TimelineSqlService::saveTimelinePart(const pt::ptree& part, const std::string&,
                                          const std::string& source, bool pendingUpload) {
  PartTransaction transaction(mDb, pendingUpload, part.size());
  bool saved = true;
  try {
    for (const auto& child : part)
      saved &= saveSample(*this, child.second, source, pendingUpload, transaction);
  } catch (...) {
    transaction.finish();
    throw;
  }
  transaction.finish();
  return saved && !transaction.replayFailed();
}

bool TimelineSqlService::getPendingTimelineEvents(const std::string& source,
                                                  TimelineEventList* events) {
  if (events == nullptr) return false;
  if (source.empty()) {
    HLOG_INFO("TimelineSqlService::getPendingTimelineEvents: no source given");
    return true;
  }
  bool complete = true;
  for (const auto& [name, table] : mTables) {
    boost::system::error_code error;
    complete &= _select(table, true, source, *events, error);
  }
  return complete;
}

bool TimelineSqlService::_select(const std::shared_ptr<TimelineTable>& table,
                                 const std::optional<bool>& pendingUpload,
                                 const std::optional<std::string>& source,
                                 TimelineEventList& events, boost::system::error_code& error) {
  return guarded("TimelineSqlService::_select", error, [&] {
    if (!pendingUpload || !source)
      throw SqlServiceException(make_sql_error_code(SQLITE_MISUSE), "flag and source needed");
    table->sqlSelect(*pendingUpload, *source, events);
  });
}

bool TimelineSqlService::_insert(const std::shared_ptr<TimelineTable>& table,
                                 const std::shared_ptr<TimelineEvent>& event,
                                 boost::system::error_code& error) {
  return guarded("TimelineSqlService::_insert", error, [&] { table->sqlInsert(event); });
}

bool TimelineSqlService::_replace(const std::shared_ptr<TimelineTable>& table,
                                  const std::shared_ptr<TimelineEvent>& event,
                                  boost::system::error_code& error) {
  return guarded("TimelineSqlService::_replace", error, [&] { table->sqlReplace(event); });
}

bool TimelineSqlService::_update(const std::shared_ptr<TimelineTable>& table,
                                 const std::shared_ptr<TimelineEvent>& event,
                                 boost::system::error_code& error) {
  return guarded("TimelineSqlService::_update", error, [&] { table->sqlUpdate(event); });
}

}  // namespace TimelineSQLService
