// The timeline event store: opening the database with its schema and
// handlers, saving the samples of a timeline part (one transaction per
// part) and reading back the pending events of a source.
#include "storage/TimelineSqlService.h"

#include <boost/property_tree/exceptions.hpp>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DateTime.h"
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

// The first child of the key, as a look-up of one step finds it; null when
// there is none. The nodes of a sample hold a handful of children, so one
// walk costs less than the key index.
const pt::ptree* firstChild(const pt::ptree& node, std::string_view key) {
  for (const auto& child : node)
    if (child.first == key) return &child.second;
  return nullptr;
}

// The event kinds of a sample's group in the order in which their figure
// decides (the group of the first kind with its figure names the table),
// and the tags of their failed writes. A group without any is "Unknown".
struct Kind {
  std::string_view table;
  std::string_view figure;
  const char* insertTag;
  const char* replaceTag;
};

constexpr std::size_t kUnknown = 5;
constexpr Kind kKinds[kUnknown + 1] = {
    {ActivityPerformanceEstimatedEvent::kTableName, "PerformanceLevel",
     "ActivityPerformanceEstimatedEvent::insert", "ActivityPerformanceEstimatedEvent::replace"},
    {StateOfRecoveryEstimatedEvent::kTableName, "Percentage", "TimelineSqlService::_insert",
     "TimelineSqlService::_replace"},
    {SleepQualityEstimatedEvent::kTableName, "Percentage", "TimelineSqlService::_insert",
     "TimelineSqlService::_replace"},
    {RecoveryTimeEvent::kTableName, "RecoveryTime", "TimelineSqlService::_insert",
     "TimelineSqlService::_replace"},
    {DailyActivityEvent::kTableName, "Sum", "TimelineSqlService::_insert",
     "TimelineSqlService::_replace"},
    {UnknownEvent::kTableName, "", "UnknownEvent::insert", "UnknownEvent::replace"},
};

constexpr std::string_view kTimeKey = "TimeISO8601";
constexpr std::string_view kSourceKey = "Source";
constexpr std::string_view kEventsKey = "Events";

// Saves the samples of one timeline part: each usable sample becomes one
// row, bound straight from the tree (the group's JSON written into one
// buffer kept for the part) to the table's prepared statement. The part is
// one transaction, with what it leaves in the file as if every event had
// been its own statement: a failed write costs only that event, and when
// SQLite gives up the whole transaction (a full disk, an I/O error, a
// failed commit) the samples written since it began are written again one
// by one.
class PartSave {
 public:
  PartSave(const TimelineSqlService& store, sqlite3* db, const std::string& callerSource,
           bool pendingUpload, std::size_t samples)
      : mStore(store),
        mDb(db),
        mCallerSource(callerSource),
        mPendingUpload(pendingUpload),
        mMode(pendingUpload ? TimelineTable::WriteMode::Insert : TimelineTable::WriteMode::Replace),
        mDebug(Holvine::isLogged(LOG_LEVEL_DEBUG)) {
    mWritten.reserve(samples);
    mZml.reserve(256);
    begin();
  }
  PartSave(const PartSave&) = delete;
  PartSave& operator=(const PartSave&) = delete;

