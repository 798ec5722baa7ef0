// The NSP path tasks (message 18): items the device addresses by a path,
// carried as blocks in the binary message format. PathGet collects an
// item piece by piece; PathSet sends a block cut into pieces of whole
// elements, each request carrying the block's header; PathRequestAck
// answers a request the device sent with a block in the same way.
//
// Every element is measured against the end of the block: an element
// that runs past the end, or that is larger than one piece, ends the
// task with ERROR before the piece goes out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/NspBlockWalk.h"
#include "tasks/NspTask.h"
#include "tasks/NspTransfer.h"

namespace Task::NSP {

constexpr NspMsgId kPathMsgId = 18;
constexpr NspMsgSubId kPathGetSubId = 0;
constexpr NspMsgSubId kPathSetSubId = 1;

// A path task sends fresh requests through handlePacketOut.
class PathBaseTask : public NspCommandTask {
 public:
  // The request record every path task copies into the data area.
  static constexpr std::uint32_t kRecordSize = 1024;

  PathBaseTask(NspMsgId msgId, NspMsgSubId subId, EndDevice* device);
  // Adds NSP_FLAG_REQUIRE_ACK to the command's preparation.
  void preparePacket(NspPacket& packet) override;
  // Sends one fresh, numbered request and returns its packet number.
  virtual std::uint16_t handlePacketOut();
  // Data bytes of a fresh request before preparePacket; 0 here.
  virtual std::uint32_t packetDataSize();

 protected:
  // The header of a fresh request: id, sub-id, flags 0, packetDataSize().
  void freshHeader(NspPacket& packet);
  // A fresh request: the header, then preparePacket; a repeat stays as it
  // went out. False when preparing finished the task.
  bool fillFresh(NspPacket& packet, bool fresh);
  // The line of a reply check.
  void traceResponse();
};

class PathGet : public PathBaseTask, public ChunkedTransfer {
 public:
  static constexpr std::uint32_t kMaxPathLength = kRecordSize - 8;

  PathGet(const std::uint8_t* path, std::uint32_t length, EndDevice* device);
  PathGet(const std::string& path, EndDevice* device);

  const char* getName() const override;
  // ERROR at once, sending nothing, for a path over 1016 bytes.
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  std::uint32_t packetDataSize() override;

  // The collected item, valid after OK, owned by the task.
  virtual const std::uint8_t* getData() const;
  virtual std::uint32_t getDataSize() const;
  // Keeps a reply of at least 6 data bytes: its position word and last
  // flag, and appends its piece; false for a shorter one.
  virtual bool copyPacketData(NspPacket& packet);
  virtual void reset();

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotPiece; }

 private:
  std::vector<std::uint8_t> mPath;
  std::uint32_t mReplyPosition = 0;
  std::uint16_t mReplyLast = 0;
  std::vector<std::uint8_t> mData;
  bool mGotPiece = false;
};

// The piece walk shared by PathSet and PathRequestAck: the piece of whole
// elements at the position, at most `limit` bytes; an element that fills
// the piece exactly ends it, so the last element filling a piece is
// followed by one more, empty, piece with the last flag. A piece that
// ends before the block does sets the position word to its end - 8.
struct PathPieces {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
  std::uint32_t positionWord = 0;
  bool last = false;
  std::uint32_t piece = 0;

  // False, logged with the task's name, when an element runs past the end
  // of the block or is larger than the limit.
  bool next(std::uint32_t limit, const char* name);
  // The request data: position word, last flag (16 bits), the 8 header
  // bytes when given, then the piece; sets the data size.
  void write(NspPacket& packet, const std::uint8_t* header) const;
  // The device's reply to a piece: sub-id not the task's, false; no
  // acknowledgement, true without effect; else the next piece goes out
  // at once, and the last one ends the task OK.
  bool acknowledge(NspCommandTask& task, const NspPacket& reply, bool& gotAck);
};

class PathSet : public PathBaseTask, public ChunkedTransfer {
 public:
  static constexpr std::uint32_t kOverhead = 14;

  // The data is not copied: the caller keeps it alive for the run.
  PathSet(const std::uint8_t* data, std::uint32_t size, EndDevice* device);

  const char* getName() const override;
  TaskResult runTask() override;
  // Cuts the next piece; finishes the task with ERROR when it cannot.
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  virtual void reset();

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotAck; }

 private:
  PathPieces mPieces;
  std::array<std::uint8_t, kBlockHeaderSize> mHeader{};
  bool mGotAck = false;
};

// The header of a piece answering a device's request: the request's id,
// sub-id, connection id and packet number, its high flags with
// NSP_FLAG_ACK and NSP_FLAG_PC, no data yet.
NspHeader answerHeaderFor(const NspHeader& request);

class PathRequestAck : public PathBaseTask {
 public:
  static constexpr std::uint32_t kOverhead = 6;

  // Answers the device's request (kept by pointer, alive for the run)
  // with the data (not copied).
  PathRequestAck(const NspPacket* request, const std::uint8_t* data, std::uint32_t size,
                 EndDevice* device);

  const char* getName() const override;
  TaskResult runTask() override;
  // Sends the piece at the current position with the request's number.
  std::uint16_t handlePacketOut() override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  virtual void reset();

 private:
  const NspPacket* mpRequest;
  PathPieces mPieces;
  bool mGotAck = false;
  NspPacket mPacket;
};

}  // namespace Task::NSP
