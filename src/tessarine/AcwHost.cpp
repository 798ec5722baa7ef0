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
  AcwPacket end = last;
  end.bytes[3] = 0;
  end.bytes[4] = end.bytes[0];
  routePacket(end);
}

}  // namespace Tessarine
