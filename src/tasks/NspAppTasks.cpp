// The watch application's request tasks: settings set, PMEM slices and
// raw ranges, raw writes, sport mode and satellite data writes, ages,
// status commands and waypoints.
#include "tasks/NspAppTasks.h"

#include <algorithm>

#include "core/Log.h"
#include "tasks/NspTransfer.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

// Data bytes in front of a PMEM chunk: byte 1 status, bytes 4-7 the size.
constexpr std::uint32_t kPmemStatusAt = 1;
constexpr std::uint32_t kPmemChunkAt = 8;
// The four index bytes stand in front of the record in the get request, its reply and the set
// request alike.
constexpr std::uint32_t kWaypointIndexSize = 4;

// The chunk loop of the application writes: as the memory writes, with the
// task's own wait per chunk.
ChunkedLoop writeLoop(std::uint32_t timeout) {
  return ChunkedLoop{ChunkedLoop::Trigger::ExpiredOrProgress, ChunkedLoop::Rule::FullBudget,
                     ChunkedLoop::RepeatLine::Elapsed, false, timeout};
}

// Reads byte 1 without checking the length, so callers must first call requireData for at least
// two bytes.
bool pmemFailed(const NspPacket& packet) {
  return (packet.data[kPmemStatusAt] & kPmemStatusFailed) != 0;
}

}  // namespace

// --- Settings set -------------------------------------------------------

AppReadSettingsBase::AppReadSettingsBase(std::size_t size, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppReadSettings, device), mBuffer(size, 0) {}

const char* AppReadSettingsBase::getName() const { return "NspTaskAppReadSettings"; }

bool AppReadSettingsBase::processResponsePacket(NspPacket& packet) {
  // A packet that is not an acknowledgement leaves the buffer and the done state untouched, so the
  // task goes on.
  if (!isAcknowledgement(packet)) return true;
  // The copy is bounded on both sides. With a buffer of 100 bytes and a reply of 80, the last 20
  // keep the zeros from construction; a reply of 120 is cut to 100.
  const std::size_t n = std::min<std::size_t>(receivedDataSize(packet), mBuffer.size());
  std::memcpy(mBuffer.data(), packet.data, n);
  setTaskDone(TaskResult::OK);
  return true;
}

// The set is copied into the task, so the caller's memory needs to stay valid only during
// construction. It must hold size readable bytes.
AppWriteSettingsBase::AppWriteSettingsBase(const void* set, std::size_t size, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppWriteSettings, device),
      mSet(static_cast<const std::uint8_t*>(set), static_cast<const std::uint8_t*>(set) + size) {}

const char* AppWriteSettingsBase::getName() const { return "NspTaskAppWriteSettings"; }

TaskResult AppWriteSettingsBase::runTask() {
  // The length is checked before the exchange starts because preparePacket copies the whole set
  // into the packet without a check of its own.
  if (mSet.size() > kNspMaxDataSize) return refuseRequest(*this, "settings set too long");
  return NspCommandTask::runTask();
}

void AppWriteSettingsBase::preparePacket(NspPacket& packet) {
  // The base runs first so that the data size set below is the one that stands when the packet is
  // sent.
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = static_cast<std::uint32_t>(mSet.size());
  std::memcpy(packet.data, mSet.data(), mSet.size());
}

// --- Log memory, slice by slice ----------------------------------------

PMemCountTask::PMemCountTask(NspMsgSubId subId, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, subId, device) {}

void PMemCountTask::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  // Set after the base call, so that a wait chosen there cannot replace the one for counting.
  mTimeout = defaultTimeout(kPmemCountTimeout);
}

bool PMemCountTask::processResponsePacket(NspPacket& packet) {
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  // The count lies in bytes 2 and 3, so four bytes must be present before it is read. Bytes 2C 01
  // there give 300.
  if (!requireData(packet, 4)) return true;
  mCount = Tessarine::readLe16(packet.data + 2);
  setTaskDone(TaskResult::OK);
  return true;
}

PMemSliceCount::PMemSliceCount(EndDevice* device) : PMemCountTask(kAppSliceCount, device) {}
const char* PMemSliceCount::getName() const { return "NSP::PMemSliceCount"; }

PMemDataCount::PMemDataCount(EndDevice* device) : PMemCountTask(kAppDataCount, device) {}
const char* PMemDataCount::getName() const { return "NSP::PMemDataCount"; }

PMemCursorTask::PMemCursorTask(NspMsgSubId subId, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, subId, device) {}

// Shared by the begin and next steps, which bring back only a status. Two data bytes are enough to
// reach it, and the failure bit alone decides between ERROR and OK.
bool PMemCursorTask::processResponsePacket(NspPacket& packet) {
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  if (!requireData(packet, kPmemStatusAt + 1)) return true;
  setTaskDone(pmemFailed(packet) ? TaskResult::ERROR : TaskResult::OK);
  return true;
}

PMemSliceBeginTask::PMemSliceBeginTask(EndDevice* device)
    : PMemCursorTask(kAppSliceBegin, device) {}
