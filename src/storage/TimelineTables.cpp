// The timeline table handlers: statement texts per table, binding of an
// event's fields, the selections and their row callbacks, and the version
// table. The time text is always converted inside the statement, so the
// file holds Unix seconds and callers hand over text.
#include "storage/TimelineTables.h"

#include <chrono>
#include <optional>
#include <utility>

#include "common/DateTime.h"
#include "core/Log.h"

namespace TimelineSQLService {

using SQLService::make_sql_error_code;
using SQLService::SqlServiceException;

namespace {

// Turns timeline events into rows of SQLite tables and back again. Inserts and replaces meet in
// writeRow, which picks one of four cached statements by write mode and by whether unixSecondsOf
// could work out the time itself, while update and delete find their row by time and source. Both
// selections end in runSelect, which looks up the row callback by table name and lets takeRow
// build the events. The kind of value column is fixed at construction and shapes statement texts
// and bindings alike. Version rows take a separate path that only inserts.
constexpr const char kTimeFromText[] = "(SELECT strftime('%s', ? ))";
// Converting the bound text here lets different spellings of one instant name the same row:
// "2020-01-01T02:00:00+02:00" and "2020-01-01T00:00:00" both become 1577836800.
constexpr const char kRowTimeKey[] =
    " where timestamp = (SELECT strftime('%s',:timestamp)) and source=:source";
// The formatted time becomes result column 0, so each table column sits one place later than in
// the table. The text has 25 characters and a "+00:00" zone, a form unixSecondsOf reads, so a
// selected event can be written back without SQLite parsing its time.
constexpr const char kSelectHead[] =
    "select strftime('%Y-%m-%dT%H:%M:%S+00:00', timestamp, 'unixepoch'), * from ";

bool debugEnabled() { return Holvine::isLogged(LOG_LEVEL_DEBUG); }

// A null event fails here too, since casting a null pointer yields null; callers can use the
// result without a check.
std::shared_ptr<TimelineEvent> asTimelineEvent(const std::shared_ptr<SQLService::Event>& event) {
  auto timelineEvent = std::dynamic_pointer_cast<TimelineEvent>(event);
  if (!timelineEvent)
    throw SqlServiceException(make_sql_error_code(SQLITE_MISUSE), "not a timeline event");
  return timelineEvent;
}

// A null column gives nullopt, which keeps it apart from an empty text. The bytes are copied
// because SQLite's pointer lasts only until the statement moves on.
std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::nullopt;
  // The length is asked for after the text, so it counts the bytes of the UTF-8 form just fetched,
  // embedded zero characters included.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The compile-time counterpart of ValueColumn: it selects column numbers and event constructor in
// takeRow, so both must agree for a given table.
enum class RowValue { None, Real, Integer };

// One step of a selection: the row becomes an event of EventType, tied to
// the sink's table, at the end of the sink's list.
template <typename EventType, RowValue kValue>
int takeRow(sqlite3_stmt* statement, void* userData) {
  // The callback does the stepping itself; the end of the rows and errors go back to the caller as
  // SQLite's own code, with the list untouched.
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return rc;
  auto* sink = static_cast<TimelineTable::RowSink*>(userData);
  // Result columns are 0 formatted time, 1 timestamp, 2 pending flag, 3 source, then the value if
  // there is one, then zml. Without a value column zml therefore moves from 5 to 4.
  constexpr int kZmlColumn = kValue == RowValue::None ? 4 : 5;
  std::optional<std::string> time = columnText(statement, 0);
  std::optional<std::string> source = columnText(statement, 3);
  std::optional<std::string> zml = columnText(statement, kZmlColumn);
  // Returning SQLITE_ROW reports a skipped row like a delivered one, so an incomplete row does not
  // look like an error or the end.
  if (!time || !source || !zml) return SQLITE_ROW;
  std::shared_ptr<EventType> event;
  if constexpr (kValue == RowValue::None) {
    event = std::make_shared<EventType>(std::move(*time), std::move(*source), std::move(*zml));
  } else if constexpr (kValue == RowValue::Real) {
    // The integer value of a performance event is set to -1 here; the stored number goes into
    // realValue alone.
    event = std::make_shared<EventType>(std::move(*time), std::move(*source), -1, std::move(*zml));
    event->realValue = sqlite3_column_double(statement, 4);
  } else {
    event = std::make_shared<EventType>(std::move(*time), std::move(*source),
                                        sqlite3_column_int(statement, 4), std::move(*zml));
  }
  if (sink->table) event->bindTable(sink->table);
  sink->events->push_back(std::move(event));
  return SQLITE_ROW;
}

}  // namespace

// By the time mValueColumn is set the parameter has been moved from, so the comparison must use
// the base class's mTableName. A name that matches neither constant is treated as having an
// integer value column.
TimelineTable::TimelineTable(sqlite3* db, std::string tableName, std::uint8_t columnCount)
    : SQLTable(db, std::move(tableName), columnCount),
      mValueColumn(mTableName == UnknownEvent::kTableName ? ValueColumn::None
                   : mTableName == ActivityPerformanceEstimatedEvent::kTableName
                       ? ValueColumn::Real
                       : ValueColumn::Integer) {}

// Finalizing a null statement does nothing in SQLite, so a table that never used one of these
// slots needs no check.
TimelineTable::~TimelineTable() {
  sqlite3_finalize(mInsertSecondsStatement);
  sqlite3_finalize(mReplaceSecondsStatement);
}

void TimelineTable::sqlInsert(const std::shared_ptr<SQLService::Event>& event) {
  write(WriteMode::Insert, event, "sqlInsert");
}

void TimelineTable::sqlReplace(const std::shared_ptr<SQLService::Event>& event) {
  write(WriteMode::Replace, event, "sqlReplace");
}

void TimelineTable::write(WriteMode mode, const std::shared_ptr<SQLService::Event>& event,
                          const char* what) {
  const std::shared_ptr<TimelineEvent> timelineEvent = asTimelineEvent(event);
  // The level is checked first so that the time is not formatted for a line nobody logs.
  if (debugEnabled())
    HLOG_DEBUG("%s %s %s %d", what, Util::TimeToString(timelineEvent->timeValue, false).c_str(),
               timelineEvent->source.c_str(), timelineEvent->value);
  writeEvent(mode, *timelineEvent);
}

void TimelineTable::writeEvent(WriteMode mode, const TimelineEvent& event) {
  Row row{event.timeText, event.isPendingUpload, event.source, event.value, 0.0, event.zml};
  if (mValueColumn == ValueColumn::Real) {
    const auto* performance = dynamic_cast<const ActivityPerformanceEstimatedEvent*>(&event);
    // An event of another type written to the real-valued table stores its integer value, widened
    // to double.
    row.realValue = performance != nullptr ? performance->realValue : event.value;
  }
  writeRow(mode, row);
}

void TimelineTable::writeRow(WriteMode mode, const Row& row) {
  // Insert keeps a stored row of the same key; a broken NOT NULL constraint
  // (a time strftime cannot read, an unset flag) still fails the write.
  const std::optional<std::int64_t> seconds = unixSecondsOf(row.time);
  const bool insert = mode == WriteMode::Insert;
  // The slot is a reference to the member pointer, so preparing it below fills the member for
  // later rows. Seconds and text need separate slots because the first parameter stands in a
  // different expression in each statement.
  sqlite3_stmt*& slot = seconds ? (insert ? mInsertSecondsStatement : mReplaceSecondsStatement)
                                : (insert ? mInsertStatement : mReplaceStatement);
  if (slot == nullptr) {
    const std::string values = std::string(seconds ? "?" : kTimeFromText) +
                               (mValueColumn == ValueColumn::None ? ",?,?,?)" : ",?,?,?,?)");
    // No column names are given, so the values must follow the table's column order. SQLite
    // accepts the conflict clause only if a unique constraint covers exactly timestamp and source.
    const std::string sql = insert ? "insert into " + mTableName + " values (" + values +
                                         " on conflict(timestamp, source) do nothing"
                                   : "insert or replace into " + mTableName + " values (" + values;
    prepareSqlStatement(sql, slot);
  }
  // Every run of the slot resets it when it ends (executeSqlStatement), so
  // only the bindings of the last row are left to clear.
  sqlite3_clear_bindings(slot);
  if (seconds)
    bind(1, *seconds, slot);
  else
    bind(1, row.time, slot);
  // An unset flag leaves parameter 2 null only because the bindings were cleared above; otherwise
  // the previous row's flag would be written.
  if (row.pendingUpload) bind(2, static_cast<std::int32_t>(*row.pendingUpload), slot);
  bind(3, row.source, slot);
  // Without a value column zml is parameter 4, otherwise the value takes 4 and zml 5, matching the
  // placeholders in the statement.
  int position = 4;
  if (mValueColumn == ValueColumn::Real)
    bind(position++, row.realValue, slot);
  else if (mValueColumn == ValueColumn::Integer)
    bind(position++, row.value, slot);
  bind(position, row.zml, slot);
  executeSqlStatement(slot);
}

std::optional<std::int64_t> TimelineTable::unixSecondsOf(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" is 19 characters; a zone adds 1 ("Z") or 6.
  if (text.size() != 19 && text.size() != 20 && text.size() != 25) return std::nullopt;
  bool digits = true;
  // A character that is no digit only clears the shared flag, so the returned number means nothing
  // until digits has been tested.
  const auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') digits = false;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (!digits || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  if (year < 1900 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Rejects days the month lacks, such as 2023-02-29, and leaves their reading to SQLite.
  if (!date.ok()) return std::nullopt;
  int zoneMinutes = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else if (text.size() == 25) {
    const int zoneHour = number(20, 2);
    const int zoneMinute = number(23, 2);
    // The digits flag is tested again because the zone numbers were read after the first test.
    if (!digits || (text[19] != '+' && text[19] != '-') || text[22] != ':' || zoneHour > 14 ||
        zoneMinute > 59)
      return std::nullopt;
    zoneMinutes = (text[19] == '-' ? -1 : 1) * (zoneHour * 60 + zoneMinute);
  }
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The zone is subtracted to reach UTC: for "2020-01-01T02:00:00+02:00", 18262 days * 86400 +
  // 7200 - 120 * 60 gives 1577836800.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - zoneMinutes * 60;
  // SQLite reads no instant after the end of the year 9999 (UTC).
  constexpr std::int64_t kLastSecond = 253402300799;
  // A negative zone can pass the field checks and still land too late: "9999-12-31T23:59:59-01:00"
  // is 3600 seconds past the limit.
  if (seconds > kLastSecond) return std::nullopt;
  return seconds;
}

// The zml text is not part of the update and keeps its stored content. When no row has the event's
// time and source, SQLite changes nothing and reports no error.
void TimelineTable::sqlUpdate(const std::shared_ptr<SQLService::Event>& event) {
  const std::shared_ptr<TimelineEvent> timelineEvent = asTimelineEvent(event);
  if (mUpdateStatement == nullptr) {
    // The first update fixes the text for every later one: the pending
    // flag is part of it only when that event's flag is set.
    std::string set = mValueColumn == ValueColumn::None ? "" : "value=:value";
    if (timelineEvent->isPendingUpload)
      set += set.empty() ? "isPendingUpload=:pendingUpload" : ", isPendingUpload=:pendingUpload";
    prepareSqlStatement("update " + mTableName + " set " + set + kRowTimeKey, mUpdateStatement);
  }
  unbind(mUpdateStatement);
  bind(":timestamp", timelineEvent->timeText, mUpdateStatement);
  bind(":source", timelineEvent->source, mUpdateStatement);
  if (mValueColumn == ValueColumn::Real) {
    const auto* performance =
        dynamic_cast<const ActivityPerformanceEstimatedEvent*>(timelineEvent.get());
    if (performance != nullptr)
      bind(":value", performance->realValue, mUpdateStatement);
    else
      bind(":value", timelineEvent->value, mUpdateStatement);
  } else if (mValueColumn == ValueColumn::Integer) {
    bind(":value", timelineEvent->value, mUpdateStatement);
  }
  if (timelineEvent->isPendingUpload)
    bind(":pendingUpload", static_cast<std::int32_t>(*timelineEvent->isPendingUpload),
         mUpdateStatement);
  executeSqlStatement(mUpdateStatement);
}

// Deleting a time and source that are not stored is no error; the statement then simply affects no
// row.
void TimelineTable::sqlDelete(const std::shared_ptr<SQLService::Event>& event) {
  const std::shared_ptr<TimelineEvent> timelineEvent = asTimelineEvent(event);
  prepareSqlStatement("delete from " + mTableName + kRowTimeKey, mDeleteStatement);
  unbind(mDeleteStatement);
  bind(":timestamp", timelineEvent->timeText, mDeleteStatement);
  bind(":source", timelineEvent->source, mDeleteStatement);
  executeSqlStatement(mDeleteStatement);
}

void TimelineTable::sqlSelect(const boost::posix_time::ptime& from,
                              const boost::posix_time::ptime& to, TimelineEventList& events) {
  prepareSqlStatement(std::string(kSelectHead) + mTableName +
                          " where timestamp >= (SELECT strftime('%s',:from))"
                          " and timestamp <= (SELECT strftime('%s',:to)) order by timestamp",
                      mSelectRangeStatement);
  unbind(mSelectRangeStatement);
  const std::string fromText = Util::TimeToString(from, false);
  const std::string toText = Util::TimeToString(to, false);
  bind(":from", fromText, mSelectRangeStatement);
  bind(":to", toText, mSelectRangeStatement);
  runSelect(mSelectRangeStatement, events);
}

// The statement sets no order, so callers must not expect these rows sorted by time, unlike those
// of the range selection.
void TimelineTable::sqlSelect(bool pendingUpload, const std::string& source,
                              TimelineEventList& events) {
  prepareSqlStatement(std::string(kSelectHead) + mTableName +
                          " where isPendingUpload=:isPendingUpload and source=:source",
                      mSelectPendingStatement);
  unbind(mSelectPendingStatement);
  bind(":isPendingUpload", static_cast<std::int32_t>(pendingUpload), mSelectPendingStatement);
  bind(":source", source, mSelectPendingStatement);
  runSelect(mSelectPendingStatement, events);
}

// Expects a statement already prepared and bound. A table without a callback is logged and leaves
// the list as it was, so the caller sees an empty result, not an exception.
void TimelineTable::runSelect(sqlite3_stmt* statement, TimelineEventList& events) {
  const RowCallback callback = getSelectCallback(mTableName);
  if (callback == nullptr) {
    HLOG_ERROR("TimelineTable::sqlSelect no callback implemented for table %s", mTableName.c_str());
    return;
  }
  // Locking the weak pointer gives null, not an exception, when no shared_ptr owns this table;
  // takeRow then leaves the events unbound.
  RowSink sink{&events, weak_from_this().lock()};
  executeSqlSelectStatement(statement, callback, &sink);
}

// A new table needs an entry here as well as the right value column in the constructor: an
// unlisted name can be written as an integer table but not selected.
SQLService::SQLTable::RowCallback TimelineTable::getSelectCallback(const std::string& tableName) {
  if (tableName == DailyActivityEvent::kTableName) return dailyActivityCallback;
  if (tableName == RecoveryTimeEvent::kTableName) return recoveryTimeCallback;
  if (tableName == ActivityPerformanceEstimatedEvent::kTableName)
    return activityPerformanceEstimatedCallback;
  if (tableName == SleepQualityEstimatedEvent::kTableName) return sleepQualityEstimatedCallback;
  if (tableName == StateOfRecoveryEstimatedEvent::kTableName)
    return stateOfRecoveryEstimatedCallback;
  if (tableName == UnknownEvent::kTableName) return unknownCallback;
  return nullptr;
}

int TimelineTable::unknownCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<UnknownEvent, RowValue::None>(statement, userData);
}

