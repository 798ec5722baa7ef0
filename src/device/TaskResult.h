// Task::TaskResult, the result code of a device task, and the progress
// function through which tasks report a fraction between 0 and 1. They
// sit with the device base, which maps task results to device results
// once (EndDevice::taskResultToDeviceResult); the task engine above builds
// on them.
//
// One name, one number: a task result carries the number of the
// DeviceResult of the same name, and PORT_DISCONNECTED the number of
// DEVICE_LOST, the device result it becomes. -2 (ERROR_INVALID_LOGIN) and
// -7 (NOT_VALID_DATA) are device results only. The numbers stay inside
// the library: hosts see bools, operation codes and status codes.
#pragma once

#include <cstdint>

namespace Task {

class DeviceTask;

enum class TaskResult : std::int32_t {
  OK = 0,
  NOT_SUPPORTED = -1,
  ERROR_TIMEOUT = -3,
  ERROR = -4,
  PORT_DISCONNECTED = -5,
  NOT_IMPLEMENTED = -6,
  NOT_DONE = -8,
  PROTOCOL_ERROR = -9,
  PORT_ERROR = -10,
};

// Called on the task's thread with the context given at installation.
using ProgressFunction = void (*)(void* context, DeviceTask* task, float progress);

}  // namespace Task
