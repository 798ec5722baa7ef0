// Timeline events: construction and reading the stored JSON back. Their
// writes through the store's tables are in TimelineEventWrites.cpp.
#include "storage/TimelineEvents.h"

#include <stdexcept>
#include <utility>

#include "common/DateTime.h"
#include "common/StringUtil.h"
#include "core/Exceptions.h"
#include "core/Log.h"

namespace TimelineSQLService {

// Inside the initialisers the parameters hide the members of the same name, so each std::move
// empties the by-value parameter, not the member.
TimelineEvent::TimelineEvent(std::string timeText, std::string source, std::int32_t value,
                             std::string zml)
    : timeText(std::move(timeText)), source(std::move(source)), value(value), zml(std::move(zml)) {}

// The value is not listed here, so it takes the 0 of its default member initialiser.
TimelineEvent::TimelineEvent(std::string timeText, std::string source, std::string zml)
    : timeText(std::move(timeText)), source(std::move(source)), zml(std::move(zml)) {}

// The initialisers follow the declaration order of the members, which is the order they run in
// whatever the list says.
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

// The error code is left untouched, so one set by an earlier call is still there afterwards.
bool TimelineEvent::del(boost::system::error_code&) { return true; }

bool TimelineEvent::toPtree(boost::property_tree::ptree& tree) {
  try {
    // Parsing goes into a local tree, so an exception halfway leaves the caller's tree as it was.
    boost::property_tree::ptree read = Util::jsonStringToTree(zml);
    // Swapping avoids copying the nodes; the caller's former content goes with the local tree.
    tree.swap(read);
    return true;
  } catch (const HolvineException& e) {
    HLOG_ERROR("TimelineEvent::toPtree: %s", e.what());
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineEvent::toPtree: %s", e.what());
  }
  return false;
}

}  // namespace TimelineSQLService
