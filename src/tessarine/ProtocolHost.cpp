// The protocol host base: the attached port and the activity time-out.
#include "tessarine/ProtocolHost.h"

namespace Tessarine {

ProtocolHost::ProtocolHost() = default;

ProtocolHost::~ProtocolHost() = default;

void ProtocolHost::initForPort(const std::shared_ptr<IPort>& port) {
  std::lock_guard<std::mutex> lock(mPortMutex);
  mpPort = port;
}

void ProtocolHost::interrupt() {}

void ProtocolHost::releasePort() {
  std::shared_ptr<IPort> released;
  {
    std::lock_guard<std::mutex> lock(mPortMutex);
    released.swap(mpPort);
  }
  // The port may go here, outside the lock.
}

std::shared_ptr<IPort> ProtocolHost::getPort() const {
  std::lock_guard<std::mutex> lock(mPortMutex);
  return mpPort;
}

bool ProtocolHost::isActivityTimeouted() const {
  return mActivityTimer.elapsed() * 1000.0 >= static_cast<double>(getActivityTimeout());
}

}  // namespace Tessarine
