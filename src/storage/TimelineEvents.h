// Timeline events: the row objects of the timeline database, one class per
// event table. An event writes itself through its table's handler
// (insert, replace, update), turns its stored JSON back into a tree and
// names its table. Events are always held by shared pointer.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "storage/SqlService.h"

namespace TimelineSQLService {

class TimelineTable;

class TimelineEvent : public SQLService::Event, public std::enable_shared_from_this<TimelineEvent> {
 public:
  // The flag stays unset.
  TimelineEvent(std::string timeText, std::string source, std::int32_t value, std::string zml);
  // The flag stays unset; the event carries no value (0).
  TimelineEvent(std::string timeText, std::string source, std::string zml);
  TimelineEvent(std::string timeText, std::string source, std::int32_t value, std::string zml,
                bool pendingUpload);
  // The time text stays empty; the time value is used only in debug lines.
  TimelineEvent(const boost::posix_time::ptime& time, std::string source, std::int32_t value,
                std::string zml, bool pendingUpload);
  ~TimelineEvent() override;

  // The handler of the event's table: the one of the store that made the
  // event. An event no store made, a store without the table or one that
  // is gone throws std::out_of_range.
  virtual std::shared_ptr<TimelineTable> getTable() const = 0;

  // Reads the zml text as JSON and swaps it into tree. False (logged, tree
  // unchanged) when the text does not read.
  virtual bool toPtree(boost::property_tree::ptree& tree);

  // Writes the event; "insert" keeps a stored row of the same time and
  // source, "replace" overwrites it. False with the error code set when the
  // database refuses the write.
  virtual bool insert(boost::system::error_code& error);
  virtual bool replace(boost::system::error_code& error);

  // Writes the pending flag (set it first) and, where the table has one,
  // the value into the row of the event's time and source.
  bool update(boost::system::error_code& error);

  // Rows are never deleted: always true, changes nothing.
  bool del(boost::system::error_code& error);

  // Ties the event to a store's handler; the store does this for every
  // event it makes. The row operations of an event that is not tied to
  // one throw std::out_of_range.
  void bindTable(const std::shared_ptr<TimelineTable>& table);

  // The ISO 8601 time as the timeline sample gives it, or in the form
  // YYYY-MM-DDTHH:MM:SS+00:00 when read back from the database.
  std::string timeText;
  // Not a date/time unless the event was built from a time value.
  boost::posix_time::ptime timeValue;
  std::optional<bool> isPendingUpload;
  std::string source;
  // The key figure; -1 for activity performance events, which keep theirs
  // as a real.
  std::int32_t value = 0;
  // JSON text of the whole event group of the sample.
  std::string zml;

 protected:
  std::shared_ptr<TimelineTable> lookUpTable(const char* tableName) const;

 private:
  std::weak_ptr<TimelineTable> mTable;
  bool mBound = false;
};

class UnknownEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "Unknown";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
  bool insert(boost::system::error_code& error) override;
  bool replace(boost::system::error_code& error) override;
};

class ActivityPerformanceEstimatedEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "ActivityPerformanceEstimated";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
  bool insert(boost::system::error_code& error) override;
  bool replace(boost::system::error_code& error) override;

  double realValue = 0.0;
};

class StateOfRecoveryEstimatedEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "StateOfRecoveryEstimated";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
};

class SleepQualityEstimatedEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "SleepQualityEstimated";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
};

class RecoveryTimeEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "RecoveryTime";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
};

class DailyActivityEvent final : public TimelineEvent {
 public:
  static constexpr const char kTableName[] = "DailyActivity";
  using TimelineEvent::TimelineEvent;
  std::shared_ptr<TimelineTable> getTable() const override { return lookUpTable(kTableName); }
};

}  // namespace TimelineSQLService
