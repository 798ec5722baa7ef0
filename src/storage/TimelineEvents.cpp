// Timeline events: construction, the writes that go through the store's
// table handlers, the per-class statements of "Unknown" and
// "ActivityPerformanceEstimated", and reading the stored JSON back.
#include "storage/TimelineEvents.h"

#include <stdexcept>
#include <utility>

#include "common/DateTime.h"
#include "common/StringUtil.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "storage/LogLibrary.h"
#include "storage/TimelineSqlService.h"
#include "storage/TimelineTables.h"

namespace TimelineSQLService {

TimelineEvent::TimelineEvent(std::string timeText, std::string source, std::int32_t value,
                             std::string zml)
    : timeText(std::move(timeText)), source(std::move(source)), value(value), zml(std::move(zml)) {}

TimelineEvent::TimelineEvent(std::string timeText, std::string source, std::string zml)
    : timeText(std::move(timeText)), source(std::move(source)), zml(std::move(zml)) {}

TimelineEvent::TimelineEvent(std::string timeText, std::string source, std::int32_t value,
                             std::string zml, bool pendingUpload)
    : timeText(std::move(timeText)),
      isPendingUpload(pendingUpload),
      source(std::move(source)),
      value(value),
      zml(std::move(zml)) {}

TimelineEvent::TimelineEvent(const boost::posix_time::ptime& time, std::string source,
                             std::int32_t value, std::string zml, bool pendingUpload)
    : timeValue(time),
      isPendingUpload(pendingUpload),
      source(std::move(source)),
      value(value),
      zml(std::move(zml)) {}

TimelineEvent::~TimelineEvent() = default;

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

bool TimelineEvent::del(boost::system::error_code&) { return true; }

bool TimelineEvent::toPtree(boost::property_tree::ptree& tree) {
  try {
    boost::property_tree::ptree read = Util::jsonStringToTree(zml);
    tree.swap(read);
    return true;
  } catch (const HolvineException& e) {
    HLOG_ERROR("TimelineEvent::toPtree: %s", e.what());
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineEvent::toPtree: %s", e.what());
  }
  return false;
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
