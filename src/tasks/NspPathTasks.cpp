// The NSP path tasks: reading an item by its path, writing a block, and
// answering a device's request with a block.
#include "tasks/NspPathTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

// Position word and last flag in front of a piece of a reply.
constexpr std::uint32_t kReplyOverhead = 6;

constexpr ChunkedLoop kPathGetLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                   ChunkedLoop::Rule::FullBudget,
                                   ChunkedLoop::RepeatLine::RetriesThenReset, true, 5000};
constexpr ChunkedLoop kPathSetLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                   ChunkedLoop::Rule::WaitRunning, ChunkedLoop::RepeatLine::Elapsed,
                                   false, 5000};

}  // namespace

// --- PathBaseTask --------------------------------------------------------

PathBaseTask::PathBaseTask(NspMsgId msgId, NspMsgSubId subId, EndDevice* device)
    : NspCommandTask(msgId, subId, device) {}

void PathBaseTask::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.flags |= NSP_FLAG_REQUIRE_ACK;
}

std::uint32_t PathBaseTask::packetDataSize() { return 0; }

void PathBaseTask::freshHeader(NspPacket& packet) {
  packet.header = NspHeader{};
  packet.header.id = static_cast<std::uint8_t>(mMsgId & 0xFF);
  packet.header.subId = static_cast<std::uint8_t>(mSubId & 0xFF);
  packet.header.dataSize = packetDataSize();
}

bool PathBaseTask::fillFresh(NspPacket& packet, bool fresh) {
  if (fresh) {
    freshHeader(packet);
    preparePacket(packet);
  }
  return !mDone;
}

std::uint16_t PathBaseTask::handlePacketOut() {
  NspPacket packet;
  if (!fillFresh(packet, true)) return packet.header.packetNumber;
  mTimeout = defaultTimeout();
  transmitPacket(packet, true);
  resetTimeout();
  return packet.header.packetNumber;
}

void PathBaseTask::traceResponse() {
  HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", getName(),
             getTimeoutTimer(), static_cast<int>(mTimeout));
}

// --- PathGet -------------------------------------------------------------

PathGet::PathGet(const std::uint8_t* path, std::uint32_t length, EndDevice* device)
    : PathBaseTask(kPathMsgId, kPathGetSubId, device), mPath(path, path + length) {}

PathGet::PathGet(const std::string& path, EndDevice* device)
    : PathGet(reinterpret_cast<const std::uint8_t*>(path.data()),
              static_cast<std::uint32_t>(path.size()), device) {}

const char* PathGet::getName() const { return "NSP::PathGet"; }

std::uint32_t PathGet::packetDataSize() { return static_cast<std::uint32_t>(mPath.size()) + 8; }

TaskResult PathGet::runTask() {
  if (mPath.size() > kMaxPathLength) return refuseRequest(*this, "the path is too long");
  reset();
  return runChunkedExchange(*this, *this, kPathGetLoop);
}

void PathGet::reset() {
  mReplyPosition = 0;
  mReplyLast = 0;
  mData.clear();
  mGotPiece = false;
}

void PathGet::setUpTransfer(NspPacket& request) { freshHeader(request); }

bool PathGet::fillRequest(NspPacket& request, bool fresh) { return fillFresh(request, fresh); }

void PathGet::preparePacket(NspPacket& packet) {
  PathBaseTask::preparePacket(packet);
  std::uint8_t* record = packet.data;
  std::memset(record, 0, kRecordSize);
  putLe32(record, mReplyPosition);
  Tessarine::writeLe16(record + 4, 1);
  Tessarine::writeLe16(record + 6, static_cast<std::uint16_t>(mPath.size()));
  if (!mPath.empty()) std::memcpy(record + 8, mPath.data(), mPath.size());
}

bool PathGet::copyPacketData(NspPacket& packet) {
  const std::uint32_t dataSize = receivedDataSize(packet);
  if (dataSize < kReplyOverhead) return false;
  mReplyPosition = Tessarine::readLe32(packet.data);
  mReplyLast = Tessarine::readLe16(packet.data + 4);
  mData.insert(mData.end(), packet.data + kReplyOverhead, packet.data + dataSize);
  replyMovedOn(*this, true);
  return true;
}

bool PathGet::processResponsePacket(NspPacket& packet) {
  traceResponse();
  if (packet.header.subId != (mSubId & 0xFF) || !(packet.header.flags & NSP_FLAG_ACK)) return false;
  if (packet.header.dataSize == 0) {
    HLOG_ERROR("%s: received packet (0x%02x) size is zero, ignoring", getName(),
               packet.header.packetNumber);
    return false;
  }
  if (!copyPacketData(packet)) {
    HLOG_ERROR("%s: received invalid packet (0x%02x) size (%d), ignoring", getName(),
               packet.header.packetNumber, static_cast<int>(packet.header.dataSize));
    return false;
  }
  mGotPiece = true;
  if (mReplyLast != 0) setTaskDone(TaskResult::OK);
  return true;
}

const std::uint8_t* PathGet::getData() const { return mData.data(); }

std::uint32_t PathGet::getDataSize() const { return static_cast<std::uint32_t>(mData.size()); }

// --- The piece walk ------------------------------------------------------

bool PathPieces::next(std::uint32_t limit, const char* name) {
  piece = 0;
  if (position >= size) {
    last = true;
    return true;
  }
  const Piece cut = cutPiece(data, size, position, limit, true);
  switch (cut.cut) {
    case PieceCut::TooLarge:
      HLOG_ERROR("%s: size of element bigger than packet max data length (%d -- %d)", name,
                 static_cast<int>(cut.elementSize), static_cast<int>(limit));
      return false;
    case PieceCut::RunsPastEnd:
      HLOG_ERROR("%s: element at %u runs past the end of the data (%u bytes)", name, cut.at, size);
      return false;
    case PieceCut::Last:
      last = true;
      piece = cut.size;
      return true;
    case PieceCut::Piece:
      last = false;
      piece = cut.size;
      positionWord = position + piece - kBlockHeaderSize;
      return true;
  }
  return false;
}

