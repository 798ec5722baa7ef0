// The NSP firmware upload tasks.
#include "tasks/NspFirmwareTasks.h"

#include <cstring>

#include "tasks/NspTransfer.h"

namespace Task::NSP {

namespace {

// The bytes as the request's data from `at` on.
void putBytes(NspPacket& packet, std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
  packet.header.dataSize = at + static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(packet.data + at, bytes.data(), bytes.size());
}

}  // namespace

FirmwareUploadStart::FirmwareUploadStart(const std::uint8_t* data, std::uint32_t size,
                                         EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FIRMWARE, NSP_MSG_SUBID_FIRMWARE_UPLOAD_START, device),
      mData(data, data + size) {}

const char* FirmwareUploadStart::getName() const { return "Nsp::FirmwareUploadStart"; }

std::uint32_t FirmwareUploadStart::maxSize() const { return kMaxSize; }

TaskResult FirmwareUploadStart::runTask() {
  if (mData.size() > maxSize()) return refuseRequest(*this, "the bytes do not fit one request");
  return NspCommandTask::runTask();
}

void FirmwareUploadStart::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  mTimeout = defaultTimeout();
  putLe32(packet.data, 0);
  putLe32(packet.data + 4, static_cast<std::uint32_t>(mData.size()));
  putBytes(packet, 8, mData);
}

FirmwareV3UploadStart::FirmwareV3UploadStart(const std::uint8_t* data, std::uint32_t size,
                                             EndDevice* device)
    : FirmwareUploadStart(data, size, device), mV3Data(data, data + size) {}

const char* FirmwareV3UploadStart::getName() const { return "Nsp::FirmwareV3UploadData"; }

std::uint32_t FirmwareV3UploadStart::maxSize() const { return kNspMaxDataSize; }

void FirmwareV3UploadStart::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  mTimeout = defaultTimeout();
  putBytes(packet, 0, mV3Data);
}

FirmwareUploadData::FirmwareUploadData(const std::uint8_t* data, std::uint32_t size,
                                       EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FIRMWARE, NSP_MSG_SUBID_FIRMWARE_UPLOAD_DATA, device),
      mData(data, data + size) {}

const char* FirmwareUploadData::getName() const { return "Nsp::FirmwareUploadData"; }

TaskResult FirmwareUploadData::runTask() {
  if (mData.size() > kMaxSize) return refuseRequest(*this, "the piece does not fit one request");
  return NspCommandTask::runTask();
}

void FirmwareUploadData::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  mTimeout = defaultTimeout(kFirmwareDataTimeout);
  putBytes(packet, 0, mData);
}

FirmwareMessage::FirmwareMessage(const std::string& text, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FIRMWARE, kFirmwareMessageSubId, device), mText(text) {}

const char* FirmwareMessage::getName() const { return "Nsp::FirmwareMessage"; }

TaskResult FirmwareMessage::runTask() {
  if (mText.size() > kMaxTextLength) return refuseRequest(*this, "the text is too long");
  return NspCommandTask::runTask();
}

void FirmwareMessage::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  mTimeout = defaultTimeout();
  const auto length = static_cast<std::uint32_t>(mText.size());
  packet.header.dataSize = length + 1;
  std::memcpy(packet.data, mText.data(), length);
  packet.data[length] = 0;
}

FirmwareUploadFinished::FirmwareUploadFinished(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FIRMWARE, kFirmwareUploadFinishedSubId, device) {}

const char* FirmwareUploadFinished::getName() const { return "NSP::FirmwareUploadFinished"; }

}  // namespace Task::NSP
