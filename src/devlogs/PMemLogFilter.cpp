// The log filters of the exercise log parser: the base over one array of
// a log, the reverse walk, and the lap filter over "Samples", which drops
// a manual lap that the watch writes within 2.5 s before a pause of type
// 30 or before a change of activity, and every manual lap after the last
// such pause.
#include "devlogs/PMemLogFilter.h"

#include "core/Log.h"
#include "devlogs/LogArrayCursor.h"
#include "devlogs/LogValueRead.h"

namespace Logging {

using Holvine::LogArray;
using Holvine::LogContainer;

namespace {

// A manual lap this close before a pause or an activity change (seconds)
// is the watch's own doing, not the user's.
constexpr double kLapWindow = 2.5;
constexpr double kPauseType30 = 30.0;

double pauseType(const LogContainer& sample) {
  return readNumber(sample, "Events.Pause.Type").value_or(0.0);
}

// An owned copy of a sample.
std::shared_ptr<LogContainer> copyOf(LogContainer& sample) {
  if (auto* tree = dynamic_cast<Holvine::LogContainerPtreeImpl*>(&sample)) {
    auto copy = std::make_shared<Holvine::LogContainerPtreeImpl>();
    copy->tree() = tree->tree();
    return copy;
  }
  if (auto* json = dynamic_cast<Holvine::LogContainerJsonImpl*>(&sample)) {
    auto copy = std::make_shared<Holvine::LogContainerJsonImpl>();
    copy->value() = json->value();
    return copy;
  }
  return nullptr;
}

}  // namespace

// ---- PMemLogFilter ---------------------------------------------------------

PMemLogFilter::PMemLogFilter(std::shared_ptr<LogContainer> log, const std::string& name)
    : mLog(std::move(log)), mArray(subLog(mLog, name)) {}

PMemLogFilter::~PMemLogFilter() = default;

void PMemLogFilter::process() { HLOG_DEBUG("Not implemented."); }

std::shared_ptr<LogArray> PMemLogFilter::subLog(const std::shared_ptr<LogContainer>& log,
                                                const std::string& name) {
  if (!log || !log->hasProperty(name)) return nullptr;
  return log->getArray(name);
}

// ---- PMemLogReverseFilter --------------------------------------------------

PMemLogReverseFilter::PMemLogReverseFilter(std::shared_ptr<LogContainer> log,
                                           const std::string& name)
    : PMemLogFilter(std::move(log), name),
      mCursor(mArray ? std::make_unique<LogArrayCursor>(mArray) : nullptr) {}

PMemLogReverseFilter::~PMemLogReverseFilter() = default;

void PMemLogReverseFilter::process() {
  if (!mArray) return;
  for (std::size_t index = mArray->size(); index-- > 0;) mRemovedCount += doFilter(index);
}

std::shared_ptr<LogContainer> PMemLogReverseFilter::element(std::size_t index) {
  if (!mCursor) throw std::out_of_range("log filter without an array");
  return mCursor->at(index);
}

bool PMemLogReverseFilter::elementHas(std::size_t index, const std::string& key) {
  if (!mCursor) throw std::out_of_range("log filter without an array");
  return mCursor->has(index, key);
}

void PMemLogReverseFilter::removeElement(std::size_t index) {
  if (!mCursor) throw std::out_of_range("log filter without an array");
  mCursor->erase(index);
}

// ---- PMemLogLapFilter ------------------------------------------------------

PMemLogLapFilter::PMemLogLapFilter(std::shared_ptr<LogContainer> log)
    : PMemLogReverseFilter(std::move(log), "Samples") {
  if (!mArray) return;
  mWithoutEvents.assign(mArray->size(), false);
  for (std::size_t index = mArray->size(); index-- > 0;) {
    // (A sample without events is a pause of type 0.)
    if (!elementHas(index, "Events")) {
      mWithoutEvents[index] = true;
    } else if (pauseType(*element(index)) == kPauseType30) {
      mHasPause30 = true;
      break;
    }
  }
}

PMemLogLapFilter::~PMemLogLapFilter() = default;

void PMemLogLapFilter::process() {
  if (!mArray || mArray->size() != mWithoutEvents.size()) mWithoutEvents.clear();
  PMemLogReverseFilter::process();
}

unsigned PMemLogLapFilter::doFilter(std::size_t index) {
  // A removal moves only samples after index, which were visited already.
  if (index < mWithoutEvents.size() && mWithoutEvents[index]) return 0;
  const auto sample = element(index);
  // Pauses, activities and laps are all events: a sample without any (most
  // of them) is passed over without reading its time.
  if (!sample->hasProperty("Events")) return 0;
  if (pauseType(*sample) == kPauseType30 && !mPauseSample) {
    mPauseSample = copyOf(*sample);
    return 0;
  }
  const auto time = readNumber(*sample, "Time");
  if (sample->hasProperty("Events.Activity") && time) {
    mActivitySample = copyOf(*sample);
    return 0;
  }
  if (readText(*sample, "Events.Lap.Type") != std::string("Manual") || !time) return 0;
  const double t = *time;

  bool remove = false;
  if (mHasPause30) {
    if (!mPauseSample) {
      // The lap lies after the last pause of type 30.
      remove = true;
    } else if (mRemovedCount == 0) {
      const auto pauseTime = readNumber(*mPauseSample, "Time");
      remove = pauseTime && *pauseTime - t <= kLapWindow;
    }
  }
  if (!remove && mActivitySample) {
    const auto activityTime = readNumber(*mActivitySample, "Time");
    remove = activityTime && *activityTime - t <= kLapWindow;
  }
  if (!remove) return 0;
  removeElement(index);
  mActivitySample.reset();
  return 1;
}

}  // namespace Logging
