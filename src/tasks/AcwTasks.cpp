// The ACW command tasks: the single exchange, the chunked memory read and
// write, the profile reads and the write enable.
#include "tasks/AcwTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "tasks/TaskBuffers.h"

namespace Task {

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
    : ChunkedRead(msgId, address, length, device) {}

TaskResult ReadMemory::runTask() {
  TaskScope scope(this);
  mRetries = 2;
  mRetriesLeft = 2;
  if (!beginRead(kChunkSize)) return mResult;
  runTransfer([this] {
    AcwPacket request = memoryRequest(mMsgId, mAddress, nextCount());
    mTimeout = kWait;
    return transmitPacket(request);
  });
  return mResult;
}

bool ReadMemory::processResponsePacket(AcwPacket& packet) {
  // A reply must carry data: the host's empty end packet does not count.
  const std::uint32_t count = packet.count();
  if (count == 0) return false;
  if (count > AcwPacket::kDataSize) return false;
  return takeData(packet.data(), count);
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
    : ChunkedWrite(msgId, address, data, length, device) {}

TaskResult WriteMemory::runTask() {
  TaskScope scope(this);
  if (!beginWrite(kChunkSize)) return mResult;
  runTransfer([this] {
    const std::uint32_t count = nextCount();
    AcwPacket request = memoryRequest(mMsgId, nextAddress(), count);
    std::memcpy(request.data(), nextData(), count);
    mTimeout = kWait;
    preparePacket(request);
    return transmitPacket(request);
  });
  return mResult;
}

bool WriteMemory::processResponsePacket(AcwPacket& packet) {
  logReply();
  if (packet.count() == 0) return false;
  return acknowledge();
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
