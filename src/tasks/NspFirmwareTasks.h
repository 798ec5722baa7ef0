// The NSP tasks that carry a firmware image to a device in update mode
// (message 14): the upload start with the image header, the data pieces,
// a text message and the upload finished. Each is a single exchange
// whose request carries bytes copied at construction and whose reply is
// the device's acknowledgement. A piece or text that the data area
// cannot carry is refused before anything is sent.
//
// Time-outs: the data pieces wait up to 120 s per request (the device
// writes each to flash before it acknowledges), the others 5 s; a set
// "NSPTasks.defaultTimeout" applies to all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/NspTask.h"
#include "tasks/NspTransfer.h"

namespace Task::NSP {

constexpr NspMsgSubId kFirmwareMessageSubId = 2;
constexpr NspMsgSubId kFirmwareUploadFinishedSubId = 3;
constexpr std::uint32_t kFirmwareDataTimeout = 120000;  // ms

// Bytes 0..3 zero, 4..7 the length, then the header bytes.
class FirmwareUploadStart : public NspBytesCommand {
 public:
  static constexpr std::uint32_t kMaxSize = kNspMaxDataSize - 8;
  FirmwareUploadStart(const std::uint8_t* data, std::uint32_t size, EndDevice* device);
  const char* getName() const override;

 protected:
  FirmwareUploadStart(const std::uint8_t* data, std::uint32_t size, Layout layout,
                      EndDevice* device);
};

// The start of a newer update: the bytes alone, from data byte 0.
class FirmwareV3UploadStart : public FirmwareUploadStart {
 public:
  FirmwareV3UploadStart(const std::uint8_t* data, std::uint32_t size, EndDevice* device);
  const char* getName() const override;
};

// One piece of the image, from data byte 0; waits up to 120 s.
class FirmwareUploadData : public NspBytesCommand {
 public:
  static constexpr std::uint32_t kMaxSize = kNspMaxDataSize;
  FirmwareUploadData(const std::uint8_t* data, std::uint32_t size, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;
};

// A text and a NUL, from data byte 0.
class FirmwareMessage : public NspCommandTask {
 public:
  static constexpr std::uint32_t kMaxTextLength = kNspMaxDataSize - 1;
  FirmwareMessage(const std::string& text, EndDevice* device);
  const char* getName() const override;
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::string mText;
};

class FirmwareUploadFinished : public NspCommandTask {
 public:
  explicit FirmwareUploadFinished(EndDevice* device);
  const char* getName() const override;
};

}  // namespace Task::NSP
