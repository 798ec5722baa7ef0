// ProgressReporter: the progress of a device's operations in one scale,
// percent from 0 to 100, as the caller's progress function (set through
// EndDevice::setProgressCB) hears it. An operation is cut into stages
// (reading, storing); each stage fills its own part of the scale, and only
// finish says 100, so a host never hears 100 for an operation whose last
// step failed.
//
// Threads: one operation at a time, on the thread that runs it (the
// device's operation lock is held); the value may be read by any thread.
// The sink is called on the operation's thread and must not block long.
#pragma once

#include <atomic>
#include <cstddef>

#include "device/TaskResult.h"

class ProgressReporter {
 public:
  static constexpr int kDone = 100;

  // Where the values go; null for nowhere. The context is the caller's.
  void setSink(Task::ProgressFunction function, void* context);

  // Begins an operation: the value is 0 (reported), and the steps that
  // follow fill the whole scale until a stage says otherwise.
  void start();
  // The steps that follow fill from..to of the scale (clamped to 0..100).
  void stage(int from, int to);
  // The fraction (0..1) of the current stage. The value never goes back
  // and a step never reaches 100 (99 at most); a value is reported only when its
  // whole percent changes. NaN and values outside 0..1 are clamped (NaN
  // is ignored).
  void step(float fraction);
  // done of total parts of the current stage (nothing for a total of 0).
  void step(std::size_t done, std::size_t total);
  // The operation is done: 100, reported.
  void finish();

  // The last value in percent (0 before any operation).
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
  std::atomic<int> mValue{0};
};
