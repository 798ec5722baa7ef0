// The ACW host: the polled host over the ACW layer, with the empty packet
// after each poll's replies.
#include "tessarine/AcwHost.h"

namespace Tessarine {

AcwHost::AcwHost() = default;

AcwHost::~AcwHost() {
  try {
    releasePort();
  } catch (...) {
  }
}

void AcwHost::afterReplies(AcwPacket& last) {
  AcwPacket newest = last;
  const std::shared_ptr<IPort> port = getPort();
  const std::shared_ptr<AcwProtocol> protocol = getProtocol();
  if (port && protocol) {
    using Clock = std::chrono::steady_clock;
    auto silentSince = Clock::now();
    while (newest.count() == kFullFrame) {
      const auto silent = Clock::now() - silentSince;
      if (silent >= mFollowUpWait) break;
      // Wakes as soon as the port has bytes.
      port->waitForData(std::chrono::duration_cast<std::chrono::microseconds>(mFollowUpWait - silent));
      if (!port->poll()) break;
      AcwPacket packet;
      while (protocol->getReceivedPacket(packet)) {
        routePacket(packet);
        newest = packet;
        silentSince = Clock::now();
      }
    }
  }
  AcwPacket end = newest;
  end.bytes[3] = 0;
  end.bytes[4] = end.bytes[0];
  routePacket(end);
}

}  // namespace Tessarine
