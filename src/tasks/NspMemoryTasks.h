// The NSP tasks that read, write and erase a device's memories and drive
// its display remotely. The memory is chosen by the message id (flash,
// RAM, EEPROM, external flash). Reads and writes are cut into requests
// of at most the device's largest data length and run the chunked
// exchange; erasing and the display commands are single exchanges.
//
// A read takes a reply only when the reply's address and count lie
// inside the requested range and its data really holds the count; any
// other reply is ignored (the task repeats or times out). A display
// write whose rectangle the request cannot carry (x and y are 8-bit on
// the wire, a row must fit one request) is refused before anything is
// sent.
#pragma once

#include <cstdint>
#include <vector>

#include "tasks/NspTask.h"
#include "tasks/NspTransfer.h"

namespace Task::NSP {

class ReadMemory : public NspTask, public ChunkedTransfer {
 public:
  ReadMemory(NspMsgId memory, NspMsgSubId subId, std::uint32_t address, std::uint32_t length,
             EndDevice* device);
  ReadMemory(NspMsgId memory, std::uint32_t address, std::uint32_t length, EndDevice* device);

  TaskResult runTask() override;
  bool processResponsePacket(NspPacket& packet) override;

  // Copies the bytes received (all of them after OK), at most size, into
  // buffer; returns how many.
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const;
  // The whole range; only what was received is meaningful.
  const std::vector<std::uint8_t>& data() const { return mpBuffer; }

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  void requestSent(const NspPacket& request) override;
  bool& progressFlag() override { return mChunkReceived; }
  std::uint16_t getLastPacket() const { return mLastPacket; }

 protected:
  NspMsgSubId mSubId;
  std::uint32_t mAddress;
  std::uint32_t mChunkSize = 0;
  std::uint32_t mRemaining;
  std::uint32_t mTotal;
  std::uint32_t mReceived = 0;
  std::vector<std::uint8_t> mpBuffer;
  std::uint16_t mLastPacket = 0;
  bool mChunkReceived = false;
};

class WriteMemory : public NspTask, public ChunkedTransfer {
 public:
  // Copies length bytes of data.
  WriteMemory(NspMsgId memory, std::uint32_t address, const std::uint8_t* data,
              std::uint32_t length, EndDevice* device);

  virtual void setEncryption(bool encrypted);
  virtual void setSubId(NspMsgSubId subId);

  TaskResult runTask() override;
  bool processResponsePacket(NspPacket& packet) override;

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mAcked; }

 protected:
  std::uint32_t mAddress;
  std::uint32_t mChunkSize = 0;
  std::uint32_t mRemaining;
  std::uint32_t mSent = 0;
  std::vector<std::uint8_t> mpData;
  std::uint32_t mTotal;
  bool mAcked = false;
  bool mEncrypted = false;
  NspMsgSubId mSubId = NSP_MSG_SUBID_WRITE;
};

class EraseMemory : public NspCommandTask {
 public:
  EraseMemory(NspMsgId memory, std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::uint32_t mAddress;
  std::uint32_t mLength;
};

class CaptureDisplay : public NspCommandTask {
 public:
  explicit CaptureDisplay(EndDevice* device);
  const char* getName() const override;
};

class ReleaseDisplay : public NspCommandTask {
 public:
  explicit ReleaseDisplay(EndDevice* device);
  const char* getName() const override;
};

class ReverseDisplay : public NspCommandTask {
 public:
  explicit ReverseDisplay(EndDevice* device);
  const char* getName() const override;
};

// Writes a rectangle of pixels (one byte each), one row per request:
// byte 0 x, byte 1 the row's y, bytes 2..3 the width, then the row.
class WriteDisplay : public NspTask, public ChunkedTransfer {
 public:
  // The widest row one request carries.
  static constexpr std::int32_t kMaxWidth = kNspMaxDataSize - 4;
  static constexpr std::int32_t kMaxCoordinate = 255;

  // Copies width × height bytes when the rectangle can be sent.
  WriteDisplay(const std::uint8_t* pixels, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height, EndDevice* device);

  // Whether the request can carry the rectangle: x and every row's y
  // within 0..255, width 0..kMaxWidth, at least one row.
  static bool canSend(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  const char* getName() const override;
  // ERROR at once, sending nothing, for a rectangle that cannot be sent.
  TaskResult runTask() override;
  bool processResponsePacket(NspPacket& packet) override;

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mRowAcked; }

 private:
  std::vector<std::uint8_t> mpPixels;
  std::int32_t mX;
  std::int32_t mY;
  std::int32_t mWidth;
  std::int32_t mHeight;
  bool mRowAcked = false;
  std::int32_t mRow = 0;
};

}  // namespace Task::NSP
