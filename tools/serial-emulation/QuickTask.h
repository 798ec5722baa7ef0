// SerialEmu::QuickTask<T>: a task of type T whose every wait counts as
// expired at once, for in-process tests and fuzz targets: against a port
// that answers each write at once, a task runs its whole exchange (retries
// and time-outs included) without waiting on the clock. Everything else
// is the task's own behaviour.
#pragma once

#include <memory>
#include <utility>

#include "tessarine/Timer.h"

namespace SerialEmu {

// A timer that reports a long wait whenever it is asked.
class ExpiredTimer : public Timer {
 public:
  double elapsed() const override { return 1000.0; }
};

template <typename T>
class QuickTask : public T {
 public:
  template <typename... Args>
  explicit QuickTask(Args&&... args) : T(std::forward<Args>(args)...) {
    this->mTimer = std::make_shared<ExpiredTimer>();
  }
};

}  // namespace SerialEmu
