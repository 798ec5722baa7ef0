// ProgressReporter: the progress of a device's operations in one scale,
// percent from 0 to 100, as the caller's progress function (set through
// EndDevice::setProgressCB) hears it. An operation is cut into stages
// (reading, storing, or weighted phases); each stage fills its own part
// of the scale.
//
// Who says what: the device base opens an Operation around every long
// operation. The outermost one says 0 when it begins and, when it ends,
// 100 for an operation that succeeded or -1 (kFailed) for one that failed
// or threw; operations it calls in its turn report only their steps. So a
// host hears 0 ... 100 or 0 ... -1 for each operation, never 100 for one
// whose last step failed, and every operation starts afresh.
//
// Threads: one operation at a time, on the thread that runs it (the
// device's operation lock is held); the value may be read by any thread.
// The sink is called on the operation's thread and must not block long.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "device/TaskResult.h"

class ProgressReporter {
 public:
  static constexpr int kDone = 100;
  // What a failed operation ends with.
  static constexpr int kFailed = -1;

  // The scope of one operation (see above). end() says how it went; a
  // scope left without end() (an exception) counts as failed.
  class Operation {
   public:
    explicit Operation(ProgressReporter& reporter);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    void end(bool succeeded);

   private:
    ProgressReporter& mReporter;
    bool mOutermost;
    bool mEnded = false;
  };

  // Where the values go; null for nowhere. The context is the caller's.
  void setSink(Task::ProgressFunction function, void* context);

  // Begins an operation: the value is 0 (reported), and the steps that
  // follow fill the whole scale until a stage says otherwise.
  void start();
  // The steps that follow fill from..to of the scale (clamped to 0..100).
  void stage(int from, int to);
  // Weighted stages: the part of the scale the current stage covers is
  // cut into stages of the given weights, summing to total (0: the
  // whole part stays one stage). nextStage fills the stage under way and
  // makes the next one, of the weight, current; a weight past the total
  // is cut to what is left.
  void weighStages(std::uint32_t total);
  void nextStage(std::uint32_t weight);
  // The fraction (0..1) of the current stage. The value never goes back
  // and a step never reaches 100 (99 at most); a value is reported only when its
  // whole percent changes. NaN and values outside 0..1 are clamped (NaN
  // is ignored).
  void step(float fraction);
  // done of total parts of the current stage (nothing for a total of 0).
  void step(std::size_t done, std::size_t total);
  // The operation is done: 100, reported.
  void finish();
  // The operation failed: -1, reported.
  void fail();

  // The last value in percent (0 before any operation, -1 after a failed
  // one).
  int value() const { return mValue.load(); }

  // A progress function for tasks (context: the reporter) that turns a
  // task's fraction into a step of the current stage.
  static void taskProgress(void* context, Task::DeviceTask* task, float fraction);

 private:
  void report(int value);

  Task::ProgressFunction mSink = nullptr;
  void* mSinkContext = nullptr;
  int mFrom = 0;
  int mTo = kDone;
  // The part of the scale that weighted stages cut, and where they are.
  double mWeighedFrom = 0;
  double mWeighedTo = kDone;
  std::uint32_t mTotalWeight = 0;
  std::uint32_t mDoneWeight = 0;
  std::uint32_t mStageWeight = 0;
  int mDepth = 0;
  std::atomic<int> mValue{0};
};
