// The NSP memory transfers (read, write, erase) and the remote display
// commands.
#include "tasks/NspMemoryTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

// Address and count in front of the memory data.
constexpr std::uint32_t kAddressCountSize = 8;

constexpr ChunkedLoop kReadLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                ChunkedLoop::Rule::FullBudget,
                                ChunkedLoop::RepeatLine::RetriesThenReset, true, 5000};
constexpr ChunkedLoop kWriteLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                 ChunkedLoop::Rule::FullBudget, ChunkedLoop::RepeatLine::Elapsed,
                                 false, 5000};
constexpr ChunkedLoop kDisplayLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                   ChunkedLoop::Rule::FullBudget, ChunkedLoop::RepeatLine::None,
                                   false, 2000};

}  // namespace

// --- ReadMemory ----------------------------------------------------------

ReadMemory::ReadMemory(NspMsgId memory, NspMsgSubId subId, std::uint32_t address,
                       std::uint32_t length, EndDevice* device)
    : NspTask(memory, device),
      mSubId(subId),
      mAddress(address),
      mRemaining(length),
      mTotal(length),
      mpBuffer(length) {}

ReadMemory::ReadMemory(NspMsgId memory, std::uint32_t address, std::uint32_t length,
                       EndDevice* device)
    : ReadMemory(memory, NSP_MSG_SUBID_READ, address, length, device) {}

TaskResult ReadMemory::runTask() { return runChunkedExchange(*this, *this, kReadLoop); }

void ReadMemory::setUpTransfer(NspPacket& request) {
  mChunkReceived = false;
  mChunkSize = pieceLimit(mpDevice->getMaxPacketSize(), kAddressCountSize);
  mRemaining = mTotal;
  mReceived = 0;
  HLOG_DEBUG("%s: Read %d bytes from 0x%04x - 0x%04x", getName(), static_cast<int>(mTotal),
             mAddress, mAddress + mTotal - 1);
  request.header.subId = static_cast<std::uint8_t>(mSubId & 0xFF);
  request.header.flags = NSP_FLAG_REQUIRE_ACK;
  request.header.dataSize = kAddressCountSize;
}

bool ReadMemory::fillRequest(NspPacket& request, bool) {
  putLe32(request.data, mAddress + mReceived);
  putLe32(request.data + 4, std::min(mRemaining, mChunkSize));
  return true;
}

void ReadMemory::requestSent(const NspPacket& request) {
  mLastPacket = request.header.packetNumber;
}

bool ReadMemory::processResponsePacket(NspPacket& packet) {
  const NspHeader& header = packet.header;
  if (header.subId != (mSubId & 0xFF) || !(header.flags & NSP_FLAG_ACK)) return false;
  if (header.packetNumber != mLastPacket) {
    HLOG_ERROR("NspTask: received packet out of order (0x%02x != 0x%02x), ignoring", mLastPacket,
               header.packetNumber);
    return false;
  }
  // The reply names where its bytes go: only a range inside the one asked
  // for, whose bytes the reply really holds, is taken.
  const std::uint32_t dataSize = receivedDataSize(packet);
  if (dataSize < kAddressCountSize) return false;
  const std::uint32_t address = Tessarine::readLe32(packet.data);
  const std::uint32_t count = Tessarine::readLe32(packet.data + 4);
  if (address < mAddress) return false;
  const std::uint64_t offset = address - mAddress;
  if (offset + count > mTotal || count > dataSize - kAddressCountSize) return false;
  if (count > 0) std::memcpy(mpBuffer.data() + offset, packet.data + kAddressCountSize, count);
  mReceived = static_cast<std::uint32_t>(offset + count);
  mRemaining = mTotal - mReceived;
  mChunkReceived = true;
  replyMovedOn(*this, false);
  if (mTotal > 0) updateProgress(static_cast<float>(mReceived) / static_cast<float>(mTotal));
  if (mRemaining == 0) setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t ReadMemory::getData(std::uint8_t* buffer, std::uint32_t size) const {
  const std::uint32_t count = std::min(mTotal - mRemaining, size);
  if (count > 0) std::memcpy(buffer, mpBuffer.data(), count);
  return count;
}

// --- WriteMemory ---------------------------------------------------------

WriteMemory::WriteMemory(NspMsgId memory, std::uint32_t address, const std::uint8_t* data,
                         std::uint32_t length, EndDevice* device)
    : NspTask(memory, device),
      mAddress(address),
      mRemaining(length),
      mpData(data, data + length),
      mTotal(length) {}

void WriteMemory::setEncryption(bool encrypted) { mEncrypted = encrypted; }

void WriteMemory::setSubId(NspMsgSubId subId) { mSubId = subId; }

TaskResult WriteMemory::runTask() { return runChunkedExchange(*this, *this, kWriteLoop); }

void WriteMemory::setUpTransfer(NspPacket& request) {
  mAcked = false;
  mChunkSize = pieceLimit(mpDevice->getMaxPacketSize(), kAddressCountSize);
  mSent = 0;
  mRemaining = mTotal;
  HLOG_DEBUG("%s: Write %d bytes to 0x%04x - 0x%04x", getName(), static_cast<int>(mTotal), mAddress,
             mAddress + mTotal - 1);
  request.header.flags = 0;
  request.header.dataSize = 0;
}

bool WriteMemory::fillRequest(NspPacket& request, bool fresh) {
  if (!fresh) return true;
  const std::uint32_t n = std::min(mChunkSize, mRemaining);
  request.header.subId = static_cast<std::uint8_t>(mSubId & 0xFF);
  request.header.dataSize = n + kAddressCountSize;
  preparePacket(request);
  request.header.flags |= NSP_FLAG_REQUIRE_ACK;
  putLe32(request.data, mAddress + mSent);
  putLe32(request.data + 4, n);
  if (n > 0) std::memcpy(request.data + kAddressCountSize, mpData.data() + mSent, n);
  if (mEncrypted) request.header.flags |= NSP_FLAG_ENCRYPTED;
  return true;
}

bool WriteMemory::processResponsePacket(NspPacket& packet) {
  HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", getName(),
             getTimeoutTimer(), static_cast<int>(mTimeout));
  if (packet.header.subId != (mSubId & 0xFF)) return false;
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  // The acknowledgement carries no count: each one stands for a whole piece.
  const std::uint32_t n = std::min(mRemaining, mChunkSize);
  mSent += n;
  mRemaining -= n;
  mAcked = true;
  if (mTotal > 0) updateProgress(static_cast<float>(mSent) / static_cast<float>(mTotal));
  replyMovedOn(*this, false);
  if (mRemaining == 0) setTaskDone(TaskResult::OK);
  return true;
}

