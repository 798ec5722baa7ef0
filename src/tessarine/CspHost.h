// Tessarine::CspHost: the host of the CSP dive computers. It has no thread:
// the CSP task that waits for a reply polls it on its own thread, which
// reads the serial port, takes the replies that the CSP layer on top of
// the stack has completed and hands each to the handler registered for
// its message id (see PolledHost for the locks and the ownership).
#pragma once

#include "tessarine/CspPacket.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/PolledHost.h"

namespace Tessarine {

class CspHost : public PolledHost<CspHost, CspProtocol, CspPacket> {
 public:
  static constexpr const char* kHostName = "CspHost";
  using CspPacketHandler = PacketHandler;

  CspHost();
  ~CspHost() override;

  // Nothing follows the replies of a poll.
  void afterReplies(CspPacket& last);
};

}  // namespace Tessarine
