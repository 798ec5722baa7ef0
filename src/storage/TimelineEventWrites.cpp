// The writes of timeline events: the table an event was bound to, the
// writes that go through the store's table handlers, and the statements of
// the two event classes of their own ("Unknown" and
// "ActivityPerformanceEstimated"). Apart from the events themselves, which
// the tables and the store know.
#include <stdexcept>
#include <string>

#include "common/DateTime.h"
#include "core/Log.h"
#include "storage/TimelineEvents.h"
#include "storage/TimelineSqlService.h"
#include "storage/TimelineTables.h"

namespace TimelineSQLService {

void TimelineEvent::bindTable(const std::shared_ptr<TimelineTable>& table) {
  mTable = table;
  mBound = true;
}

std::shared_ptr<TimelineTable> TimelineEvent::lookUpTable(const char* tableName) const {
  // An event no store made has no table to write to.
  if (!mBound) throw std::out_of_range(std::string("no timeline store holds the event of ") + tableName);
  std::shared_ptr<TimelineTable> table = mTable.lock();
  // The store that made the event has been closed.
  if (!table) throw std::out_of_range("map::at:  key not found");
  return table;
}

bool TimelineEvent::insert(boost::system::error_code& error) {
  return TimelineSqlService::_insert(getTable(), shared_from_this(), error);
}

bool TimelineEvent::replace(boost::system::error_code& error) {
  return TimelineSqlService::_replace(getTable(), shared_from_this(), error);
}

bool TimelineEvent::update(boost::system::error_code& error) {
  return TimelineSqlService::_update(getTable(), shared_from_this(), error);
}

namespace {

// The statement of an event class of its own (the table "Unknown" has no
// value column, activity performance keeps a real): one write, its debug
// line, and its failure turned into false with the error code set.
bool writeOwn(const TimelineEvent& event, TimelineTable::WriteMode mode, const char* failureTag,
              boost::system::error_code& error) {
  const std::shared_ptr<TimelineTable> table = event.getTable();
  try {
    const char* what = mode == TimelineTable::WriteMode::Insert ? "insert" : "replace";
    if (Holvine::isLogged(LOG_LEVEL_DEBUG))
      HLOG_DEBUG("%s %s %s", what, Util::TimeToString(event.timeValue, false).c_str(),
                 event.source.c_str());
    table->writeEvent(mode, event);
    return true;
  } catch (const SQLService::SqlServiceException& e) {
    error = e.code();
    HLOG_ERROR("%s: %s", failureTag, error.message().c_str());
    return false;
  }
}

}  // namespace

bool UnknownEvent::insert(boost::system::error_code& error) {
  return writeOwn(*this, TimelineTable::WriteMode::Insert, "UnknownEvent::insert", error);
}

bool UnknownEvent::replace(boost::system::error_code& error) {
  return writeOwn(*this, TimelineTable::WriteMode::Replace, "UnknownEvent::replace", error);
}

bool ActivityPerformanceEstimatedEvent::insert(boost::system::error_code& error) {
  return writeOwn(*this, TimelineTable::WriteMode::Insert,
                  "ActivityPerformanceEstimatedEvent::insert", error);
}

bool ActivityPerformanceEstimatedEvent::replace(boost::system::error_code& error) {
  return writeOwn(*this, TimelineTable::WriteMode::Replace,
                  "ActivityPerformanceEstimatedEvent::replace", error);
}

}  // namespace TimelineSQLService