// --- Erase and display commands -----------------------------------------

EraseMemory::EraseMemory(NspMsgId memory, std::uint32_t address, std::uint32_t length,
                         EndDevice* device)
    : NspCommandTask(memory, NSP_MSG_SUBID_ERASE, device), mAddress(address), mLength(length) {}

const char* EraseMemory::getName() const { return "NSP::EraseMemory"; }

void EraseMemory::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = kAddressCountSize;
  putLe32(packet.data, mAddress);
  putLe32(packet.data + 4, mLength);
}

CaptureDisplay::CaptureDisplay(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_DEBUG, NSP_MSG_SUBID_DISPLAY_CAPTURE_START, device) {}
const char* CaptureDisplay::getName() const { return "NSP::CaptureDisplay"; }

ReleaseDisplay::ReleaseDisplay(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_DEBUG, NSP_MSG_SUBID_DISPLAY_CAPTURE_STOP, device) {}
const char* ReleaseDisplay::getName() const { return "NSP::ReleaseDisplay"; }

ReverseDisplay::ReverseDisplay(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_DEBUG, NSP_MSG_SUBID_DISPLAY_TOGGLE_REVERSE, device) {}
const char* ReverseDisplay::getName() const { return "NSP::ReverseDisplay"; }

// --- WriteDisplay --------------------------------------------------------

bool WriteDisplay::canSend(std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
  return x >= 0 && x <= kMaxCoordinate && y >= 0 && height >= 1 &&
         static_cast<std::int64_t>(y) + height - 1 <= kMaxCoordinate && width >= 0 &&
         width <= kMaxWidth;
}

WriteDisplay::WriteDisplay(const std::uint8_t* pixels, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height, EndDevice* device)
    : NspTask(NSP_MSG_ID_DEBUG, device), mX(x), mY(y), mWidth(width), mHeight(height) {
  if (canSend(x, y, width, height) && pixels)
    mpPixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
}

const char* WriteDisplay::getName() const { return "NSP::WriteDisplay"; }

TaskResult WriteDisplay::runTask() {
  if (!canSend(mX, mY, mWidth, mHeight))
    return refuseRequest(*this, "the rectangle does not fit the display request");
  if (mpPixels.size() != static_cast<std::size_t>(mWidth) * mHeight)
    return refuseRequest(*this, "no pixels given");
  return runChunkedExchange(*this, *this, kDisplayLoop);
}

void WriteDisplay::setUpTransfer(NspPacket& request) {
  mRow = 0;
  mRowAcked = false;
  request.header.subId = NSP_MSG_SUBID_DISPLAY_SET;
  request.header.flags = 0;
  request.header.dataSize = 0;
}

bool WriteDisplay::fillRequest(NspPacket& request, bool fresh) {
  if (!fresh) return true;
  request.header.flags |= NSP_FLAG_REQUIRE_ACK;
  // x, y, a 16-bit width and the row: the whole layout goes out.
  request.header.dataSize = static_cast<std::uint32_t>(mWidth) + 4;
  request.data[0] = static_cast<std::uint8_t>(mX);
  request.data[1] = static_cast<std::uint8_t>(mY + mRow);
  Tessarine::writeLe16(request.data + 2, static_cast<std::uint16_t>(mWidth));
  if (mWidth > 0)
    std::memcpy(request.data + 4, mpPixels.data() + static_cast<std::size_t>(mRow) * mWidth,
                static_cast<std::size_t>(mWidth));
  return true;
}

bool WriteDisplay::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_DISPLAY_SET) return false;
  if (packet.header.errorFlags & NSP_ERROR_FLAG_NOT_SUPPORTED) {
    setTaskDone(TaskResult::NOT_SUPPORTED);
    return true;
  }
  ++mRow;
  if (mRow < mHeight) {
    mRowAcked = true;
    replyMovedOn(*this, false);
  } else {
    setTaskDone(TaskResult::OK);
  }
  return true;
}

}  // namespace Task::NSP
