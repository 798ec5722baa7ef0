// Task::HostedTask: the common part of the tasks that talk to a device
// through a polled host (the CSP and ACW tasks). From startTask to endTask
// the task is the host's handler of its message id; it sends its requests
// through the protocol on top of the host's stack and polls the host on
// the caller's thread, which hands it the replies of its id.
//
// The exchange loop (runTransfer): poll; whenever the wait has expired, or
// a reply moved the exchange on (mReplySeen), take one from the remaining
// retries and send the next request. With the budget of 5 a silent device
// gets four requests before the task ends with ERROR_TIMEOUT; a reply
// that moves the exchange on may refill the budget (refillRetries).
//
// Two tasks with the same message id must not run on one host at once:
// the host keeps one handler per id.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "tasks/DeviceTask.h"
#include "tessarine/PolledHost.h"
#include "tessarine/ProtocolBase.h"

namespace Task {

template <typename Host, typename Packet, typename Protocol>
class HostedTask : public DeviceTask {
 public:
  using HostType = Host;
  using PacketType = Packet;

  HostedTask(std::uint32_t msgId, EndDevice* device) : DeviceTask(device), mMsgId(msgId) {}
  ~HostedTask() override = default;

  // Takes the device's host (AssertException for "mpHost" when it is not
  // of the host type) and registers the task as the handler of its id.
  void startTask() override {
    DeviceTask::startTask();
    mpHost = std::dynamic_pointer_cast<Host>(mpDevice->getProtocolHost());
    HOLVINE_ASSERT(mpHost);
    mpHost->addHandler(mMsgId, &HostedTask::processPacketCB, this);
  }

  // Removes the handler of the id.
  void endTask() override {
    if (mpHost) mpHost->removeHandler(mMsgId);
    DeviceTask::endTask();
  }

  // Fills the request before it is sent (nothing here).
  virtual void preparePacket(Packet&) {}
  // The task's own reply check, run with the host's lock held; true when
  // the reply was accepted. A reply it does not accept is dropped and the
  // task keeps waiting.
  virtual bool processResponsePacket(Packet& packet) = 0;
  // Replies that come after the task has ended are dropped.
  virtual bool processPacket(Packet& packet) {
    if (mDone) return false;
    return processResponsePacket(packet);
  }

  // The handler registered with the host; context is the task.
  static bool processPacketCB(void* context, Packet& packet, const std::shared_ptr<Host>&) {
    return static_cast<HostedTask*>(context)->processPacket(packet);
  }

  // Polls the host once; false when the poll ended the task.
  bool poll() {
    const auto end = pollEndResult(mpHost->poll(mTimeout));
    if (end) setTaskDone(*end);
    return !end;
  }

  // Sends a request; false when sending ended the task (PORT_DISCONNECTED
  // without the host's protocol, PROTOCOL_ERROR when the send failed).
  bool transmitPacket(Packet& packet) {
    const std::shared_ptr<Protocol> protocol = mpHost->getProtocol();
    if (!protocol) {
      setTaskDone(TaskResult::PORT_DISCONNECTED);
      return false;
    }
    if (protocol->transmitPacket(&packet) != Tessarine::kProtocolSuccess) {
      setTaskDone(TaskResult::PROTOCOL_ERROR);
      return false;
    }
    return true;
  }

  std::uint32_t getMsgId() const { return mMsgId; }

 protected:
  // The exchange loop (see above); sendNext builds and sends the next
  // request and answers false when that ended the task. Runs inside the
  // caller's task scope.
  template <typename SendNext>
  void runTransfer(SendNext sendNext) {
    mReplySeen = false;
    while (!mDone) {
      if (!poll() || mDone) break;
      if (!mReplySeen && !timeoutExpired()) continue;
      if (mLogWaits && !mReplySeen && mTimeout != 0)
        HLOG_TRACE("%s: runTask timeouted, elapsed %d / %d milliseconds", getName(),
                   getTimeoutTimer(), static_cast<int>(mTimeout));
      if (mRetriesLeft == 0 || --mRetriesLeft == 0) {
        setTaskDone(TaskResult::ERROR_TIMEOUT);
        break;
      }
      if (!sendNext()) break;
      resetTimeout();
      mReplySeen = false;
    }
  }

  // The single exchange: the request is the cleared record with the id in
  // byte 0, filled by preparePacket, and is sent again after each wait.
  void runExchange(std::uint32_t wait) {
    runTransfer([this, wait] {
      Packet request = Packet::request(mMsgId);
      mTimeout = wait;
      preparePacket(request);
      return transmitPacket(request);
    });
  }

  // A reply moved the exchange on: the next request goes out at once, the
  // wait restarts and the retry budget is full again.
  void replyAccepted() {
    mReplySeen = true;
    resetTimeout();
    mRetriesLeft = mRetries;
  }

  std::uint32_t mMsgId;
  std::shared_ptr<Host> mpHost;
  bool mReplySeen = false;
  // Log a wait that expired after a request (the transfers do).
  bool mLogWaits = false;
};

}  // namespace Task
