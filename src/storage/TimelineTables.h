// Table handlers of the timeline database: one TimelineTable per event
// table (insert, replace, update, delete, time-range and pending-row
// selections, each statement prepared once on first use) and the handler
// of the version table. Table names come only from the store's fixed map;
// every value goes in as a bound parameter.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/SqlService.h"
#include "storage/TimelineEvents.h"

namespace TimelineSQLService {

using TimelineEventList = std::list<std::shared_ptr<TimelineEvent>>;

class TimelineTable : public SQLService::SQLTable,
                      public std::enable_shared_from_this<TimelineTable> {
 public:
  // What a row callback gets as user data: the list to append to and the
  // handler the new events are tied to.
  struct RowSink {
    TimelineEventList* events;
    std::shared_ptr<TimelineTable> table;
  };

  enum class WriteMode { Insert, Replace };

  TimelineTable(sqlite3* db, std::string tableName, std::uint8_t columnCount);
  ~TimelineTable() override;

  // Each takes a shared pointer that must hold a TimelineEvent (anything
  // else throws SQLITE_MISUSE). Insert and replace need the event's pending
  // flag set: an unset flag breaks the column's constraint.
  void sqlInsert(const std::shared_ptr<SQLService::Event>& event) override;
  void sqlUpdate(const std::shared_ptr<SQLService::Event>& event) override;
  // Deletes the row of the event's time and source (no caller in the
  // system: an event's del leaves the file alone).
  void sqlDelete(const std::shared_ptr<SQLService::Event>& event) override;
  virtual void sqlReplace(const std::shared_ptr<SQLService::Event>& event);

  // Appends the rows from..to (both included, by whole seconds, in time
  // order) as new events.
  virtual void sqlSelect(const boost::posix_time::ptime& from, const boost::posix_time::ptime& to,
                         TimelineEventList& events);
  // Appends the rows of the source whose pending flag is the one given, as
  // new events with the flag unset and the time text in UTC form.
  virtual void sqlSelect(bool pendingUpload, const std::string& source, TimelineEventList& events);

  // The fields of one row as writeRow binds them, borrowed from the caller
  // for the call. An unset flag is bound as null, which the column refuses.
  // The value column takes realValue in "ActivityPerformanceEstimated",
  // value in the other tables with one; "Unknown" has none.
  struct Row {
    std::string_view time;
    std::optional<bool> pendingUpload;
    std::string_view source;
    std::int32_t value = 0;
    double realValue = 0.0;
    std::string_view zml;
  };

  // The insert or replace statement of the table run for one row: the
  // bindings of the prepared statement and one step, nothing else (no log
  // line, no copy of a text). A time in the samples' usual form is bound
  // as its Unix seconds (see unixSecondsOf), any other text is converted
  // by SQLite inside the statement; the file holds the same row either
  // way. Throws SqlServiceException when SQLite refuses the row.
  void writeRow(WriteMode mode, const Row& row);

  // The Unix seconds SQLite's strftime('%s', text) gives for a time text
  // of the form "YYYY-MM-DDTHH:MM:SS" (years 1900 to 9999, a day the month
  // has, hours below 24) followed by nothing (UTC), "Z", or a zone
  // "+HH:MM" / "-HH:MM" (up to 14:59), at the latest the last second of
  // the year 9999 in UTC; nullopt for every other text, which is then
  // SQLite's to read.
  static std::optional<std::int64_t> unixSecondsOf(std::string_view text);

  // writeRow with the fields of an event: the real value of an activity
  // performance event, else its integer value.
  void writeEvent(WriteMode mode, const TimelineEvent& event);

  // The row callback of a table name, or null for a name without one.
  static RowCallback getSelectCallback(const std::string& tableName);

  // One step each; user data is a RowSink. Rows with a null time, source or
  // zml text are skipped.
  static int unknownCallback(sqlite3_stmt* statement, void* userData);
  static int activityPerformanceEstimatedCallback(sqlite3_stmt* statement, void* userData);
  static int stateOfRecoveryEstimatedCallback(sqlite3_stmt* statement, void* userData);
  static int sleepQualityEstimatedCallback(sqlite3_stmt* statement, void* userData);
  static int recoveryTimeCallback(sqlite3_stmt* statement, void* userData);
  static int dailyActivityCallback(sqlite3_stmt* statement, void* userData);

 private:
  enum class ValueColumn { None, Real, Integer };

  void write(WriteMode mode, const std::shared_ptr<SQLService::Event>& event, const char* what);
  void runSelect(sqlite3_stmt* statement, TimelineEventList& events);

  ValueColumn mValueColumn;
  // The insert and replace statements that take the time as Unix seconds,
  // for the texts whose seconds are worked out before binding.
  sqlite3_stmt* mInsertSecondsStatement = nullptr;
  sqlite3_stmt* mReplaceSecondsStatement = nullptr;
};

// The version row; no operation of the system writes one.
class DBInfoEvent : public SQLService::Event {
 public:
  DBInfoEvent(std::int32_t majorVersion, std::int32_t minorVersion);
  ~DBInfoEvent() override;

  std::int32_t majorVersion;
  std::int32_t minorVersion;
};

class DBInfoTable : public SQLService::SQLTable {
 public:
  DBInfoTable(sqlite3* db, std::string tableName, std::uint8_t columnCount);
  ~DBInfoTable() override;

  // Writes the version row of a DBInfoEvent (anything else throws
  // SQLITE_MISUSE).
  void sqlInsert(const std::shared_ptr<SQLService::Event>& event) override;
  // Do nothing.
  void sqlUpdate(const std::shared_ptr<SQLService::Event>& event) override;
  void sqlDelete(const std::shared_ptr<SQLService::Event>& event) override;
};

}  // namespace TimelineSQLService
