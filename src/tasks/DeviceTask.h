// Task::DeviceTask: the base of every exchange with a device. A task is
// built for one device on its creator's stack, run once and synchronously
// on the caller's thread, and destroyed; its results are read after
// runTask returned OK. The base holds what every exchange needs: the
// device, the wait and its time-out, the retry budget, the done flag and
// result, and the progress function through which a long transfer reports
// a fraction between 0 and 1. The protocol bases decide what is sent and
// how replies are judged.
//
// Task::TaskScope wraps one run: it starts the task and guarantees
// endTask on every way out, exceptions included.
//
// Threads: a task and all its fields belong to the thread that runs it;
// the progress function is called on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "device/TaskResult.h"
#include "tessarine/LinkResult.h"
#include "tessarine/Timer.h"

class EndDevice;

namespace Task {

class DeviceTask {
 public:
  explicit DeviceTask(EndDevice* device);
  virtual ~DeviceTask();
  DeviceTask(const DeviceTask&) = delete;
  DeviceTask& operator=(const DeviceTask&) = delete;

  // Clears the done state and reports progress 0. Throws AssertException
  // without a device.
  virtual void startTask();
  // Logs a result other than OK at DEBUG.
  virtual void endTask();
  // The exchange; NOT_IMPLEMENTED in the base, which starts nothing.
  virtual TaskResult runTask();
  virtual const char* getName() const;

  // Finishes the task; OK also reports progress 1 (a failure reports none).
  void setTaskDone(TaskResult result);
  void updateProgress(float progress);

  // The wait: restart it, whether it has lasted mTimeout, and how many
  // milliseconds it has lasted. The wait starts in whole seconds, so it
  // measures up to a second more than it really lasted.
  void resetTimeout();
  bool timeoutExpired() const;
  std::int32_t getTimeoutTimer() const;

  bool isDone() const { return mDone; }
  TaskResult getResult() const { return mResult; }
  Timer& getTimer() { return *mTimer; }

  // "TASK_RESULT_OK" ... "TASK_RESULT_NOT_IMPLEMENTED"; "UNKNOWN" otherwise.
  static const char* taskResultStr(TaskResult result);

  // Plain settings of one run, set by the protocol bases, the device
  // classes and the task list.
  std::uint32_t mTimeout = 0;  // milliseconds; 0 makes the first wait expire at once
  std::uint32_t mRetryFlagCount = 0;
  std::optional<std::uint32_t> mMaxRetryFlags;
  std::optional<std::uint32_t> mRetryDelay;  // milliseconds
  std::uint32_t mRetries = 5;
  std::uint32_t mRetriesLeft = 5;
  EndDevice* mpDevice;  // not owned
  ProgressFunction mProgressCB = nullptr;
  void* mProgressContext = nullptr;

 protected:
  bool mDone = false;
  TaskResult mResult = TaskResult::NOT_DONE;
  std::shared_ptr<Timer> mTimer;
};

// Starts the task when made (logged at TRACE), ends it when destroyed
// (logged at TRACE with the result); nothing escapes the destructor.
class TaskScope {
 public:
  explicit TaskScope(DeviceTask* task);
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

 private:
  DeviceTask* mpTask;
};

// What a host's poll result (Tessarine::LinkResult) means for the task
// polling it: empty while the task goes on; otherwise the result that ends
// it. Values outside the vocabulary let the task go on.
inline std::optional<TaskResult> pollEndResult(std::uint32_t pollResult) {
  using Tessarine::LinkResult;
  switch (static_cast<LinkResult>(pollResult)) {
    case LinkResult::FAILURE:
    case LinkResult::POLL_FAILURE:
      return TaskResult::ERROR;
    case LinkResult::NOT_SUPPORTED:
      return TaskResult::NOT_SUPPORTED;
    case LinkResult::CLOSED:
      return TaskResult::PORT_ERROR;
    case LinkResult::OK:
      break;
  }
  return std::nullopt;
}

}  // namespace Task
