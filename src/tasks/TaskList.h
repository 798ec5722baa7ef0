// Task::TaskList: runs a sequence of tasks against one device, in order,
// stopping at the first failure, and turns each task's progress into
// progress over the whole list (every task fills an equal share). A list
// can also be dry-run (serializeTasks): its tasks then run against a
// stand-in NSP device whose port records every byte written and
// acknowledges every request that asks for it, and the recorded bytes are
// handed back. Only lists of tasks that need nothing but acknowledgements
// give a meaningful dry run.
//
// The list owns its tasks. It runs on the caller's thread; the progress
// function is called there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tasks/DeviceTask.h"

class EndDevice;

namespace Task {

class TaskList {
 public:
  explicit TaskList(EndDevice* device);
  ~TaskList();
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // Appends; the list takes ownership.
  void addTask(DeviceTask* task);

  // Runs every task against the list's device with the list's progress
  // function installed (replacing the task's own). Returns the first
  // result other than OK at once, with mpCurrentTask and mCurrentIndex
  // left at the failed task; OK when all succeed (or the list is empty).
  // Throws AssertException without a device.
  TaskResult runTasks();

  static void taskProgressCB(void* context, DeviceTask* task, float progress);
  void updateTaskProgress(DeviceTask* task, float progress);

  // The dry run. The caller receives every byte the tasks wrote (USB
  // framed) in a new array that it frees with delete[]. Returns true.
  bool serializeTasks(std::uint8_t** data, std::uint32_t* size);

  std::size_t size() const { return mTasks.size(); }

  ProgressFunction mProgressCB = nullptr;
  void* mProgressContext = nullptr;
  DeviceTask* mpCurrentTask = nullptr;
  std::int32_t mCurrentIndex = 0;

 private:
  std::vector<std::unique_ptr<DeviceTask>> mTasks;
  bool mRunning = false;
  EndDevice* mpDevice;  // not owned
};

}  // namespace Task