const char* PMemSliceBeginTask::getName() const { return "NSP::PMemSliceBegin"; }

PMemSliceNextTask::PMemSliceNextTask(EndDevice* device) : PMemCursorTask(kAppSliceNext, device) {}
const char* PMemSliceNextTask::getName() const { return "NSP::PMemSliceNext"; }

PMemDataBeginTask::PMemDataBeginTask(EndDevice* device) : PMemCursorTask(kAppDataBegin, device) {}
const char* PMemDataBeginTask::getName() const { return "NSP::PMemDataBegin"; }

// The limit applies to the sum of all chunks of one block, not to a single chunk.
PMemDataNextTask::PMemDataNextTask(EndDevice* device, std::uint32_t limit)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppDataNext, device), mLimit(limit) {}

const char* PMemDataNextTask::getName() const { return "NSP::PMemDataNext"; }

// Collects one block over several replies. The checks run from the fixed front to the chunk
// itself: size field, status, bytes present, then room under the limit. A chunk is stored only
// after passing all of them.
bool PMemDataNextTask::processResponsePacket(NspPacket& packet) {
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  if (!requireData(packet, kPmemChunkAt)) return true;
  const std::uint32_t size = Tessarine::readLe32(packet.data + 4);
  // The size comes from the device and must be bounded before it is added to the chunk offset
  // below. A size of FFFFFFFC hex plus 8 would wrap to 4 in 32 bits and pass the length check.
  if (size > kMaxPmemChunk) {
    HLOG_ERROR("PMemDataNextTask::processResponsePacket size of data (%d) exceeds max size (%d)",
               static_cast<int>(size), static_cast<int>(kMaxPmemChunk));
    setTaskDone(TaskResult::ERROR);
    return false;
  }
  // Tested before the chunk's bytes are required, so a failure reply may consist of the eight
  // front bytes alone.
  if (pmemFailed(packet)) {
    setTaskDone(TaskResult::ERROR);
    return true;
  }
  if (!requireData(packet, kPmemChunkAt + size)) return true;
  // The room left is compared instead of a sum, which could overflow. With a limit of 1000 and 900
  // bytes held, a chunk of 100 still fits and one of 101 ends the task. As the total grows only by
  // sizes that passed here, it stays within the limit.
  if (size > mLimit - mTotal) {
    HLOG_ERROR("PMemDataNextTask: the block passes %u bytes, more than the log memory holds",
               mLimit);
    setTaskDone(TaskResult::PROTOCOL_ERROR);
    return true;
  }
  // Chunks are appended in the order they arrive and kept apart; the total counts their data bytes
  // without the eight front bytes.
  mChunks.emplace_back(packet.data + kPmemChunkAt, packet.data + kPmemChunkAt + size);
  mTotal += size;
  if (packet.header.flags & NSP_FLAG_DATA_CONTINUE) {
    // The next chunk comes with the following packet number; wait afresh.
    replyMovedOn(*this, false);
    return true;
  }
  // A chunk without the continue flag is the last one, and only here does the block end OK.
  setTaskDone(TaskResult::OK);
  return true;
}

// --- Ages, status commands ---------------------------------------------

AppAgeTask::AppAgeTask(NspMsgSubId subId, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, subId, device) {}

bool AppAgeTask::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  // A longer reply is cut to the age size; a shorter one overwrites only the first bytes of the
  // age.
  const std::size_t n = std::min<std::size_t>(receivedDataSize(packet), kAgeSize);
  std::memcpy(mAge.data(), packet.data, n);
  setTaskDone(TaskResult::OK);
  return true;
}

NspTaskAppGetSgeeAge::NspTaskAppGetSgeeAge(EndDevice* device) : AppAgeTask(kAppSgeeAge, device) {}
const char* NspTaskAppGetSgeeAge::getName() const { return "NspTaskAppGetSgeeAge"; }

NspTaskAppGetGlonassAge::NspTaskAppGetGlonassAge(EndDevice* device)
    : AppAgeTask(kAppGlonassAge, device) {}
const char* NspTaskAppGetGlonassAge::getName() const { return "NspTaskAppGetGlonassAge"; }

// Only the pointer to the name is kept, so the text must outlive the task, as a string literal
// does.
AppCommand::AppCommand(NspMsgSubId subId, const char* name, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, subId, device), mName(name) {}

const char* AppCommand::getName() const { return mName; }

NspTaskWritePmemRawFinalize::NspTaskWritePmemRawFinalize(std::uint32_t address, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppPmemRawFinalize, device), mAddress(address) {}

const char* NspTaskWritePmemRawFinalize::getName() const { return "NspTaskWritePmemRawFinalize"; }

// Sends two 32-bit little-endian words, the address and then zero. Address 00012000 hex goes out
// as 00 20 01 00, followed by four zero bytes.
void NspTaskWritePmemRawFinalize::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = 8;
  putLe32(packet.data, mAddress);
  putLe32(packet.data + 4, 0);
}

// --- Raw reads and writes ----------------------------------------------

