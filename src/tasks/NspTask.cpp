// The NSP task base: registration with the host, sending, waiting, the
// reply checks and the single exchange; the acknowledged command.
#include "tasks/NspTask.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/NspProtocol.h"

namespace Task {

NspTask::NspTask(NspMsgId msgId, EndDevice* device) : DeviceTask(device), mMsgId(msgId) {}

NspTask::~NspTask() = default;

Tessarine::NspTaskSettings NspTask::hostTaskSettings() const {
  std::shared_ptr<Tessarine::NspHost> host = mpHost;
  if (!host && mpDevice)
    host = std::dynamic_pointer_cast<Tessarine::NspHost>(mpDevice->getProtocolHost());
  return host ? host->getTaskSettings() : Tessarine::NspTaskSettings{};
}

std::uint32_t NspTask::defaultTimeout(std::uint32_t fallback) const {
  return hostTaskSettings().defaultTimeout.value_or(fallback);
}

std::uint32_t NspTask::maxRetryFlags() const {
  return hostTaskSettings().maxRetryFlags.value_or(kDefaultMaxRetryFlags);
}

void NspTask::startTask() {
  DeviceTask::startTask();
  mpHost = std::dynamic_pointer_cast<Tessarine::NspHost>(mpDevice->getProtocolHost());
  HOLVINE_ASSERT(mpHost);
  mpHost->addHandler(mMsgId, &NspTask::processPacketCB, this);
}

void NspTask::endTask() {
  if (mpHost) mpHost->removeHandler(mMsgId);
  DeviceTask::endTask();
}

const char* NspTask::getName() const { return "NspTask"; }

void NspTask::preparePacket(NspPacket&) {}

bool NspTask::processPacketCB(void* context, NspPacket& packet,
                              const std::shared_ptr<Tessarine::NspHost>&) {
  return static_cast<NspTask*>(context)->processPacket(packet);
}

bool NspTask::poll() {
  const auto end = pollEndResult(mpHost->poll(mTimeout));
  if (end) setTaskDone(*end);
  return !end;
}

bool NspTask::transmitPacket(NspPacket& packet, bool numbered) {
  const std::shared_ptr<Tessarine::NspProtocol> protocol = mpHost->getProtocol();
  if (!protocol) {
    setTaskDone(TaskResult::PORT_DISCONNECTED);
    return false;
  }
  if (protocol->transmitPacket(&packet, numbered) != Tessarine::kProtocolSuccess) {
    setTaskDone(TaskResult::PROTOCOL_ERROR);
    return false;
  }
  if (!mExpectedPacket) mExpectedPacket = packet.header.packetNumber;
  HLOG_TRACE("NspTask::transmitPacket: Sent packet %u", packet.header.packetNumber);
  return true;
}

void NspTask::resetReceive() {
  const std::shared_ptr<Tessarine::NspProtocol> protocol = mpHost->getProtocol();
  if (protocol) protocol->resetReceive();
}

bool NspTask::requireData(const NspPacket& packet, std::uint32_t size) {
  if (packet.header.dataSize >= size) return true;
  HLOG_ERROR("%s: reply carries %u data bytes where %u are needed, rejected", getName(),
             packet.header.dataSize, size);
  setTaskDone(TaskResult::PROTOCOL_ERROR);
  return false;
}

bool NspTask::processPacket(NspPacket& packet) {
  const NspHeader& header = packet.header;
  if (!mExpectedPacket || header.packetNumber != *mExpectedPacket) {
    HLOG_DEBUG("NspTask::processPacket: Ignore packet %u, expecting %u.", header.packetNumber,
               mExpectedPacket ? *mExpectedPacket : 0u);
    return true;
  }
  HLOG_TRACE("NspTask::processPacket: Received packet %u as expected", header.packetNumber);
  const std::uint16_t expected = *mExpectedPacket;
  mExpectedPacket = static_cast<std::uint16_t>(expected + 1);

  if (header.errorFlags & NSP_ERROR_FLAG_NOT_SUPPORTED) {
    setTaskDone(TaskResult::NOT_SUPPORTED);
    return true;
  }
  if (header.errorFlags & NSP_ERROR_FLAG_FAILED) {
    setTaskDone(TaskResult::ERROR);
    return true;
  }
  if (header.errorFlags & NSP_ERROR_FLAG_RETRY) {
    // Bounded either way: by the caller's maximum, or by the setting, so a
    // device that always asks for a retry cannot hold the task.
    ++mRetryFlagCount;
    const std::uint32_t maximum = mMaxRetryFlags ? *mMaxRetryFlags : maxRetryFlags();
    if (mRetryFlagCount > maximum) {
      HLOG_DEBUG("NspTask::processPacket: Max number of NSP_ERROR_FLAG_RETRY seen, timeouting.");
      setTaskDone(TaskResult::ERROR_TIMEOUT);
      return true;
    }
    if (!mMaxRetryFlags) mRetriesLeft = mRetries;
    if (mRetryDelay) {
      HLOG_DEBUG("NspTask::processPacket: Retry after %u ms.", *mRetryDelay);
      mTimeout = *mRetryDelay;
      resetTimeout();
    } else {
      const std::int64_t left =
          std::max<std::int64_t>(0, static_cast<std::int64_t>(mTimeout) - getTimeoutTimer());
      HLOG_DEBUG("NspTask::processPacket: Retry after %u ms.", static_cast<unsigned>(left));
    }
    return true;
  }
  if (!processResponsePacket(packet)) {
    mExpectedPacket = expected;
    return false;
  }
  return true;
}

TaskResult NspTask::runTask() {
  TaskScope scope(this);
  NspPacket request;
  request.header = NspHeader{};
  while (!mDone) {
    if (!poll() || mDone) break;
    if (!timeoutExpired()) continue;
    bool numbered;
    if (mRetriesLeft == mRetries) {
      mTimeout = defaultTimeout();
      preparePacket(request);
      request.header.id = static_cast<std::uint8_t>(mMsgId & 0xFF);
      numbered = true;
    } else {
      HLOG_DEBUG("NspTask::runTask: timeout of %s, %u retries remaining", getName(), mRetriesLeft);
      numbered = false;
    }
    if (mRetriesLeft == 0 || --mRetriesLeft == 0) {
      setTaskDone(TaskResult::ERROR_TIMEOUT);
      break;
    }
    if (!transmitPacket(request, numbered)) break;
    resetTimeout();
  }
  return mResult;
}

NspCommandTask::NspCommandTask(NspMsgId msgId, NspMsgSubId subId, EndDevice* device)
    : NspTask(msgId, device), mSubId(subId) {}

NspCommandTask::~NspCommandTask() = default;

const char* NspCommandTask::getName() const { return "NspCommandTask"; }

void NspCommandTask::preparePacket(NspPacket& packet) {
  packet.header.subId = static_cast<std::uint8_t>(mSubId & 0xFF);
  packet.header.flags |= NSP_FLAG_REQUIRE_ACK;
}

bool NspCommandTask::isAcknowledgement(const NspPacket& packet) const {
  return packet.header.subId == (mSubId & 0xFF) && (packet.header.flags & NSP_FLAG_ACK);
}

bool NspCommandTask::processResponsePacket(NspPacket& packet) {
  if (isAcknowledgement(packet)) setTaskDone(TaskResult::OK);
  return true;
}

}  // namespace Task
