// Task::NspTask: the base of every task that talks NSP to a device through
// its NspHost. It registers the task with the host as the handler of one
// message id (from startTask to endTask), sends requests through the
// host's NSP layer, waits in the host's poll on the caller's thread and
// checks every reply the host hands it: the packet number must be the one
// it expects, the device's error flags end the task, its retry flag
// postpones it, and the rest goes to the task's own reply check.
// Task::NspCommandTask adds the simplest exchange: one request with a
// sub-id that the device acknowledges.
//
// The single exchange (runTask): the first request goes out numbered;
// every expired wait sends it again with the same number until the retry
// budget (5) is spent, so a silent device gets four requests and the task
// ends with ERROR_TIMEOUT. A reply with the retry flag makes the next
// expiry send a fresh, renumbered request with the full budget, at most
// "NSPTasks.maxRetryFlags" times.
//
// Two tasks with the same message id must not run on one device at once:
// the host keeps one reply handler per id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tasks/DeviceTask.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspPacket.h"

namespace Task {

class NspTask : public DeviceTask {
 public:
  static constexpr std::uint32_t kDefaultTimeout = 5000;  // milliseconds
  static constexpr std::uint32_t kDefaultMaxRetryFlags = 10;

  NspTask(NspMsgId msgId, EndDevice* device);
  ~NspTask() override;

  // Takes the device's NSP host (AssertException without one) and
  // registers the task's handler.
  void startTask() override;
  // Removes the handler.
  void endTask() override;
  TaskResult runTask() override;
  const char* getName() const override;

  // Fills the request before it goes out numbered (nothing here).
  virtual void preparePacket(NspPacket& packet);
  // The task's own reply check, called with the host lock held: true when
  // the reply was dealt with (the task may have ended), false to leave
  // the expected packet number where it was.
  virtual bool processResponsePacket(NspPacket& packet) = 0;
  // The checks every reply goes through first.
  virtual bool processPacket(NspPacket& packet);

  // Waits once (mTimeout milliseconds); false when the wait ended the task
  // (PORT_ERROR when the port is gone).
  bool poll();
  // Sends a request; false when sending ended the task.
  bool transmitPacket(NspPacket& packet, bool numbered);
  // Resets the receive side of the host's NSP layer.
  void resetReceive();

  static bool processPacketCB(void* context, NspPacket& packet,
                              const std::shared_ptr<Tessarine::NspHost>& host);

  // The default time-out (milliseconds) of the device's NSP host's task
  // settings, else fallback (also without a device or an NSP host).
  std::uint32_t defaultTimeout(std::uint32_t fallback = kDefaultTimeout) const;
  // How many retry-flag replies a task takes before it gives up, when the
  // caller set no maximum of its own: the host's figure, else
  // kDefaultMaxRetryFlags.
  std::uint32_t maxRetryFlags() const;

  NspMsgId getMsgId() const { return mMsgId; }

 protected:
  // The task settings of the NSP host: the one taken at startTask, else
  // the device's; none without either.
  Tessarine::NspTaskSettings hostTaskSettings() const;

  // True when the reply carries at least size data bytes; otherwise logs
  // it, ends the task with PROTOCOL_ERROR and answers false.
  bool requireData(const NspPacket& packet, std::uint32_t size);

  NspMsgId mMsgId;
  std::shared_ptr<Tessarine::NspHost> mpHost;
  std::optional<std::uint16_t> mExpectedPacket;
};

class NspCommandTask : public NspTask {
 public:
  NspCommandTask(NspMsgId msgId, NspMsgSubId subId, EndDevice* device);
  ~NspCommandTask() override;

  const char* getName() const override;
  // Sets the sub-id and NSP_FLAG_REQUIRE_ACK.
  void preparePacket(NspPacket& packet) override;
  // Ends the task OK on an acknowledgement; consumes every reply.
  bool processResponsePacket(NspPacket& packet) override;

  // The reply's sub-id is the request's and it carries NSP_FLAG_ACK.
  bool isAcknowledgement(const NspPacket& packet) const;

  NspMsgSubId getSubId() const { return mSubId; }

 protected:
  NspMsgSubId mSubId;
};

}  // namespace Task
