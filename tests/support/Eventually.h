// Waiting in a test for what another thread brings about: the condition
// is checked every millisecond; the limit is only a safety net, never a
// measurement.
#pragma once

#include <chrono>
#include <thread>

namespace TestSupport {

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace TestSupport
