// Task::ChunkedRead and Task::ChunkedWrite: the state and reply handling
// of memory transfers in chunks, on top of a protocol's task base (CSP,
// ACW). The protocol's task builds each request itself and judges what a
// reply carries; these keep where the next chunk starts, what remains and
// what has come, and move the transfer on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "device/TaskResult.h"
#include "tasks/TaskBuffers.h"

class EndDevice;

namespace Task {

template <typename Base>
class ChunkedRead : public Base {
 public:
  // Copies min(size, received) bytes; returns how many.
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const {
    return Buffers::copyOut(mBuffer, mReceived, buffer, size);
  }

 protected:
  ChunkedRead(std::uint32_t msgId, std::uint32_t address, std::uint32_t length, EndDevice* device)
      : Base(msgId, device),
        mAddress(address),
        mRemaining(length),
        mLength(length),
        mBuffer(length, 0) {}

  // Starts the read (logged at DEBUG); a read of nothing ends OK at once
  // and answers false.
  bool beginRead(std::uint32_t chunkSize) {
    mChunkSize = chunkSize;
    mRemaining = mLength;
    mReceived = 0;
    HLOG_DEBUG("%s: Read %d bytes from 0x%04x - 0x%04x", this->getName(), static_cast<int>(mLength),
               mAddress, mAddress + mLength - 1);
    if (mLength > 0) return true;
    this->setTaskDone(TaskResult::OK);
    return false;
  }

  // The count of the next request: the chunk size, which becomes the
  // remaining count once it is not below it.
  std::uint32_t nextCount() {
    if (mChunkSize >= mRemaining) mChunkSize = mRemaining;
    return mChunkSize;
  }

  // The data of a reply. More than remains is a protocol mismatch: logged
  // and ignored (false). Otherwise it is appended, the read moves on, and
  // it ends OK when nothing remains.
  bool takeData(const std::uint8_t* data, std::uint32_t count) {
    if (count > mRemaining) {
      HLOG_ERROR("%s: reply carries %u data bytes where %u remain, ignored", this->getName(), count,
                 mRemaining);
      return false;
    }
    std::memcpy(mBuffer.data() + mReceived, data, count);
    mReceived += count;
    mRemaining -= count;
    mAddress += count;
    this->replyAccepted();
    this->updateProgress(Buffers::fraction(mReceived, mLength));
    if (mRemaining == 0) this->setTaskDone(TaskResult::OK);
    return true;
  }

  std::uint32_t mAddress;  // of the next chunk
  std::uint32_t mChunkSize = 0;
  std::uint32_t mRemaining;
  std::uint32_t mLength;
  std::uint32_t mReceived = 0;
  std::vector<std::uint8_t> mBuffer;
};

template <typename Base>
class ChunkedWrite : public Base {
 public:
  // Stored only; the data always go out as given.
  virtual void setEncryption(bool encrypted) { mEncryption = encrypted; }

 protected:
  ChunkedWrite(std::uint32_t msgId, std::uint32_t address, const std::uint8_t* data,
               std::uint32_t length, EndDevice* device)
      : Base(msgId, device),
        mAddress(address),
        mRemaining(length),
        mLength(length),
        mData(Buffers::copyOf(data, length)) {}

  // Starts the write (logged at DEBUG; expired waits are logged from now
  // on); a write of nothing ends OK at once and answers false.
  bool beginWrite(std::uint32_t chunkSize) {
    mChunkSize = chunkSize;
    mRemaining = mLength;
    mWritten = 0;
    HLOG_DEBUG("%s: Write %d bytes to 0x%04x - 0x%04x", this->getName(), static_cast<int>(mLength),
               mAddress, mAddress + mLength - 1);
    this->mLogWaits = true;
    if (mLength > 0) return true;
    this->setTaskDone(TaskResult::OK);
    return false;
  }

  // The next chunk: its size, address and data.
  std::uint32_t nextCount() const { return std::min(mRemaining, mChunkSize); }
  std::uint32_t nextAddress() const { return mAddress + mWritten; }
  const std::uint8_t* nextData() const { return mData.data() + mWritten; }

  void logReply() const {
    HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", this->getName(),
               this->getTimeoutTimer(), static_cast<int>(this->mTimeout));
  }

  // The device acknowledged the chunk: the write moves on and ends OK when
  // nothing remains. An acknowledgement with nothing outstanding is
  // ignored (false).
  bool acknowledge() {
    if (mRemaining == 0) return false;
    const std::uint32_t step = nextCount();
    mWritten += step;
    mRemaining -= step;
    this->replyAccepted();
    this->updateProgress(Buffers::fraction(mWritten, mLength));
    if (mRemaining == 0) this->setTaskDone(TaskResult::OK);
    return true;
  }

  std::uint32_t mAddress;  // of the first byte
  std::uint32_t mChunkSize = 0;
  std::uint32_t mRemaining;
  std::uint32_t mWritten = 0;
  std::uint32_t mLength;
  std::vector<std::uint8_t> mData;
  bool mEncryption = false;
};

}  // namespace Task
