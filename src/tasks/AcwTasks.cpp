// The ACW command tasks: the single exchange, the chunked memory read and
// write, the profile reads and the write enable.
#include "tasks/AcwTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "tasks/TaskBuffers.h"

namespace Task {

using Buffers::copyOf;
using Buffers::copyOut;
using Buffers::fraction;

AcwTask::AcwTask(AcwMsgId msgId, EndDevice* device) : HostedTask(msgId, device) {}

AcwTask::~AcwTask() = default;

TaskResult AcwTask::runTask() {
  TaskScope scope(this);
  runExchange(kWait);
  return mResult;
}

const char* AcwTask::getName() const { return "AcwTask"; }

namespace ACW {

namespace {

// The request of a memory transfer: command, address (high byte first),
// count.
AcwPacket memoryRequest(AcwMsgId id, std::uint32_t address, std::uint32_t count) {
  AcwPacket request = AcwPacket::request(id);
  request.bytes[1] = static_cast<std::uint8_t>(address >> 8);
  request.bytes[2] = static_cast<std::uint8_t>(address);
  request.bytes[3] = static_cast<std::uint8_t>(count);
  return request;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory read

ReadMemory::ReadMemory(AcwMsgId msgId, std::uint32_t address, std::uint32_t length,
                       EndDevice* device)
    : AcwTask(msgId, device),
      mAddress(address),
      mRemaining(length),
      mLength(length),
      mBuffer(length, 0) {}

TaskResult ReadMemory::runTask() {
  TaskScope scope(this);
  mChunkSize = kChunkSize;
  mRemaining = mLength;
  mReceived = 0;
  HLOG_DEBUG("%s: Read %d bytes from 0x%04x - 0x%04x", getName(), static_cast<int>(mLength),
             mAddress, mAddress + mLength - 1);
  mRetries = 2;
  mRetriesLeft = 2;
  if (mLength == 0) {
    setTaskDone(TaskResult::OK);
    return mResult;
  }
  runTransfer([this] {
    if (mChunkSize >= mRemaining) mChunkSize = mRemaining;
    AcwPacket request = memoryRequest(mMsgId, mAddress, mChunkSize);
    mTimeout = kWait;
    return transmitPacket(request);
  });
  return mResult;
}

bool ReadMemory::processResponsePacket(AcwPacket& packet) {
  const std::uint32_t count = packet.count();
  if (count == 0) return false;
  if (count > AcwPacket::kDataSize || count > mRemaining) {
    HLOG_ERROR("%s: reply carries %u data bytes where %u remain, ignored", getName(), count,
               mRemaining);
    return false;
  }
  std::memcpy(mBuffer.data() + mReceived, packet.data(), count);
  mReceived += count;
  mRemaining -= count;
  mAddress += count;
  replyAccepted();
  updateProgress(fraction(mReceived, mLength));
  if (mRemaining == 0) setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t ReadMemory::getData(std::uint8_t* buffer, std::uint32_t size) const {
  return copyOut(mBuffer, mReceived, buffer, size);
}

ReadRam::ReadRam(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(Tessarine::ACW_MSG_ID_READ_RAM, address, length, device) {}

const char* ReadRam::getName() const { return "ACW::ReadRam"; }

ReadEeprom::ReadEeprom(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(Tessarine::ACW_MSG_ID_READ_EEPROM, address, length, device) {}

const char* ReadEeprom::getName() const { return "ACW::ReadEeprom"; }

// ---------------------------------------------------------------------------
// Memory write

WriteMemory::WriteMemory(AcwMsgId msgId, std::uint32_t address, const std::uint8_t* data,
                         std::uint32_t length, EndDevice* device)
    : AcwTask(msgId, device),
      mAddress(address),
      mRemaining(length),
      mLength(length),
      mData(copyOf(data, length)) {}

void WriteMemory::setEncryption(bool encrypted) { mEncryption = encrypted; }

TaskResult WriteMemory::runTask() {
  TaskScope scope(this);
  mChunkSize = kChunkSize;
  mRemaining = mLength;
  mWritten = 0;
  HLOG_DEBUG("%s: Write %d bytes to 0x%04x - 0x%04x", getName(), static_cast<int>(mLength),
             mAddress, mAddress + mLength - 1);
  if (mLength == 0) {
    setTaskDone(TaskResult::OK);
    return mResult;
  }
  mLogWaits = true;
  runTransfer([this] {
    const std::uint32_t count = std::min(mRemaining, mChunkSize);
    AcwPacket request = memoryRequest(mMsgId, mAddress + mWritten, count);
    std::memcpy(request.data(), mData.data() + mWritten, count);
    mTimeout = kWait;
    preparePacket(request);
    return transmitPacket(request);
  });
  return mResult;
}

bool WriteMemory::processResponsePacket(AcwPacket& packet) {
  HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", getName(),
             getTimeoutTimer(), static_cast<int>(mTimeout));
  if (packet.count() == 0 || mRemaining == 0) return false;
  const std::uint32_t step = std::min(mRemaining, mChunkSize);
  mWritten += step;
  mRemaining -= step;
  replyAccepted();
  updateProgress(fraction(mWritten, mLength));
  if (mRemaining == 0) setTaskDone(TaskResult::OK);
  return true;
}

WriteEeprom::WriteEeprom(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                         EndDevice* device)
    : WriteMemory(Tessarine::ACW_MSG_ID_WRITE_EEPROM, address, data, length, device) {}

const char* WriteEeprom::getName() const { return "ACW::WriteEEPROM"; }

// ---------------------------------------------------------------------------
// Profiles

ReadProfile::ReadProfile(AcwMsgId msgId, std::uint32_t&, EndDevice* device)
    : AcwTask(msgId, device), mProfile(kProfileSize, 0) {}

TaskResult ReadProfile::runTask() {
  TaskScope scope(this);
  // Puts the host's time-out back on every way out, exceptions included.
  struct RestoreTimeout {
    ReadProfile& task;
    ~RestoreTimeout() {
      if (task.mpHost) task.mpHost->setActivityTimeout(kActivityTimeout);
    }
  } restore{*this};
  mReceived = 0;
  HLOG_DEBUG("Read profile...");
  runTransfer([this] {
    AcwPacket request = AcwPacket::request(mMsgId);
    mTimeout = kWait;
    if (!transmitPacket(request)) return false;
    mpHost->setActivityTimeout(kProfileActivityTimeout);
    return true;
  });
  return mResult;
}

bool ReadProfile::processResponsePacket(AcwPacket& packet) {
  const std::uint32_t count = packet.count();
  if (count > AcwPacket::kDataSize) return false;
  if (count > kProfileSize - mReceived) {
    HLOG_ERROR("%s: the profile grows past %u bytes, read stopped", getName(), kProfileSize);
    setTaskDone(TaskResult::ERROR);
    return true;
  }
  std::memcpy(mProfile.data() + mReceived, packet.data(), count);
  mReceived += count;
  replyAccepted();
  updateProgress(fraction(mReceived, kProfileSize));
  if (count <= 31) setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t ReadProfile::getData(std::uint8_t* buffer, std::uint32_t size) const {
  return copyOut(mProfile, mReceived, buffer, size);
}

ReadFirstProfile::ReadFirstProfile(std::uint32_t& profileNumber, EndDevice* device)
    : ReadProfile(Tessarine::ACW_MSG_ID_FIRST_PROFILE, profileNumber, device) {}

const char* ReadFirstProfile::getName() const { return "ACW::ReadFirstProfile"; }

ReadNextProfile::ReadNextProfile(std::uint32_t& profileNumber, EndDevice* device)
    : ReadProfile(Tessarine::ACW_MSG_ID_NEXT_PROFILE, profileNumber, device) {}

const char* ReadNextProfile::getName() const { return "ACW::ReadNextProfile"; }

// ---------------------------------------------------------------------------
// Write enable

WriteEnable::WriteEnable(EndDevice* device) : AcwTask(Tessarine::ACW_MSG_ID_WRITE_ENABLE, device) {}

const char* WriteEnable::getName() const { return "ACW::WriteEnable"; }

void WriteEnable::preparePacket(AcwPacket& packet) {
  packet.bytes[0] = static_cast<std::uint8_t>(Tessarine::ACW_MSG_ID_WRITE_ENABLE);
  packet.bytes[3] = AcwPacket::kMarker;
}

bool WriteEnable::processResponsePacket(AcwPacket&) {
  setTaskDone(TaskResult::OK);
  return true;
}

}  // namespace ACW
}  // namespace Task
