// The third-generation watch's own application requests.
#include "platformdevices/pivra/PivraTasks.h"

#include <algorithm>
#include <cstring>

namespace Task::NSP {

NspTaskReadDevSerialNumber::NspTaskReadDevSerialNumber(EndDevice* device)
    : NspCommandTask(kMsgId, kSubId, device) {}

const char* NspTaskReadDevSerialNumber::getName() const { return "NspTaskReadDevSerialNumber"; }

void NspTaskReadDevSerialNumber::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  std::memset(packet.data, 0, kRequestSize);
  packet.data[8] = 1;
  packet.header.dataSize = kRequestSize;
}

bool NspTaskReadDevSerialNumber::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  if (!requireData(packet, kSerialOffset + 1)) return true;
  const std::uint32_t size =
      std::min<std::uint32_t>(packet.header.dataSize, kNspMaxDataSize) - kSerialOffset;
  mResult.fill(0);
  std::memcpy(mResult.data(), packet.data + kSerialOffset, std::min(size, kSerialSize));
  setTaskDone(TaskResult::OK);
  return true;
}

std::string NspTaskReadDevSerialNumber::serial() const {
  return std::string(mResult.data(), strnlen(mResult.data(), kSerialSize));
}

}  // namespace Task::NSP
