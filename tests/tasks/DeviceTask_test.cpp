// The task base: result texts, the start and end of a run, progress, and
// the wait measured from a whole-second start.
#include "tasks/DeviceTask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "EmulatedConnection.h"
#include "TaskTestSupport.h"
#include "core/Exceptions.h"
#include "support/LogCapture.h"
#include "tasks/NspDeviceCommands.h"

namespace {

using namespace TaskTest;
using Task::DeviceTask;
using Task::TaskResult;

TEST(DeviceTask, ResultTexts) {
  const std::pair<int, const char*> texts[] = {
      {0, "TASK_RESULT_OK"},
      {-1, "TASK_RESULT_ERROR"},
      {-2, "TASK_RESULT_ERROR_TIMEOUT"},
      {-3, "TASK_RESULT_PORT_DISCONNECTED"},
      {-4, "TASK_RESULT_PROTOCOL_ERROR"},
      {-5, "TASK_RESULT_NOT_DONE"},
      {-6, "TASK_RESULT_NOT_SUPPORTED"},
      {-7, "TASK_RESULT_PORT_ERROR"},
      {-8, "TASK_RESULT_NOT_IMPLEMENTED"},
      {1, "UNKNOWN"},
      {-9, "UNKNOWN"},
  };
  for (const auto& [value, text] : texts)
    EXPECT_STREQ(DeviceTask::taskResultStr(static_cast<TaskResult>(value)), text) << value;
}

struct ProgressLog {
  std::vector<float> values;
  static void record(void* context, DeviceTask*, float progress) {
    static_cast<ProgressLog*>(context)->values.push_back(progress);
  }
};

TEST(DeviceTask, UnimplementedTaskDoesNotStart) {
  NspEmu::BareNspDevice device{nullptr};
  DeviceTask task(&device);
  ProgressLog progress;
  task.mProgressCB = &ProgressLog::record;
  task.mProgressContext = &progress;
  EXPECT_EQ(task.runTask(), TaskResult::NOT_IMPLEMENTED);
  EXPECT_TRUE(progress.values.empty());
  EXPECT_FALSE(task.isDone());
  EXPECT_EQ(task.getResult(), TaskResult::NOT_DONE);
  EXPECT_STREQ(task.getName(), "DeviceTask");
}

TEST(DeviceTask, SucceedingExchangeReportsStartAndEndFailingOnlyStart) {
  NspEmu::EmulatedConnection connection;
  ProgressLog ok;
  Task::NSP::SystemReset reset(connection.device());
  reset.mProgressCB = &ProgressLog::record;
  reset.mProgressContext = &ok;
  ASSERT_EQ(reset.runTask(), TaskResult::OK);
  EXPECT_EQ(ok.values, (std::vector<float>{0.0f, 1.0f}));

  NspEmu::Behaviour failing;
  failing.errorReplies[{2, 0}] = 0x01;
  connection.emulator().setBehaviour(failing);
  ProgressLog failed;
  Task::NSP::SystemReset again(connection.device());
  again.mProgressCB = &ProgressLog::record;
  again.mProgressContext = &failed;
  EXPECT_EQ(again.runTask(), TaskResult::ERROR);
  EXPECT_EQ(failed.values, (std::vector<float>{0.0f}));
}

TEST(DeviceTask, StartWithoutDeviceIsAnAssertion) {
  DeviceTask task(nullptr);
  try {
    task.startTask();
    FAIL() << "no exception";
  } catch (const AssertException& e) {
    EXPECT_NE(std::string(e.what()).find("Assert failed: "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("'mpDevice'"), std::string::npos);
  }
}

TEST(DeviceTask, WaitExpiresAfterItsTimeout) {
  NspEmu::BareNspDevice device{nullptr};
  DeviceTask task(&device);
  EXPECT_TRUE(task.timeoutExpired());  // a time-out of 0 expires at once
  task.mTimeout = 5000;
  const auto now = Timer::Clock::now();
  task.getTimer().setStart(now - std::chrono::milliseconds(4990));
  EXPECT_FALSE(task.timeoutExpired());
  task.getTimer().setStart(now - std::chrono::milliseconds(5000));
  EXPECT_TRUE(task.timeoutExpired());
  EXPECT_GE(task.getTimeoutTimer(), 5000);
  // A restarted wait counts from the start of the current second.
  task.resetTimeout();
  const auto start = task.getTimer().getStart().time_since_epoch();
  EXPECT_EQ(start, std::chrono::duration_cast<Timer::Clock::duration>(
                       std::chrono::floor<std::chrono::seconds>(start)));
  EXPECT_FALSE(task.timeoutExpired());
}

TEST(DeviceTask, ScopeEndsTheTaskWhenTheRunThrows) {
  struct Throwing : DeviceTask {
    using DeviceTask::DeviceTask;
    int ended = 0;
    void endTask() override { ++ended; }
    TaskResult runTask() override {
      Task::TaskScope scope(this);
      throw std::runtime_error("inside");
    }
  };
  NspEmu::BareNspDevice device{nullptr};
  Throwing task(&device);
  EXPECT_THROW(task.runTask(), std::runtime_error);
  EXPECT_EQ(task.ended, 1);
}

TEST(DeviceTask, FailureIsLoggedWhenTheTaskEnds) {
  TestSupport::LogCapture log(LOG_LEVEL_DEBUG);
  NspEmu::BareNspDevice device{nullptr};
  DeviceTask task(&device);
  task.startTask();
  task.setTaskDone(TaskResult::PORT_ERROR);
  task.endTask();
  EXPECT_TRUE(log.contains("Task 'DeviceTask' failed with code: -7 (TASK_RESULT_PORT_ERROR)"));
}

}  // namespace
