// A port for NSP host tests that takes whatever bytes a test hands it and
// gives them to the reader; writes are swallowed. Tests derive from it to
// count waits or to offer data events.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tessarine/IPort.h"

namespace NspTest {

class FedPort : public Tessarine::PortBase {
 public:
  FedPort() : PortBase(Tessarine::PORT_TYPE_UNKNOWN) {}
  bool configure() override { return true; }
  bool write(const std::uint8_t*, std::uint32_t length, std::uint32_t* written) override {
    if (written) *written = length;
    return true;
  }
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(mIn.size()));
    std::copy(mIn.begin(), mIn.begin() + n, buffer);
    mIn.erase(mIn.begin(), mIn.begin() + n);
    if (received) *received = n;
    return true;
  }
  // Called from the test's thread; the host's poll thread reads.
  virtual void arrive(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mMutex);
    mIn.insert(mIn.end(), bytes.begin(), bytes.end());
  }

 private:
  std::mutex mMutex;
  std::vector<std::uint8_t> mIn;
};

}  // namespace NspTest
