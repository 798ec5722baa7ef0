// Filters that the exercise log parser runs over an array of a finished
// log. A filter holds one array of a log (none when the log has no array
// of that name); a reverse filter visits the elements from the last to the
// first, so removing the element in hand never moves one still to be
// visited; the lap filter removes a manual lap that the watch writes just
// before a pause of type 30 or a change of activity (Samples array).
//
// Failures: none. A value of another kind than a filter reads (a lap type
// that is a number, a time that is not) counts as absent.
//
// Concurrency: none; a filter runs on the thread that parses the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlogs/LogContainer.h"

namespace Logging {

class LogArrayCursor;

class PMemLogFilter {
 public:
  // Over the array at name of log (none when log has no such property).
  PMemLogFilter(std::shared_ptr<Holvine::LogContainer> log, const std::string& name);
  virtual ~PMemLogFilter();
  PMemLogFilter(const PMemLogFilter&) = delete;
  PMemLogFilter& operator=(const PMemLogFilter&) = delete;

  // The base filters nothing (logs that at DEBUG).
  virtual void process();

  // The array at name of log; empty when log has no such property.
  static std::shared_ptr<Holvine::LogArray> subLog(
      const std::shared_ptr<Holvine::LogContainer>& log, const std::string& name);

  std::uint32_t removedCount() const { return mRemovedCount; }

 protected:
  std::shared_ptr<Holvine::LogContainer> mLog;  // keeps the array's log alive
  std::shared_ptr<Holvine::LogArray> mArray;
  std::uint32_t mRemovedCount = 0;
};

class PMemLogReverseFilter : public PMemLogFilter {
 public:
  PMemLogReverseFilter(std::shared_ptr<Holvine::LogContainer> log, const std::string& name);
  ~PMemLogReverseFilter() override;

  // doFilter for every index from the last to the first, each once,
  // adding up the removals. No array, or an empty one: nothing.
  void process() override;

 protected:
  // Looks at the element at index and returns 1 when it removed it (through
  // removeElement), else 0.
  virtual unsigned doFilter(std::size_t index) = 0;

  // Elements of mArray, read and removed cheaply while indexes go down.
  // Subclasses remove elements only through removeElement.
  std::shared_ptr<Holvine::LogContainer> element(std::size_t index);
  // Whether the element at index has key (one step), without a view of it.
  bool elementHas(std::size_t index, const std::string& key);
  void removeElement(std::size_t index);

 private:
  std::unique_ptr<LogArrayCursor> mCursor;  // null without an array
};

class PMemLogLapFilter : public PMemLogReverseFilter {
 public:
  // Over "Samples" of log; notes whether any sample is a pause of type 30.
  explicit PMemLogLapFilter(std::shared_ptr<Holvine::LogContainer> log);
  ~PMemLogLapFilter() override;

  // The reverse walk; the samples that the pause scan found without
  // events are passed over without being read again, while the array has
  // the size the scan saw.
  void process() override;

 protected:
  unsigned doFilter(std::size_t index) override;

 private:
  // Copies of the samples (a removal may move the elements of a JSON
  // array): the latest pause of type 30 and the latest activity change
  // seen so far; empty at first.
  std::shared_ptr<Holvine::LogContainer> mPauseSample;
  std::shared_ptr<Holvine::LogContainer> mActivitySample;
  bool mHasPause30 = false;
  // By index: samples the pause scan walked that have no "Events".
  std::vector<bool> mWithoutEvents;
};

}  // namespace Logging
