// The CSP host: the polled host over the CSP layer.
#include "tessarine/CspHost.h"

namespace Tessarine {

CspHost::CspHost() = default;

CspHost::~CspHost() {
  try {
    releasePort();
  } catch (...) {
  }
}

void CspHost::afterReplies(CspPacket&) {}

}  // namespace Tessarine
