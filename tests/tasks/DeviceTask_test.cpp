// The task base: result texts, the start and end of a run, progress, and
// the wait measured from a whole-second start, and what a host's poll
// result means for a task.
#include "tasks/DeviceTask.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "TaskTestSupport.h"
#include "core/Exceptions.h"
#include "device/EndDevice.h"
#include "support/LogCapture.h"
#include "tasks/NspDeviceCommands.h"
#include "tessarine/NspHost.h"

namespace {

using namespace TaskTest;
using Task::DeviceTask;
using Task::TaskResult;

TEST(DeviceTask, ResultTexts) {
  const std::pair<int, const char*> texts[] = {
      {0, "TASK_RESULT_OK"},
      {-1, "TASK_RESULT_NOT_SUPPORTED"},
      {-3, "TASK_RESULT_ERROR_TIMEOUT"},
      {-4, "TASK_RESULT_ERROR"},
      {-5, "TASK_RESULT_PORT_DISCONNECTED"},
      {-6, "TASK_RESULT_NOT_IMPLEMENTED"},
      {-8, "TASK_RESULT_NOT_DONE"},
      {-9, "TASK_RESULT_PROTOCOL_ERROR"},
      {-10, "TASK_RESULT_PORT_ERROR"},
      {1, "UNKNOWN"},
      {-2, "UNKNOWN"},
      {-7, "UNKNOWN"},
      {-11, "UNKNOWN"},
  };
  for (const auto& [value, text] : texts)
    EXPECT_STREQ(DeviceTask::taskResultStr(static_cast<TaskResult>(value)), text) << value;
}

// One name, one number: every task result has the number of the device
// result of the same name (PORT_DISCONNECTED that of DEVICE_LOST), so a
// logged number reads the same in both vocabularies.
TEST(DeviceTask, ResultsShareTheNumbersOfTheirDeviceResults) {
  const TaskResult all[] = {TaskResult::OK,
                            TaskResult::ERROR,
                            TaskResult::ERROR_TIMEOUT,
                            TaskResult::PORT_DISCONNECTED,
                            TaskResult::PROTOCOL_ERROR,
                            TaskResult::NOT_DONE,
                            TaskResult::NOT_SUPPORTED,
                            TaskResult::PORT_ERROR,
                            TaskResult::NOT_IMPLEMENTED};
  for (const TaskResult task : all) {
    SCOPED_TRACE(DeviceTask::taskResultStr(task));
    const DeviceResult device = EndDevice::taskResultToDeviceResult(task);
    EXPECT_EQ(static_cast<int>(task), static_cast<int>(device));
    // The names agree too, but for the prefix (and the lost port).
    const std::string taskName = std::string(DeviceTask::taskResultStr(task)).substr(12);
    const std::string deviceName = EndDevice::getResultStr(device).substr(14);
    EXPECT_EQ(taskName == "PORT_DISCONNECTED" ? "DEVICE_LOST" : taskName, deviceName);
  }
}

// The link's results keep their numbers, and each ends a polling task
// with its own result; any other value lets the task go on.
TEST(DeviceTask, PollResultsEndTheTaskByName) {
  using Tessarine::LinkResult;
  struct Row {
    LinkResult link;
    std::uint32_t number;
    std::optional<TaskResult> end;
  };
  const Row rows[] = {
      {LinkResult::OK, 0u, std::nullopt},
      {LinkResult::FAILURE, 0xFFFFFFFFu, TaskResult::ERROR},
      {LinkResult::POLL_FAILURE, 0xFFFFFFFEu, TaskResult::ERROR},
      {LinkResult::CLOSED, 0xFFFFFFFDu, TaskResult::PORT_ERROR},
      {LinkResult::NOT_SUPPORTED, 0xFFFFFFFCu, TaskResult::NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(Tessarine::code(row.link), row.number);
    EXPECT_EQ(Task::pollEndResult(row.number), row.end);
  }
  for (const std::uint32_t other : {1u, 7u, 0xFFFFFFFBu})
    EXPECT_EQ(Task::pollEndResult(other), std::nullopt) << other;
  EXPECT_EQ(Tessarine::kNspPollClosed, Tessarine::code(LinkResult::CLOSED));
  EXPECT_EQ(Tessarine::kProtocolFailure, Tessarine::code(LinkResult::FAILURE));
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
  EXPECT_TRUE(log.contains("Task 'DeviceTask' failed with code: -10 (TASK_RESULT_PORT_ERROR)"));
}

}  // namespace
