// The task base: start and end, the done state, progress and the wait.
#include "tasks/DeviceTask.h"

#include "core/Exceptions.h"
#include "core/Log.h"

namespace Task {

DeviceTask::DeviceTask(EndDevice* device) : mpDevice(device), mTimer(std::make_shared<Timer>()) {}

DeviceTask::~DeviceTask() = default;

void DeviceTask::startTask() {
  // The check comes before any field changes, so a failed start leaves the done flag and result as
  // they were. Only those two are reset below; the timer and the retries left keep their values.
  HOLVINE_ASSERT(mpDevice);
  mDone = false;
  mResult = TaskResult::NOT_DONE;
  if (mProgressCB) mProgressCB(mProgressContext, this, 0.0f);
}

void DeviceTask::endTask() {
  // This also covers NOT_DONE, the result left when an exception ends the run before setTaskDone
  // is called.
  if (mResult != TaskResult::OK)
    HLOG_DEBUG("Task '%s' failed with code: %d (%s)", getName(), static_cast<int>(mResult),
               taskResultStr(mResult));
}

TaskResult DeviceTask::runTask() { return TaskResult::NOT_IMPLEMENTED; }

const char* DeviceTask::getName() const { return "DeviceTask"; }

void DeviceTask::setTaskDone(TaskResult result) {
  mDone = true;
  mResult = result;
  // The state is stored first, so a progress function that asks the task for its result already
  // sees OK.
  if (result == TaskResult::OK && mProgressCB) mProgressCB(mProgressContext, this, 1.0f);
}

void DeviceTask::updateProgress(float progress) {
  if (mProgressCB) mProgressCB(mProgressContext, this, progress);
}

void DeviceTask::resetTimeout() { mTimer->restart(); }

// Dividing by 1000.0 keeps fractions of a second: 1500 milliseconds become 1.5, where an integer
// division would give 1.
bool DeviceTask::timeoutExpired() const { return mTimer->elapsed() >= mTimeout / 1000.0; }

std::int32_t DeviceTask::getTimeoutTimer() const {
  return static_cast<std::int32_t>(mTimer->elapsed() * 1000.0);
}

const char* DeviceTask::taskResultStr(TaskResult result) {
  switch (result) {
    case TaskResult::OK:
      return "TASK_RESULT_OK";
    case TaskResult::ERROR:
      return "TASK_RESULT_ERROR";
    case TaskResult::ERROR_TIMEOUT:
      return "TASK_RESULT_ERROR_TIMEOUT";
    case TaskResult::PORT_DISCONNECTED:
      return "TASK_RESULT_PORT_DISCONNECTED";
    case TaskResult::PROTOCOL_ERROR:
      return "TASK_RESULT_PROTOCOL_ERROR";
    case TaskResult::NOT_DONE:
      return "TASK_RESULT_NOT_DONE";
    case TaskResult::NOT_SUPPORTED:
      return "TASK_RESULT_NOT_SUPPORTED";
    case TaskResult::PORT_ERROR:
      return "TASK_RESULT_PORT_ERROR";
    case TaskResult::NOT_IMPLEMENTED:
      return "TASK_RESULT_NOT_IMPLEMENTED";
  }
  return "UNKNOWN";
}

TaskScope::TaskScope(DeviceTask* task) : mpTask(task) {
  HLOG_TRACE("Task '%s' starting", task->getName());
  // If startTask throws, the scope was never fully built, so its destructor and endTask do not
  // run.
  task->startTask();
}

TaskScope::~TaskScope() {
  // An exception leaving a destructor would terminate the program, so both the log call and
  // endTask stay inside the try. The task must outlive the scope.
  try {
    HLOG_TRACE("Task '%s' returning with status %d (%s)", mpTask->getName(),
               static_cast<int>(mpTask->getResult()),
               DeviceTask::taskResultStr(mpTask->getResult()));
    mpTask->endTask();
  } catch (...) {
  }
}

}  // namespace Task
