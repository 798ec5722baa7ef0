// Shared part of the CSP and ACW reply fuzz targets. An input is
//   byte 0   the size of the pieces the device bytes are handed over in:
//            the layer gets them in receive calls of that size, and the
//            device answers each request of a task with the next piece
//            (0: everything at once, to the first request)
//   byte 1   which task runs against those answers
//   rest     the bytes the device sends
// Every piece is a buffer of exactly its size, so the sanitizer sees any
// read beyond it. The task runs with every wait expired at once, so it
// must end (with some result) when the bytes run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "serial-emulation/QuickTask.h"
#include "serial-emulation/ScriptedPort.h"
#include "tasks/DeviceTask.h"

namespace SerialFuzz {

using Bytes = std::vector<std::uint8_t>;

inline void check(bool condition) {
  if (!condition) std::abort();
}

inline void quiet() {
  static const bool done = [] {
    Holvine::setDebugLevel(5);
    return true;
  }();
  (void)done;
}

struct Input {
  std::size_t piece = 0;
  std::uint8_t task = 0;
  Bytes device;

  static Input of(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size > 0) input.piece = data[0];
    if (size > 1) input.task = data[1];
    if (size > 2) input.device.assign(data + 2, data + size);
    return input;
  }
};

// The device's answers: the next piece of the input on each write.
inline SerialEmu::ScriptedPort::Script answersFrom(const Input& input) {
  auto at = std::make_shared<std::size_t>(0);
  return [at, device = input.device, piece = input.piece](const Bytes&) {
    const std::size_t left = device.size() - *at;
    const std::size_t n = piece == 0 ? left : (piece < left ? piece : left);
    Bytes out(device.begin() + static_cast<std::ptrdiff_t>(*at),
              device.begin() + static_cast<std::ptrdiff_t>(*at + n));
    *at += n;
    return out;
  };
}

// Runs the task and checks that it ended.
inline void runToEnd(Task::DeviceTask& task) {
  const Task::TaskResult result = task.runTask();
  check(task.isDone());
  check(result != Task::TaskResult::NOT_DONE);
}

// Reads what a read task holds into a buffer of exactly size bytes; the
// count it gives must fit.
template <typename Read>
void readBack(const Read& task, std::uint32_t size) {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size == 0 ? 1 : size]);
  check(task.getData(buffer.get(), size) <= size);
}

// Runs a task of type T (every wait expired) made from the arguments.
template <typename T, typename... Args>
void runTask(Args&&... args) {
  SerialEmu::QuickTask<T> task(std::forward<Args>(args)...);
  runToEnd(task);
}

// The same for a read task, whose data are then read back into a buffer
// of exactly size bytes.
template <typename T, typename... Args>
void runRead(std::uint32_t size, Args&&... args) {
  SerialEmu::QuickTask<T> task(std::forward<Args>(args)...);
  runToEnd(task);
  readBack(task, size);
}

}  // namespace SerialFuzz
