// The NSP firmware upload tasks.
#include "tasks/NspFirmwareTasks.h"

#include <cstring>

#include "tasks/NspTransfer.h"

namespace Task::NSP {

FirmwareUploadStart::FirmwareUploadStart(const std::uint8_t* data, std::uint32_t size,
                                         EndDevice* device)
    : FirmwareUploadStart(data, size, Layout::Counted, device) {}

FirmwareUploadStart::FirmwareUploadStart(const std::uint8_t* data, std::uint32_t size,
                                         Layout layout, EndDevice* device)
    : NspBytesCommand(NSP_MSG_ID_FIRMWARE, NSP_MSG_SUBID_FIRMWARE_UPLOAD_START, data, size, layout,
                      device) {}

const char* FirmwareUploadStart::getName() const { return "Nsp::FirmwareUploadStart"; }

FirmwareV3UploadStart::FirmwareV3UploadStart(const std::uint8_t* data, std::uint32_t size,
                                             EndDevice* device)
    : FirmwareUploadStart(data, size, Layout::Bare, device) {}

const char* FirmwareV3UploadStart::getName() const { return "Nsp::FirmwareV3UploadData"; }

FirmwareUploadData::FirmwareUploadData(const std::uint8_t* data, std::uint32_t size,
                                       EndDevice* device)
    : NspBytesCommand(NSP_MSG_ID_FIRMWARE, NSP_MSG_SUBID_FIRMWARE_UPLOAD_DATA, data, size,
                      Layout::Bare, device) {}

const char* FirmwareUploadData::getName() const { return "Nsp::FirmwareUploadData"; }

void FirmwareUploadData::preparePacket(NspPacket& packet) {
  NspBytesCommand::preparePacket(packet);
  // Set after the exchange's default: the device writes the piece to
  // flash before it acknowledges.
  mTimeout = defaultTimeout(kFirmwareDataTimeout);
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
  const auto length = static_cast<std::uint32_t>(mText.size());
  packet.header.dataSize = length + 1;
  std::memcpy(packet.data, mText.data(), length);
  packet.data[length] = 0;
}

FirmwareUploadFinished::FirmwareUploadFinished(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FIRMWARE, kFirmwareUploadFinishedSubId, device) {}

const char* FirmwareUploadFinished::getName() const { return "NSP::FirmwareUploadFinished"; }

}  // namespace Task::NSP
