// The timeline event store: the owner of the timeline database
// "timeline.db" in the data directory it is given (the log library keeps
// the one of its data directory, see LogLibrary::timelineStore). It applies the schema,
// keeps one handler per table, turns the samples of a timeline part into
// events and hands back the events of a source still waiting for upload.
//
// Failures (the storage style): the store's operations return whether they
// succeeded (the sql error code where a caller takes one) and log the
// reason at ERROR; the SQL layer's exception stops here. Only opening the
// store throws it, and a figure of the caller's part that does not convert
// throws the tree's data error.
//
// No lock of its own: the store (connection and prepared statements) is
// used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/system/error_code.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "storage/TimelineEvents.h"
#include "storage/TimelineTables.h"

namespace TimelineSQLService {

// The schema executed on every opening: seven "create table if not exists"
// statements, so an existing file keeps its rows.
extern const char* const kTimelineSchema;

// The file name in the data directory.
inline constexpr const char kTimelineDatabaseFile[] = "timeline.db";

class TimelineSqlService {
 public:
  // Opens the database of the data directory (see init). The store closes
  // its connection when destroyed; events it made stop finding their table
  // then.
  explicit TimelineSqlService(const std::filesystem::path& dataDirectory);
  virtual ~TimelineSqlService();
  TimelineSqlService(const TimelineSqlService&) = delete;
  TimelineSqlService& operator=(const TimelineSqlService&) = delete;

  // Opens the data directory's "timeline.db" with the schema and creates
  // the version handler and the six table handlers; nothing when already
  // open. Throws SQLService::SqlServiceException when the file cannot be
  // opened or the schema fails.
  void init();

  // One event per usable child of part (whatever their keys): time from
  // "TimeISO8601", source from the caller (when not empty) or "Source",
  // kind and value from the first known figure of "Events", zml text the
  // JSON of "Events". Pending events are inserted (a stored row stays as it
  // is), others replace the stored row. Samples without time, source or
  // events are skipped, as are failed writes (all logged). A figure that
  // does not convert throws boost::property_tree::ptree_bad_data; the
  // samples before it stay saved. The whole part is one transaction. True
  // when every usable sample was written.
  bool saveTimelinePart(const boost::property_tree::ptree& part, const std::string& unused,
                        const std::string& source, bool pendingUpload);

  // Appends the pending events of the source, table by table in name
  // order. A table that fails is logged and skipped, and the result is then
  // false (also for a null list). An empty source selects nothing (true).
  bool getPendingTimelineEvents(const std::string& source, TimelineEventList* events);

  // A table handler's selection of pending rows, insert, replace or update.
  // True on success; false with the error code set (and logged) when the
  // database layer fails. Other exceptions pass through. _select needs both
  // the flag and the source.
  static bool _select(const std::shared_ptr<TimelineTable>& table,
                      const std::optional<bool>& pendingUpload,
                      const std::optional<std::string>& source, TimelineEventList& events,
                      boost::system::error_code& error);
  static bool _insert(const std::shared_ptr<TimelineTable>& table,
                      const std::shared_ptr<TimelineEvent>& event,
                      boost::system::error_code& error);
  static bool _replace(const std::shared_ptr<TimelineTable>& table,
                       const std::shared_ptr<TimelineEvent>& event,
                       boost::system::error_code& error);
  static bool _update(const std::shared_ptr<TimelineTable>& table,
                      const std::shared_ptr<TimelineEvent>& event,
                      boost::system::error_code& error);

  // The handler of a table name; a name not in the map throws
  // std::out_of_range.
  std::shared_ptr<TimelineTable> getTableHandler(const std::string& tableName) const;
  const std::shared_ptr<DBInfoTable>& getVersionTable() const { return mVersionTable; }

 private:
  std::filesystem::path mDatabaseFile;
  sqlite3* mDb = nullptr;
  std::map<std::string, std::shared_ptr<TimelineTable>> mTables;
  std::shared_ptr<DBInfoTable> mVersionTable;
};

}  // namespace TimelineSQLService