  // False when the sample's event could not be written (a skipped sample is
  // no failure). A figure that does not convert throws the tree's data
  // error.
  bool save(const pt::ptree& sample) {
    const Outcome outcome = write(sample, true);
    if (outcome == Outcome::WriteFailed) HLOG_ERROR("%s: Failed to save event", kSaveTag);
    if (mOpen) {
      if (outcome == Outcome::Written) {
        mWritten.push_back(&sample);
      } else if (outcome == Outcome::WriteFailed && sqlite3_get_autocommit(mDb) != 0) {
        HLOG_INFO("%s: transaction rolled back, saving its events one by one", kSaveTag);
        mOpen = false;
        replay();
        begin();
      }
    }
    return outcome == Outcome::Skipped || outcome == Outcome::Written;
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
  enum class Outcome { Skipped, Written, WriteFailed, GroupRefused };

  void begin() { mOpen = execute(mDb, "BEGIN") == SQLITE_OK; }

  void replay() {
    std::vector<const pt::ptree*> samples;
    samples.swap(mWritten);
    for (const pt::ptree* sample : samples) {
      if (write(*sample, false) != Outcome::Written) {
        HLOG_ERROR("%s: Failed to save event", kSaveTag);
        mReplayFailed = true;
      }
    }
  }

  TimelineTable& table(std::size_t kind) {
    if (!mTables[kind]) mTables[kind] = mStore.getTableHandler(std::string(kKinds[kind].table));
    return *mTables[kind];
  }

  // The row of one sample; announce writes the debug lines of a first save.
  Outcome write(const pt::ptree& sample, bool announce) {
    static const std::string kNone;
    const pt::ptree* timeNode = nullptr;
    const pt::ptree* sourceNode = nullptr;
    const pt::ptree* group = nullptr;
    for (const auto& child : sample) {
      if (timeNode == nullptr && child.first == kTimeKey)
        timeNode = &child.second;
      else if (sourceNode == nullptr && child.first == kSourceKey)
        sourceNode = &child.second;
      else if (group == nullptr && child.first == kEventsKey)
        group = &child.second;
    }
    const std::string& time = timeNode != nullptr ? timeNode->data() : kNone;
    const std::string& source = !mCallerSource.empty()  ? mCallerSource
                                : sourceNode != nullptr ? sourceNode->data()
                                                        : kNone;
    if (time.empty() || source.empty()) {
      HLOG_INFO("%s: Skipping sample, missing mandatory data", kSaveTag);
      return Outcome::Skipped;
    }
    if (group == nullptr) {
      HLOG_INFO("%s: Skipping sample, missing events", kSaveTag);
      return Outcome::Skipped;
    }
    mZml.clear();
    try {
      Util::appendJsonString(mZml, *group);
    } catch (const std::exception&) {
      HLOG_ERROR("%s: failed to parse events in sample (date: %s, source: %s)", kSaveTag,
                 time.c_str(), source.c_str());
      return Outcome::GroupRefused;
    }

    TimelineTable::Row row{time, mPendingUpload, source, 0, 0.0, mZml};
    const std::size_t kind = kindOf(*group, row);
    if (announce && mDebug) announceRow(kind, row);
    try {
      table(kind).writeRow(mMode, row);
      return Outcome::Written;
    } catch (const SqlServiceException& e) {
      const Kind& named = kKinds[kind];
      HLOG_ERROR("%s: %s",
                 mMode == TimelineTable::WriteMode::Insert ? named.insertTag : named.replaceTag,
                 e.code().message().c_str());
      return Outcome::WriteFailed;
    }
  }

  // The kind of the group, with its figure in the row's value.
  static std::size_t kindOf(const pt::ptree& group, TimelineTable::Row& row) {
    const pt::ptree* kindGroups[kUnknown] = {};
    for (const auto& child : group) {
      for (std::size_t kind = 0; kind < kUnknown; ++kind) {
        if (kindGroups[kind] == nullptr && child.first == kKinds[kind].table) {
          kindGroups[kind] = &child.second;
          break;
        }
      }
    }
    for (std::size_t kind = 0; kind < kUnknown; ++kind) {
      if (kindGroups[kind] == nullptr) continue;
      const pt::ptree* figure = firstChild(*kindGroups[kind], kKinds[kind].figure);
      if (figure == nullptr) continue;
      if (kind == 0) {
        row.value = -1;
        row.realValue = figure->get_value<double>();
      } else {
        row.value = readCount(*figure);
      }
      return kind;
    }
    return kUnknown;
  }

  // The debug lines of an event's save and write.
  void announceRow(std::size_t kind, const TimelineTable::Row& row) const {
    const bool insert = mMode == TimelineTable::WriteMode::Insert;
    const std::string noTime = Util::TimeToString(boost::posix_time::ptime(), false);
    const std::string source(row.source);
    if (kind == kUnknown)
      HLOG_DEBUG("Saving UnknownEvent %.*s", static_cast<int>(row.time.size()), row.time.data());
    else
      HLOG_DEBUG("Saving %s event %.*s", kKinds[kind].table.data(),
                 static_cast<int>(row.time.size()), row.time.data());
    if (kind == 0 || kind == kUnknown)
      HLOG_DEBUG("%s %s %s", insert ? "insert" : "replace", noTime.c_str(), source.c_str());
    else
      HLOG_DEBUG("%s %s %s %d", insert ? "sqlInsert" : "sqlReplace", noTime.c_str(), source.c_str(),
                 row.value);
  }

  const TimelineSqlService& mStore;
  sqlite3* mDb;
  const std::string& mCallerSource;
  bool mPendingUpload;
  TimelineTable::WriteMode mMode;
  bool mDebug;
  bool mOpen = false;
  bool mReplayFailed = false;
  std::shared_ptr<TimelineTable> mTables[kUnknown + 1];
  std::string mZml;
  std::vector<const pt::ptree*> mWritten;
};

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
  PartSave save(*this, mDb, source, pendingUpload, part.size());
  bool saved = true;
  try {
    for (const auto& child : part) saved &= save.save(child.second);
  } catch (...) {
    save.finish();
    throw;
  }
  save.finish();
  return saved && !save.replayFailed();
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
