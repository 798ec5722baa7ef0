// Tessarine::AcwHost: the host of the ACW dive computers. Like the CSP
// host it has no thread: the ACW task that waits for a reply polls it on
// its own thread (see PolledHost for the locks and the ownership). After
// every poll that delivered replies it routes one more, empty packet: a
// copy of the last reply with length 0 and the command as its first data
// byte, which the profile reads take as the end of a profile.
#pragma once

#include "tessarine/AcwPacket.h"
#include "tessarine/AcwProtocol.h"
#include "tessarine/PolledHost.h"

namespace Tessarine {

class AcwHost : public PolledHost<AcwHost, AcwProtocol, AcwPacket> {
 public:
  static constexpr const char* kHostName = "AcwHost";
  using AcwPacketHandler = PacketHandler;

  AcwHost();
  ~AcwHost() override;

  // Routes the empty end packet made from the last reply of a poll.
  void afterReplies(AcwPacket& last);
};

}  // namespace Tessarine
