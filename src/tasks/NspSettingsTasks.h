// The NSP tasks that move whole blocks in the binary message format
// between the library and a watch: the device settings and their
// descriptor set (message 17), and the watch platform's application data
// (message 11: points of interest, binary areas, the waypoint count).
//
// A load sends a position word and gets back one piece of the block with
// the position word for the next request and a last flag; a reply whose
// data the 1024-byte reply record cannot hold, or that is too short for
// the position word and flag, is ignored. A save cuts the block into
// pieces of whole elements (each request carries the block's header) and
// sends them until the device has acknowledged the last; an element that
// runs past the end of the block or is larger than a piece ends the save
// with ERROR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/NspBlockWalk.h"
#include "tasks/NspTask.h"
#include "tasks/NspTransfer.h"

namespace Task::NSP {

constexpr NspMsgSubId kDescriptorLoadSubId = 4;
constexpr NspMsgSubId kPoisLoadSubId = 36;
constexpr NspMsgSubId kPoisSaveSubId = 37;
constexpr NspMsgSubId kBinaryAreasSubId = 33;
constexpr NspMsgSubId kWaypointAmountSubId = 2;

// A load of a block, piece by piece.
class NspBlockLoad : public NspCommandTask, public ChunkedTransfer {
 public:
  // The reply record: position word, last flag, then the piece.
  static constexpr std::uint32_t kRecordSize = 1024;
  static constexpr std::uint32_t kReplyOverhead = 6;

  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;

  // The collected block, valid after OK, owned by the task.
  const std::uint8_t* getData() const { return mpData.data(); }
  std::uint32_t getDataSize() const { return mDataSize; }
  const std::vector<std::uint8_t>& data() const { return mpData; }
  // Position word of the last request.
  std::uint32_t getSentPosition() const { return mSentPosition; }

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotPiece; }

 protected:
  // checked: the descriptor variant (its own loop; a reply without the
  // acknowledgement flag is consumed; the data area is not cleared).
  NspBlockLoad(NspMsgId msgId, NspMsgSubId subId, EndDevice* device, bool checked);

  std::vector<std::uint8_t> mpData;
  std::uint32_t mMaxData = 0;
  std::uint32_t mDataSize = 0;
  std::uint32_t mPieceSize = 0;
  bool mGotPiece = false;
  std::uint32_t mReplyPosition = 0;
  std::uint16_t mReplyLast = 0;
  std::uint32_t mSentPosition = 0;

 private:
  bool mChecked;
};

class SettingsLoad : public NspBlockLoad {
 public:
  explicit SettingsLoad(EndDevice* device);
  const char* getName() const override;
};

class PoisLoad : public NspBlockLoad {
 public:
  explicit PoisLoad(EndDevice* device);
  const char* getName() const override;
};

class GetBinaryAreas : public NspBlockLoad {
 public:
  explicit GetBinaryAreas(EndDevice* device);
  const char* getName() const override;
};

class DescriptorLoad : public NspBlockLoad {
 public:
  explicit DescriptorLoad(EndDevice* device);
  DescriptorLoad(NspMsgId msgId, NspMsgSubId subId, EndDevice* device);
  const char* getName() const override;
  // Forgets what was collected: size, piece, block, position word, flag.
  virtual void init();
  void setUpTransfer(NspPacket& request) override;
};

// A save of a block, piece by piece; the block is not copied (the caller
// keeps it alive for the run).
class NspBlockSave : public NspCommandTask, public ChunkedTransfer {
 public:
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotAck; }

 protected:
  NspBlockSave(NspMsgId msgId, NspMsgSubId subId, const std::uint8_t* block, std::uint32_t size,
               EndDevice* device);
  // The position word of a request for the piece at `position`.
  virtual std::uint32_t positionWord(std::uint32_t position) const = 0;

  const std::uint8_t* mpBlock;
  std::uint32_t mSize;
  std::uint32_t mMaxData = 0;
  std::uint32_t mPosition = 0;
  std::uint32_t mPiece = 0;
  NspStreamWriteRequest mRecord;
  bool mGotAck = false;
};

class SettingsSave : public NspBlockSave {
 public:
  SettingsSave(const std::uint8_t* block, std::uint32_t size, EndDevice* device);
  const char* getName() const override;

 protected:
  // The piece's position less 8, or 0 at position 0.
  std::uint32_t positionWord(std::uint32_t position) const override;
};

class PoisSave : public NspBlockSave {
 public:
  PoisSave(const std::uint8_t* block, std::uint32_t size, EndDevice* device);
  const char* getName() const override;
  // The bytes of a piece request that are not the piece.
  static std::uint32_t getDataOverheadSize() { return NspStreamWriteRequest::kSize; }

 protected:
  // Always 0.
  std::uint32_t positionWord(std::uint32_t position) const override;
};

class GetWaypointAmount : public NspCommandTask, public ChunkedTransfer {
 public:
  explicit GetWaypointAmount(EndDevice* device);
  const char* getName() const override;
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  // 0 until a reply is accepted.
  std::uint16_t getAmount() const { return mAmount; }

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotReply; }

 private:
  std::uint32_t mMaxData = 0;
  std::uint16_t mAmount = 0;
  bool mGotReply = false;
};

// The settings as text: the NUL-terminated text of the reply from data
// byte 4, read no further than the reply's data.
class SettingsRead : public NspCommandTask {
 public:
  explicit SettingsRead(EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  const std::string& getText() const { return mText; }

 private:
  std::string mText;
};

// Sends settings as text: bytes 0..3 zero, then the text and a NUL.
class SettingsWrite : public NspCommandTask {
 public:
  static constexpr std::uint32_t kMaxTextLength = kNspMaxDataSize - 5;
  SettingsWrite(const std::string& text, EndDevice* device);
  const char* getName() const override;
  // ERROR at once, sending nothing, for a text over kMaxTextLength.
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::string mText;
};

}  // namespace Task::NSP