int TimelineTable::activityPerformanceEstimatedCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<ActivityPerformanceEstimatedEvent, RowValue::Real>(statement, userData);
}

int TimelineTable::stateOfRecoveryEstimatedCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<StateOfRecoveryEstimatedEvent, RowValue::Integer>(statement, userData);
}

int TimelineTable::sleepQualityEstimatedCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<SleepQualityEstimatedEvent, RowValue::Integer>(statement, userData);
}

int TimelineTable::recoveryTimeCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<RecoveryTimeEvent, RowValue::Integer>(statement, userData);
}

int TimelineTable::dailyActivityCallback(sqlite3_stmt* statement, void* userData) {
  return takeRow<DailyActivityEvent, RowValue::Integer>(statement, userData);
}

DBInfoEvent::DBInfoEvent(std::int32_t major, std::int32_t minor)
    : majorVersion(major), minorVersion(minor) {}

DBInfoEvent::~DBInfoEvent() = default;

DBInfoTable::DBInfoTable(sqlite3* db, std::string tableName, std::uint8_t columnCount)
    : SQLTable(db, std::move(tableName), columnCount) {}

DBInfoTable::~DBInfoTable() = default;

// The two values go in by position, so the table must have exactly two columns, major version
// first. A null event throws as well.
void DBInfoTable::sqlInsert(const std::shared_ptr<SQLService::Event>& event) {
  const auto version = std::dynamic_pointer_cast<DBInfoEvent>(event);
  if (!version) throw SqlServiceException(make_sql_error_code(SQLITE_MISUSE), "not a version row");
  prepareSqlStatement("insert into " + mTableName + " values(:majorVersion, :minorVersion)",
                      mInsertStatement);
  unbind(mInsertStatement);
  bind(":majorVersion", version->majorVersion, mInsertStatement);
  bind(":minorVersion", version->minorVersion, mInsertStatement);
  executeSqlStatement(mInsertStatement);
}

void DBInfoTable::sqlUpdate(const std::shared_ptr<SQLService::Event>&) {}

void DBInfoTable::sqlDelete(const std::shared_ptr<SQLService::Event>&) {}

}  // namespace TimelineSQLService
