// Tessarine::AcwHost: the host of the ACW dive computers. Like the CSP
// host it has no thread: the ACW task that waits for a reply polls it on
// its own thread (see PolledHost for the locks and the ownership). After
// every poll that delivered replies it routes one more, empty packet: a
// copy of the last reply with length 0 and the command as its first data
// byte, which the profile reads take as the end of a profile.
//
// A device sends a profile as frames of 32 bytes back to back, ended by a
// shorter one. When a poll's last reply is such a full frame, the poll
// goes on taking replies until a shorter frame has come or no reply has
// completed for the follow-up wait: a line
// or a host thread that is slow for a moment does not cut a profile short,
// and only a profile whose last frame is a full one costs that wait.
#pragma once

#include <chrono>

#include "tessarine/AcwPacket.h"
#include "tessarine/AcwProtocol.h"
#include "tessarine/PolledHost.h"

namespace Tessarine {

class AcwHost : public PolledHost<AcwHost, AcwProtocol, AcwPacket> {
 public:
  static constexpr const char* kHostName = "AcwHost";
  using AcwPacketHandler = PacketHandler;

  // The length of a profile frame that more frames follow.
  static constexpr unsigned int kFullFrame = 32;
  // How long the line may stay silent after a full frame before the
  // replies count as complete: as long as the ACW tasks wait for a reply.
  static constexpr std::chrono::milliseconds kDefaultFollowUpWait{2000};

  AcwHost();
  ~AcwHost() override;

  // Takes the replies that still follow the last one (see above), then
  // routes the empty end packet made from the newest reply. Runs on the
  // polling task's thread; blocks at most the follow-up wait after each
  // reply.
  void afterReplies(AcwPacket& last);

  // Sets the follow-up wait (tests shorten it). Before the host is used.
  void setFollowUpWait(std::chrono::milliseconds wait) { mFollowUpWait = wait; }

 private:
  std::chrono::milliseconds mFollowUpWait = kDefaultFollowUpWait;
};

}  // namespace Tessarine