NspTaskReadPmemRaw::NspTaskReadPmemRaw(std::uint32_t address, std::uint32_t length,
                                       EndDevice* device)
    : ReadMemory(NSP_MSG_ID_APP_CUSTOM, kAppReadPmemRaw, address, length, device) {}

const char* NspTaskReadPmemRaw::getName() const { return "NspTaskReadPmemRaw"; }

AppWriteTask::AppWriteTask(NspMsgSubId subId, std::uint32_t address, const std::uint8_t* data,
                           std::uint32_t length, std::uint32_t timeout, EndDevice* device)
    : WriteMemory(NSP_MSG_ID_APP_CUSTOM, address, data, length, device), mChunkTimeout(timeout) {
  // The WriteMemory constructor is called without a sub id, so it is set here, before the task can
  // run.
  setSubId(subId);
}

// The task's own wait takes effect here, through the loop settings; preparePacket only logs it.
TaskResult AppWriteTask::runTask() {
  return runChunkedExchange(*this, *this, writeLoop(mChunkTimeout));
}

void AppWriteTask::preparePacket(NspPacket& packet) {
  WriteMemory::preparePacket(packet);
  HLOG_TRACE("%s: setting timeout %d", getName(), static_cast<int>(mChunkTimeout));
}

NspTaskWritePmemRaw::NspTaskWritePmemRaw(std::uint32_t address, const std::uint8_t* data,
                                         std::uint32_t length, EndDevice* device)
    : AppWriteTask(kAppWritePmemRaw, address, data, length, kSatelliteWriteTimeout, device) {}

const char* NspTaskWritePmemRaw::getName() const { return "NspTaskWritePmemRaw"; }

// The caller gives no address for this write; it starts at 0, as the satellite data write does,
// but uses the default wait.
NspTaskWriteCustomModes::NspTaskWriteCustomModes(const std::uint8_t* data, std::uint32_t length,
                                                 EndDevice* device)
    : AppWriteTask(kAppWriteCustomModes, 0, data, length, NspTask::kDefaultTimeout, device) {}

const char* NspTaskWriteCustomModes::getName() const { return "NspTaskWriteCustomModes"; }

NspTaskWriteSgee::NspTaskWriteSgee(const std::uint8_t* data, std::uint32_t length,
                                   EndDevice* device)
    : AppWriteTask(kAppWriteSgee, 0, data, length, kSatelliteWriteTimeout, device) {}

const char* NspTaskWriteSgee::getName() const { return "NspTaskWriteSgee"; }

// --- Waypoints -----------------------------------------------------------

NspTaskNumWaypoints::NspTaskNumWaypoints(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppNumWaypoints, device) {}

const char* NspTaskNumWaypoints::getName() const { return "NspTaskNumWaypoints"; }

bool NspTaskNumWaypoints::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  // The count is a 32-bit value at the start of the data, so bytes 05 00 00 00 give 5. With fewer
  // than four bytes the count stays unchanged.
  if (!requireData(packet, 4)) return true;
  mCount = Tessarine::readLe32(packet.data);
  setTaskDone(TaskResult::OK);
  return true;
}

// The index is reduced to its low 16 bits and not refused: 65535 stays as it is, 65536 becomes 0
// and 65537 becomes 1.
WaypointGetBase::WaypointGetBase(std::uint32_t index, std::size_t recordSize, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppGetWaypoint, device),
      mIndex(index % 65536u),
      mRecord(recordSize, 0) {}

const char* WaypointGetBase::getName() const { return "NspTaskGetWaypoint"; }

void WaypointGetBase::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  // The request is as long as the reply it expects: a record of 60 bytes makes 64, with the
  // record's part sent as zeros.
  const std::size_t size = kWaypointIndexSize + mRecord.size();
  packet.header.dataSize = static_cast<std::uint32_t>(size);
  // Clearing must come before the index is written, since it covers the index bytes too.
  std::memset(packet.data, 0, size);
  putLe32(packet.data, mIndex);
}

bool WaypointGetBase::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  // Unlike the settings read, a partial record is not taken: the index and the full record must be
  // present before anything is copied.
  if (!requireData(packet, static_cast<std::uint32_t>(kWaypointIndexSize + mRecord.size())))
    return true;
  std::memcpy(mRecord.data(), packet.data + kWaypointIndexSize, mRecord.size());
  setTaskDone(TaskResult::OK);
  return true;
}

// Copies the record, so the caller may change or free it once the task is built.
WaypointSetBase::WaypointSetBase(const void* record, std::size_t recordSize, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kAppSetWaypoint, device),
      mRecord(static_cast<const std::uint8_t*>(record),
              static_cast<const std::uint8_t*>(record) + recordSize) {}

const char* WaypointSetBase::getName() const { return "NspTaskSetWaypoint"; }

void WaypointSetBase::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = static_cast<std::uint32_t>(kWaypointIndexSize + mRecord.size());
  // The index field is sent as zero, and the record follows at byte 4, the same place where the
  // get reply carries it.
  putLe32(packet.data, 0);
  std::memcpy(packet.data + kWaypointIndexSize, mRecord.data(), mRecord.size());
}

}  // namespace Task::NSP