void PathPieces::write(NspPacket& packet, const std::uint8_t* header) const {
  const std::uint32_t fixed = header ? PathSet::kOverhead : PathRequestAck::kOverhead;
  packet.header.dataSize = piece + fixed;
  putLe32(packet.data, positionWord);
  Tessarine::writeLe16(packet.data + 4, last ? 1 : 0);
  if (header) std::memcpy(packet.data + 6, header, kBlockHeaderSize);
  if (piece > 0) std::memcpy(packet.data + fixed, data + position, piece);
}

bool PathPieces::acknowledge(NspCommandTask& task, const NspPacket& reply, bool& gotAck) {
  if (reply.header.subId != (task.getSubId() & 0xFF)) return false;
  if (!(reply.header.flags & NSP_FLAG_ACK)) return true;
  replyMovedOn(task, true);
  gotAck = true;
  position += piece;
  if (last) task.setTaskDone(TaskResult::OK);
  return true;
}

// --- PathSet -------------------------------------------------------------

PathSet::PathSet(const std::uint8_t* data, std::uint32_t size, EndDevice* device)
    : PathBaseTask(kPathMsgId, kPathSetSubId, device) {
  mPieces.data = data;
  mPieces.size = data ? size : 0;
}

const char* PathSet::getName() const { return "NSP::PathSet"; }

TaskResult PathSet::runTask() {
  reset();
  return runChunkedExchange(*this, *this, kPathSetLoop);
}

void PathSet::reset() {
  mHeader.fill(0);
  mPieces.positionWord = 0;
  mPieces.last = false;
  mPieces.piece = 0;
  mPieces.position = 0;
  if (hasBlockHeader(mPieces.data, mPieces.size)) {
    std::memcpy(mHeader.data(), mPieces.data, kBlockHeaderSize);
    mPieces.position = kBlockHeaderSize;
  }
  mGotAck = true;
}

void PathSet::setUpTransfer(NspPacket& request) { freshHeader(request); }

bool PathSet::fillRequest(NspPacket& request, bool fresh) { return fillFresh(request, fresh); }

void PathSet::preparePacket(NspPacket& packet) {
  PathBaseTask::preparePacket(packet);
  mGotAck = false;
  const std::uint32_t limit =
      pieceLimit(lessOrZero(mpDevice->getMaxPacketSize(), kOverhead), kOverhead);
  if (!mPieces.next(limit, getName())) {
    setTaskDone(TaskResult::ERROR);
    return;
  }
  mPieces.write(packet, mHeader.data());
}

bool PathSet::processResponsePacket(NspPacket& packet) {
  traceResponse();
  return mPieces.acknowledge(*this, packet, mGotAck);
}

// --- PathRequestAck ------------------------------------------------------

NspHeader answerHeaderFor(const NspHeader& request) {
  NspHeader header{};
  header.id = request.id;
  header.subId = request.subId;
  header.flags = static_cast<std::uint8_t>((request.flags & 0xF0) | NSP_FLAG_ACK | NSP_FLAG_PC);
  header.connectionId = request.connectionId;
  header.packetNumber = request.packetNumber;
  return header;
}

PathRequestAck::PathRequestAck(const NspPacket* request, const std::uint8_t* data,
                               std::uint32_t size, EndDevice* device)
    : PathBaseTask(request->header.id, request->header.subId, device), mpRequest(request) {
  mPieces.data = data;
  mPieces.size = data ? size : 0;
  mPacket.header = NspHeader{};
}

const char* PathRequestAck::getName() const { return "NSP::PathRequestAck"; }

void PathRequestAck::reset() {
  mPieces.position = 0;
  mPieces.positionWord = 0;
  mPieces.last = false;
  mPieces.piece = 0;
  mGotAck = true;
}

TaskResult PathRequestAck::runTask() {
  TaskScope scope(this);
  reset();
  while (!mDone) {
    if (!poll() || mDone) break;
    const bool expired = timeoutExpired();
    if (!expired && !mGotAck) continue;
    if (expired && !mGotAck)
      HLOG_TRACE("%s: runTask timeouted, elapsed %d / %d milliseconds", getName(),
                 getTimeoutTimer(), static_cast<int>(mTimeout));
    if (mRetriesLeft == 0 || --mRetriesLeft == 0) {
      setTaskDone(TaskResult::ERROR_TIMEOUT);
      break;
    }
    handlePacketOut();
  }
  return mResult;
}

std::uint16_t PathRequestAck::handlePacketOut() {
  mPacket.header = answerHeaderFor(mpRequest->header);
  preparePacket(mPacket);
  if (mDone) return mPacket.header.packetNumber;
  mTimeout = defaultTimeout();
  mGotAck = false;
  transmitPacket(mPacket, false);
  resetTimeout();
  return mPacket.header.packetNumber;
}

void PathRequestAck::preparePacket(NspPacket& packet) {
  // The piece is rebuilt at the same position for a repeat too.
  const std::uint32_t limit =
      pieceLimit(lessOrZero(mpDevice->getMaxPacketSize(), kOverhead), kOverhead);
  if (!mPieces.next(limit, getName())) {
    setTaskDone(TaskResult::ERROR);
    return;
  }
  mPieces.write(packet, nullptr);
}

bool PathRequestAck::processResponsePacket(NspPacket& packet) {
  return mPieces.acknowledge(*this, packet, mGotAck);
}

}  // namespace Task::NSP
