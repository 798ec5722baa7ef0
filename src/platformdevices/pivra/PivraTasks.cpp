// The third-generation watch's own application requests.
#include "platformdevices/pivra/PivraTasks.h"

#include <algorithm>
#include <cstring>

#include "common/StringUtil.h"
#include "tasks/NspTransfer.h"
#include "tessarine/LittleEndian.h"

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

// --- Finalize with the checksum text ---------------------------------------

NspTaskWritePmemRawFinalizeWithChecksum::NspTaskWritePmemRawFinalizeWithChecksum(
    std::uint32_t address, const std::string& checksum, EndDevice* device)
    : NspCommandTask(NspTaskReadDevSerialNumber::kMsgId, kSubId, device),
      mAddress(address),
      mChecksum(checksum.substr(0, kMaxChecksum)) {}

const char* NspTaskWritePmemRawFinalizeWithChecksum::getName() const {
  return "NspTaskWritePmemRawFinalizeWithChecksum";
}

void NspTaskWritePmemRawFinalizeWithChecksum::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  Task::putLe32(packet.data, mAddress);
  Task::putLe32(packet.data + 4, 0);
  std::memcpy(packet.data + 8, mChecksum.data(), mChecksum.size());
  packet.header.dataSize = static_cast<std::uint32_t>(8 + mChecksum.size());
}

// --- Finalize of several areas ------------------------------------------------

NspTaskWritePmemRawFinalizeArray::NspTaskWritePmemRawFinalizeArray(EndDevice* device)
    : NspCommandTask(NspTaskReadDevSerialNumber::kMsgId, kSubId, device) {}

const char* NspTaskWritePmemRawFinalizeArray::getName() const {
  return "NspTaskWritePmemRawFinalizeArray";
}

bool NspTaskWritePmemRawFinalizeArray::addItem(std::uint32_t address, const std::string& checksum) {
  if (mItems.size() >= kMaxItems) return false;
  Item item;
  item.address = address;
  Util::asciiStringToHexBuffer(item.digest.data(), kDigestSize, checksum.data(),
                               std::min<std::size_t>(checksum.size(), 2 * kDigestSize));
  mItems.push_back(item);
  return true;
}

void NspTaskWritePmemRawFinalizeArray::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  Task::putLe32(packet.data, count());
  std::uint8_t* at = packet.data + 4;
  for (const Item& item : mItems) {
    Task::putLe32(at, item.address);
    std::memcpy(at + 4, item.digest.data(), kDigestSize);
    at += kItemSize;
  }
  packet.header.dataSize = 4 + kItemSize * count();
}

bool NspTaskWritePmemRawFinalizeArray::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  if (!requireData(packet, 4)) return true;
  const std::uint32_t size =
      std::min({packet.header.dataSize, kNspMaxDataSize, kRecordSize});
  mReportedCount = Tessarine::readLe32(packet.data);
  const std::uint32_t count = std::min({mReportedCount, kMaxItems, (size - 4) / kItemSize});
  mItems.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = packet.data + 4 + i * kItemSize;
    Item item;
    item.address = Tessarine::readLe32(at);
    std::memcpy(item.digest.data(), at + 4, kDigestSize);
    mItems.push_back(item);
  }
  setTaskDone(TaskResult::OK);
  return true;
}

}  // namespace Task::NSP
