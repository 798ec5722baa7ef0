// Task::TaskResult, the result code of a device task, and the progress
// function through which tasks report a fraction between 0 and 1. They
// sit with the device base, which maps task results to device results;
// the task engine above builds on them.
#pragma once

#include <cstdint>

namespace Task {

class DeviceTask;

enum class TaskResult : std::int32_t {
  OK = 0,
  ERROR = -1,
  ERROR_TIMEOUT = -2,
  PORT_DISCONNECTED = -3,
  PROTOCOL_ERROR = -4,
  NOT_DONE = -5,
  NOT_SUPPORTED = -6,
  PORT_ERROR = -7,
  NOT_IMPLEMENTED = -8,
};

// Called on the task's thread with the context given at installation.
using ProgressFunction = void (*)(void* context, DeviceTask* task, float progress);

}  // namespace Task
