// Task lists: order, stopping at the first failure, ownership, combined
// progress, and the dry run that records what the tasks send.
#include "tasks/TaskList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EmulatedConnection.h"
#include "NspWire.h"
#include "core/Exceptions.h"
#include "tasks/NspDeviceCommands.h"
#include "tessarine/TestHelpers.h"

namespace {

using Task::DeviceTask;
using Task::TaskResult;

// Shared record of what the tasks did. The tasks keep a reference to it and write to it even in
// their destructors, so it has to be declared before the list that owns them.
struct Trace {
  std::vector<int> started;
  std::vector<int> destroyed;
  std::vector<float> progress;
  static void record(void* context, DeviceTask*, float value) {
    // The context comes back as an untyped pointer, so whoever installs this callback must pass a
    // Trace as the context.
    static_cast<Trace*>(context)->progress.push_back(value);
  }
};

// Reports halfway, then ends with its result.
class StepTask : public DeviceTask {
 public:
  // The device is null here; the list hands its own device to the task when it runs.
  StepTask(Trace& trace, int index, TaskResult result = TaskResult::OK)
      : DeviceTask(nullptr), mTrace(trace), mIndex(index), mOutcome(result) {}
  ~StepTask() override { mTrace.destroyed.push_back(mIndex); }
  TaskResult runTask() override {
    Task::TaskScope scope(this);
    mTrace.started.push_back(mIndex);
    updateProgress(0.5f);
    setTaskDone(mOutcome);
    return mResult;
  }

 private:
  Trace& mTrace;
  int mIndex;
  TaskResult mOutcome;
};

TEST(TaskList, EachTaskFillsAnEqualShareOfTheProgress) {
  NspEmu::BareNspDevice device{nullptr};
  Trace trace;
  Task::TaskList list(&device);
  for (int i = 0; i < 4; ++i) list.addTask(new StepTask(trace, i));
  list.mProgressCB = &Trace::record;
  list.mProgressContext = &trace;
  EXPECT_EQ(list.runTasks(), TaskResult::OK);
  // Per task: its start (0), halfway, its end (1).
  const std::vector<float> expected = {0.0f, 0.125f, 0.25f, 0.25f, 0.375f, 0.5f,
                                       0.5f, 0.625f, 0.75f, 0.75f, 0.875f, 1.0f};
  ASSERT_EQ(trace.progress.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(trace.progress[i], expected[i]) << i;
  EXPECT_EQ(list.mpCurrentTask, nullptr);
  // After a full run the index is one past the last task, and no task is current.
  EXPECT_EQ(list.mCurrentIndex, 4);
}

TEST(TaskList, StopsAtTheFirstFailureAndStillOwnsEveryTask) {
  NspEmu::BareNspDevice device{nullptr};
  Trace trace;
  {
    // The inner block ends the list's life before the trace is checked for destroyed tasks.
    Task::TaskList list(&device);
    for (int i = 0; i < 5; ++i)
      list.addTask(new StepTask(trace, i, i == 2 ? TaskResult::ERROR_TIMEOUT : TaskResult::OK));
    EXPECT_EQ(list.runTasks(), TaskResult::ERROR_TIMEOUT);
    EXPECT_EQ(trace.started, (std::vector<int>{0, 1, 2}));
    // After a failure the index and the current task stay on the one that failed, so a caller can
    // ask it for details.
    EXPECT_EQ(list.mCurrentIndex, 2);
    ASSERT_NE(list.mpCurrentTask, nullptr);
    EXPECT_EQ(list.mpCurrentTask->getResult(), TaskResult::ERROR_TIMEOUT);
    EXPECT_TRUE(trace.destroyed.empty());
  }
  // Tasks 3 and 4 never started but are destroyed as well: ownership passes with addTask, not with
  // the run.
  EXPECT_EQ(trace.destroyed.size(), 5u);
}

TEST(TaskList, RunsEveryTaskAgainstItsOwnDeviceAndProgress) {
  NspEmu::BareNspDevice device{nullptr};
  Trace trace, own;
  Task::TaskList list(&device);
  auto* task = new StepTask(trace, 0);
  // The task's own callback and context are set only to show that the list replaces them, so
  // nothing arrives in own.
  task->mProgressCB = &Trace::record;
  task->mProgressContext = &own;
  list.addTask(task);
  EXPECT_EQ(list.runTasks(), TaskResult::OK);
  EXPECT_EQ(task->mpDevice, &device);
  EXPECT_TRUE(own.progress.empty());
  EXPECT_EQ(task->mProgressContext, &list);

  Task::TaskList empty(&device);
  EXPECT_EQ(empty.runTasks(), TaskResult::OK);
  Task::TaskList withoutDevice(nullptr);
  EXPECT_THROW(withoutDevice.runTasks(), AssertException);
}

TessarineTest::Bytes requestHeader(std::uint8_t id, std::uint8_t subId, std::uint16_t number) {
  NspEmu::WireMessage m;
  m.id = id;
  m.subId = subId;
  m.flags = 0x05;
  m.connectionId = 9;
  m.packetNumber = number;
  return m.bytes();
}

// The buffer is handed over to the caller and must be freed with delete[]. Copying it into a
// vector first lets the tests compare it without caring about that.
std::vector<std::uint8_t> dryRun(Task::TaskList& list) {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  EXPECT_TRUE(list.serializeTasks(&data, &size));
  std::vector<std::uint8_t> bytes(data, data + size);
  delete[] data;
  return bytes;
}

TEST(TaskList, DryRunRecordsTheFramedRequestsOfCommandTasks) {
  NspEmu::BareNspDevice device{nullptr};
  Task::TaskList list(&device);
  auto* reset = new Task::NSP::SystemUpdateMode(nullptr);
  auto* logout = new Task::NSP::Logout(nullptr);
  list.addTask(reset);
  list.addTask(logout);
  const auto bytes = dryRun(list);
  // The packet numbers run on from 0 to 1 across the two tasks, and the framed requests follow
  // each other in list order with nothing between them.
  const auto expected =
      TessarineTest::concat({TessarineTest::usbSubframes(requestHeader(2, 2, 0))[0],
                             TessarineTest::usbSubframes(requestHeader(1, 1, 1))[0]});
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(reset->getResult(), TaskResult::OK);
  EXPECT_EQ(logout->getResult(), TaskResult::OK);
}

TEST(TaskList, DryRunGivesNoReplyData) {
  NspEmu::BareNspDevice device{nullptr};
  Task::TaskList list(&device);
  auto* battery = new Task::NSP::GetBatteryStatus(nullptr);
  list.addTask(battery);
  const auto bytes = dryRun(list);
  EXPECT_EQ(bytes, TessarineTest::usbSubframes(requestHeader(3, 6, 0))[0]);
  // The task needs data from the reply, and a dry run has none to give, so it fails. Its request
  // is still recorded and the serialization itself still reports success.
  EXPECT_EQ(battery->getResult(), TaskResult::PROTOCOL_ERROR);
}

}  // namespace
