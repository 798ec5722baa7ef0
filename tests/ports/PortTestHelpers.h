// Helpers of the port tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback/RecordingLayer.h"
#include "tessarine/IPort.h"

namespace PortsTest {

// How long a wait for an event may take before the test counts as hung: a
// generous limit, never a condition of passing.
constexpr std::chrono::seconds kHangLimit{60};

// Polls the port until its upper recording layer has received count
// bytes (or a safety limit passed); returns them. Every poll must succeed
// and every unit handed up is one read of at most 1024 bytes.
inline std::vector<std::uint8_t> pollUntil(Tessarine::IPort& port,
                                           Tessarine::Loopback::RecordingLayer& top,
                                           std::size_t count) {
  std::vector<std::uint8_t> got;
  const auto limit = std::chrono::steady_clock::now() + kHangLimit;
  while (got.size() < count && std::chrono::steady_clock::now() < limit) {
    EXPECT_TRUE(port.poll());
    for (const auto& unit : top.received()) {
      EXPECT_LE(unit.size(), 1024u);
      got.insert(got.end(), unit.begin(), unit.end());
    }
    top.clear();
    if (got.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

}  // namespace PortsTest
