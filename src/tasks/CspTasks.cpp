// The CSP command tasks: the single exchange and the status check, the
// chunked memory transfers, the identification, the clock, the mixture,
// alarm, tissue setting and set point transfers, the dive mode and the
// history clears.
#include "tasks/CspTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "tasks/TaskBuffers.h"

namespace Task {

namespace {

using Buffers::copyOf;
using Buffers::copyOut;
using Buffers::fraction;

// Keeps a chunk size within 1 to maximum. The lower bound matters: with a reported packet size of
// 0 the chunk would be 0, mRemaining would never shrink and the transfer could not end. A size of
// 0 therefore becomes 1. The maximum must be at least 1, since std::clamp is undefined when its
// upper bound is below its lower one.
std::uint32_t clampChunk(std::uint32_t size, std::uint32_t maximum) {
  return std::clamp<std::uint32_t>(size, 1, maximum);
}

}  // namespace

// ---------------------------------------------------------------------------
// CspTask, CspCommandTask

CspTask::CspTask(CspMsgId msgId, EndDevice* device) : HostedTask(msgId, device) {}

CspTask::~CspTask() = default;

// mResult is not set here: a processResponsePacket override sets it through setTaskDone while
// runExchange waits for the reply. A derived task that needs another wait only assigns
// mRequestWait in its constructor, as FixedSizeRead does.
TaskResult CspTask::runTask() {
  TaskScope scope(this);
  runExchange(mRequestWait);
  return mResult;
}

const char* CspTask::getName() const { return "CspTask"; }

CspCommandTask::CspCommandTask(CspMsgId msgId, EndDevice* device) : CspTask(msgId, device) {}

const char* CspCommandTask::getName() const { return "CspCommandTask"; }

// Only a first byte of 1 finishes the task. The other codes are written to the log and answered
// with false, so an error reply sets no result here. The length test comes first because an empty
// packet has no status byte to read.
bool CspCommandTask::processResponsePacket(CspPacket& packet) {
  if (packet.length() == 0) return false;
  switch (packet.payload()[0]) {
    case 1:
      HLOG_TRACE("CSP OK response");
      setTaskDone(TaskResult::OK);
      return true;
    case 0:
      HLOG_TRACE("CSP_ERROR_UNKNOWN ");
      break;
    case 2:
      HLOG_TRACE("CSP ERROR QUERY SIZE");
      break;
    case 4:
      HLOG_TRACE("CSP ERROR CHECKSUM");
      break;
    case 5:
      HLOG_TRACE("CSP Timeout error");
      break;
    case 6:
      HLOG_TRACE("CSP Communication layer error");
      break;
    default:
      HLOG_TRACE("CSP_ERROR_UNKNOWN, bad command? ");
      break;
  }
  return false;
}

namespace CSP {

// ---------------------------------------------------------------------------
// Memory transfers

ReadMemory::ReadMemory(CspMsgId msgId, std::uint32_t address, std::uint32_t length,
                       EndDevice* device)
    : ChunkedRead(msgId, address, length, device) {}

// Asks for one chunk per request. takeData moves mAddress and mRemaining only when a reply is
// accepted, so a request built again before that asks for the same chunk. With a length of 10 and
// a chunk size of 4 the counts are 4, 4 and 2.
TaskResult ReadMemory::runTask() {
  TaskScope scope(this);
  // beginRead answers false for a length of 0 and has already set the result to OK, so mResult can
  // be returned without anything being sent.
  if (!beginRead(clampChunk(mpDevice->getMaxPacketSize(), kMaxReadChunk))) return mResult;
  runTransfer([this] {
    const std::uint32_t count = nextCount();
    CspPacket request = CspPacket::request(mMsgId);
    request.setLength(3);
    // The address goes out high byte first and has 16 bits on the wire: 0x1234 becomes 0x12, 0x34,
    // and higher bits are dropped. The count has a single byte, so kMaxReadChunk must not exceed
    // 255.
    request.payload()[0] = static_cast<std::uint8_t>(mAddress >> 8);
    request.payload()[1] = static_cast<std::uint8_t>(mAddress);
    request.payload()[2] = static_cast<std::uint8_t>(count);
    mTimeout = kReadWait;
    if (!transmitPacket(request)) return false;
    HLOG_DEBUG("CspTaskReadMemory: sent packet");
    return true;
  });
  return mResult;
}

bool ReadMemory::processResponsePacket(CspPacket& packet) {
  // The echoed address and count come first, then the data.
  const std::uint32_t length = packet.length();
  // Three header bytes and at least one data byte are needed. The test also keeps length - 3 from
  // wrapping around, as both are unsigned.
  if (length < 4) return false;
  HLOG_DEBUG("CspTaskReadMemory: received packet");
  // The data count is taken from the packet length, not from the echoed count: a reply of 35 bytes
  // holds 32 data bytes. takeData refuses more than remains, which keeps the copy inside mBuffer.
  return takeData(packet.payload() + 3, length - 3);
}

const char* ReadRam::getName() const { return "CSP::ReadRam"; }

const char* ReadEeprom::getName() const { return "CSP::ReadEeprom"; }

WriteMemory::WriteMemory(CspMsgId msgId, std::uint32_t address, const std::uint8_t* data,
                         std::uint32_t length, EndDevice* device)
    : ChunkedWrite(msgId, address, data, length, device) {}

// Sends one chunk per request. mAddress stays at the first byte here and nextAddress adds
// mWritten, which moves only in acknowledge. A chunk that is sent again thus has the same address,
// count and data.
TaskResult WriteMemory::runTask() {
  TaskScope scope(this);
  if (!beginWrite(clampChunk(mpDevice->getMaxPacketSize(), kMaxWriteChunk))) return mResult;
  runTransfer([this] {
    const std::uint32_t count = nextCount();
    const std::uint32_t address = nextAddress();
    CspPacket request = CspPacket::request(mMsgId);
    // The length byte covers the three header bytes and the data, so count may be at most 252 and
    // kMaxWriteChunk must respect that. A chunk of 32 gives a length of 35.
    request.setLength(static_cast<std::uint8_t>(count + 3));
    request.payload()[0] = static_cast<std::uint8_t>(address >> 8);
    request.payload()[1] = static_cast<std::uint8_t>(address);
    request.payload()[2] = static_cast<std::uint8_t>(count);
    std::memcpy(request.payload() + 3, nextData(), count);
    mTimeout = kWriteWait;
    // Called once header and data are in place, so an override sees the complete request and
    // anything it changes is what gets transmitted.
    preparePacket(request);
    return transmitPacket(request);
  });
  return mResult;
}

// An acknowledgement has exactly 3 bytes and a second() of 0. The step comes from nextCount and
// not from the reply, and acknowledge ignores a reply that comes when nothing remains.
bool WriteMemory::processResponsePacket(CspPacket& packet) {
  logReply();
  if (packet.second() != 0 || packet.length() != 3) return false;
  return acknowledge();
}

const char* WriteEeprom::getName() const { return "CSP::WriteEEPROM"; }

// ---------------------------------------------------------------------------
// Identification

namespace {

constexpr const char* kRavikLog = "taskQueryDevice: found a Ravik2/3 or Brisca2/Lite ";

// findCspModel returns the first row whose code matches, so each code must appear once. The last
// column is hardwareIsCode: rows 16, 17, 19 and 20 share one name, and the flag keeps them apart
// by storing the code as the major hardware version.
constexpr CspModel kModels[] = {
    {0, "NerioProd", "taskQueryDevice: found a NerioProd", 36, 240, false},
    {14, "Kalder", "taskQueryDevice: found a Kalder", 35, 120, false},
    {15, "Tesmo", "taskQueryDevice: found a Tesmo", 35, 120, false},
    {16, "Ravik3", kRavikLog, 35, 120, true},
    {17, "Ravik3", kRavikLog, 35, 120, true},
    {18, "Lumar", "taskQueryDevice: found a Lumar", 35, 120, false},
    {19, "Ravik3", kRavikLog, 35, 120, true},
    {20, "Ravik3", kRavikLog, 35, 120, true},
    {21, "Tralox", "taskQueryDevice: found a Tralox", 35, 120, false},
    {25, "Lumar2", "taskQueryDevice: found a Lumar2", 36, 240, false},
    {26, "Tesmo2", "taskQueryDevice: found a Tesmo2", 36, 240, false},
    {27, "Kalder2", "taskQueryDevice: found a Kalder2", 36, 240, false},
    {28, "Vantra", "taskQueryDevice: found a Vantra", 36, 240, false},
    {29, "BriscaZenk", "taskQueryDevice: found a BriscaZenk", 36, 240, false},
    {30, "TulloZenk", "taskQueryDevice: found a TulloZenk", 36, 240, false},
    {31, "TulloZenkRental", "taskQueryDevice: found a TulloZenkRental", 36, 240, false},
    {32, "LumarF", "taskQueryDevice: found a LumarF", 36, 240, false},
};

// A code that is recognised but never identified.
constexpr std::uint8_t kUnservedModel = 9;

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed. Codes without a row, such as 22 or 9, give null, which the caller has to test.
const CspModel* findCspModel(std::uint8_t code) {
  for (const CspModel& model : kModels)
    if (model.code == code) return &model;
  return nullptr;
}

QueryDevice::QueryDevice(EndDevice* device) : CspTask(Tessarine::CSP_MSG_ID_QUERY, device) {}

const char* QueryDevice::getName() const { return "CSP::QueryDevice"; }

// Clears what an earlier run found before the request goes out, so that a query without a usable
// reply does not leave the previous device's data behind. The request itself has no payload.
void QueryDevice::preparePacket(CspPacket& packet) {
  mInfo = NspExtendedDeviceInfo{};
  mSerialAddress = 0;
  packet.setLength(0);
}

bool QueryDevice::processResponsePacket(CspPacket& packet) {
  HLOG_TRACE("taskQueryDevice:processPacket");
  // Byte 0 is the model code and bytes 1 to 3 are the software version, so a shorter reply cannot
  // be evaluated.
  if (packet.length() < 4) return false;
  const std::uint8_t* payload = packet.payload();
  const std::uint8_t code = payload[0];
  // Tested before the lookup because kModels has no row for this code and it would otherwise be
  // logged as unknown. No result is set and mInfo is not filled in.
  if (code == kUnservedModel) {
    HLOG_TRACE("taskQueryDevice: found a Zephra");
    return true;
  }
  const CspModel* model = findCspModel(code);
  if (!model) {
    HLOG_DEBUG("Unknow device ID %d", static_cast<int>(code));
    return false;
  }
  HLOG_TEXT(LOG_LEVEL_TRACE, model->logText);
  mInfo = NspExtendedDeviceInfo{};
  // strncpy writes no terminator when the name fills the whole count. Copying one character less
  // than the field holds leaves its last byte as the fresh NspExtendedDeviceInfo set it.
  std::strncpy(mInfo.name, model->name, NspExtendedDeviceInfo::kTextSize - 1);
  mInfo.swVersion = NspVersion{payload[1], payload[2], payload[3]};
  if (model->hardwareIsCode) mInfo.hwVersion.major = code;
  mSerialAddress = model->serialAddress;
  mInfo.maxPacketSize = model->maxPacketSize;
  setTaskDone(TaskResult::OK);
  return true;
}

// ---------------------------------------------------------------------------
// Clock, commands

SetDateAndTime::SetDateAndTime(const boost::gregorian::date& date,
                               const boost::posix_time::time_duration& timeOfDay, EndDevice* device)
    : CspCommandTask(Tessarine::CSP_MSG_ID_SET_TIME, device), mTimeOfDay(timeOfDay), mDate(date) {}

const char* SetDateAndTime::getName() const { return "CSP::SetTime"; }

// Special values such as not_a_date_time have no calendar fields to encode. They are turned away
// before the exchange, so preparePacket can split the date and time without checking them again.
TaskResult SetDateAndTime::runTask() {
  TaskScope scope(this);
  if (mDate.is_special() || mTimeOfDay.is_special()) {
    HLOG_ERROR("%s: the date or time is not a calendar value, nothing sent", getName());
    setTaskDone(TaskResult::ERROR);
    return mResult;
  }
  runExchange(mRequestWait);
  return mResult;
}

// Builds seven bytes: the year high byte first, then month, day, hours, minutes and seconds. The
// year 2024 is 0x07E8 and goes out as 0x07, 0xE8; a time of 13:05:09 follows the date as 13, 5, 9.
// hours() is not reduced to a day, so the caller must pass a time of day below 24 hours.
void SetDateAndTime::preparePacket(CspPacket& packet) {
  const auto ymd = mDate.year_month_day();
  const unsigned int year = ymd.year;
  std::uint8_t* payload = packet.payload();
  payload[0] = static_cast<std::uint8_t>(year >> 8);
  payload[1] = static_cast<std::uint8_t>(year);
  payload[2] = static_cast<std::uint8_t>(ymd.month.as_number());
  payload[3] = static_cast<std::uint8_t>(ymd.day.as_number());
  payload[4] = static_cast<std::uint8_t>(mTimeOfDay.hours());
  payload[5] = static_cast<std::uint8_t>(mTimeOfDay.minutes() % 60);
  payload[6] = static_cast<std::uint8_t>(mTimeOfDay.seconds() % 60);
  packet.setLength(7);
}

ClearHistMaxDep::ClearHistMaxDep(EndDevice* device)
    : CspCommandTask(Tessarine::CSP_MSG_ID_CLEAR_HIST_MAX_DEPTH, device) {}

const char* ClearHistMaxDep::getName() const { return "CSP::ClearHistMaxDep"; }

WriteDiveMode::WriteDiveMode(std::uint8_t diveMode, EndDevice* device)
    : CspCommandTask(Tessarine::CSP_MSG_ID_WRITE_DIVE_MODE, device), mDiveMode(diveMode) {}

const char* WriteDiveMode::getName() const { return "CSP::WriteDiveMode"; }

void WriteDiveMode::preparePacket(CspPacket& packet) {
  packet.payload()[0] = mDiveMode;
  packet.setLength(1);
}

// ---------------------------------------------------------------------------
// Mixtures

ReadMixtures::ReadMixtures(CspMsgId msgId, std::uint32_t length, EndDevice* device)
    : CspTask(msgId, device), mLength(length), mRemaining(length), mBuffer(length, 0) {}

// Unlike ReadMemory this expects the whole block in a single reply, so no address or count is put
// into the request. The counters are reset first so that a repeated run starts afresh.
TaskResult ReadMixtures::runTask() {
  TaskScope scope(this);
  mRemaining = mLength;
  mReceived = 0;
  HLOG_DEBUG("%s: Read %d bytes from 0x%04x - 0x%04x", getName(), static_cast<int>(mLength), 0u,
             0u);
  runTransfer([this] {
    // The three request bytes carry nothing the device looks at.
    CspPacket request = CspPacket::request(mMsgId);
    request.setLength(3);
    mTimeout = kReadWait;
    if (!transmitPacket(request)) return false;
    HLOG_DEBUG("CspTaskReadMemory: sent packet");
    return true;
  });
  return mResult;
}

// The payload is stored from its first byte, with no header skipped. A reply shorter than mLength
// also ends the task OK; mReceived then tells how much came and limits getData. With 20 bytes
// asked and 12 received, getData hands out at most 12.
bool ReadMixtures::processResponsePacket(CspPacket& packet) {
  const std::uint32_t length = packet.length();
  if (length < 4) return false;
  HLOG_DEBUG("CspTaskReadMemory: received packet");
  // mBuffer holds exactly mLength bytes, so this test must stay ahead of the memcpy. It also keeps
  // mLength - length from wrapping below zero.
  if (length > mLength) {
    HLOG_ERROR("%s: reply carries %u bytes where %u were asked, ignored", getName(), length,
               mLength);
    return false;
  }
  std::memcpy(mBuffer.data(), packet.payload(), length);
  mReceived = length;
  mRemaining = mLength - length;
  updateProgress(fraction(mReceived, mLength));
  setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t ReadMixtures::getData(std::uint8_t* buffer, std::uint32_t size) const {
  return copyOut(mBuffer, mReceived, buffer, size);
}

const char* ReadOcMixtures::getName() const { return "CSP::ReadOcMixtures"; }

const char* ReadCcMixtures::getName() const { return "CSP::ReadCcMixtures"; }

WriteMixtures::WriteMixtures(CspMsgId msgId, const std::uint8_t* data, std::uint32_t length,
                             EndDevice* device)
    : CspTask(msgId, device), mData(copyOf(data, length)), mLength(length) {}

TaskResult WriteMixtures::runTask() {
  TaskScope scope(this);
  HLOG_DEBUG("%s: Write %d bytes to 0x%04x - 0x%04x", getName(), static_cast<int>(mLength), 0u, 0u);
  // The block goes out in one request whose length is a single byte. 255 still fits, while 256
  // would be cut to 0 by the cast in preparePacket.
  if (mLength > 255) {
    HLOG_ERROR("%s: a block of %u bytes does not fit one request, nothing sent", getName(),
               mLength);
    setTaskDone(TaskResult::ERROR);
    return mResult;
  }
  mLogWaits = true;
  runExchange(kCommandWait);
  return mResult;
}

void WriteMixtures::preparePacket(CspPacket& packet) {
  // An empty vector may return a null data pointer, which memcpy must not be given even for 0
  // bytes.
  if (mLength > 0) std::memcpy(packet.payload(), mData.data(), mLength);
  packet.setLength(static_cast<std::uint8_t>(mLength));
}

bool WriteMixtures::processResponsePacket(CspPacket& packet) {
  HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", getName(),
             getTimeoutTimer(), static_cast<int>(mTimeout));
  if (packet.length() == 0) return false;
  const std::uint8_t first = packet.payload()[0];
  // Two forms count as success: a single byte of 1, or a reply of any length whose first byte
  // repeats the packet's own id. A longer reply that merely starts with 1 is not enough unless the
  // id is 1.
  if ((packet.length() == 1 && first == 1) || first == packet.id()) {
    setTaskDone(TaskResult::OK);
    return true;
  }
  return false;
}

const char* WriteOcMixtures::getName() const { return "CSP::WriteOcMixtures"; }

const char* WriteCcMixtures::getName() const { return "CSP::WriteCcMixtures"; }

// ---------------------------------------------------------------------------
// Fixed-size reads and writes

FixedSizeRead::FixedSizeRead(CspMsgId msgId, std::uint8_t replySize, std::uint8_t bufferLength,
                             EndDevice* device)
    : CspTask(msgId, device),
      mReplySize(replySize),
      mBufferLength(bufferLength),
      mBuffer(bufferLength, 0) {
  // CspTask::runTask hands mRequestWait to runExchange, so setting it here changes the wait for
  // the derived reads without a runTask of their own.
  mRequestWait = kReadWait;
}

// The length must match exactly, as it is the only sign that the reply belongs to this read; the
// content is not examined. The buffer size comes from the caller and is checked separately:
// ReadAlarms with a bufferLength of 2 ignores its 4-byte reply.
bool FixedSizeRead::processResponsePacket(CspPacket& packet) {
  if (packet.length() != mReplySize) return false;
  if (mReplySize > mBufferLength) {
    HLOG_ERROR("%s: reply of %d bytes does not fit the %d-byte buffer, ignored", getName(),
               static_cast<int>(mReplySize), static_cast<int>(mBufferLength));
    return false;
  }
  std::memcpy(mBuffer.data(), packet.payload(), mReplySize);
  setTaskDone(TaskResult::OK);
  return true;
}

// The limit is the buffer length, not a received count. With a bufferLength of 10 and a 4-byte
// reply, the caller can get those 4 bytes and then 6 zeros; before any reply all are zeros.
// Success must therefore be read from the task result, not from the returned count.
std::uint32_t FixedSizeRead::getData(std::uint8_t* buffer, std::uint32_t size) const {
  return copyOut(mBuffer, mBufferLength, buffer, size);
}

ReadAlarms::ReadAlarms(std::uint8_t group, std::uint8_t bufferLength, EndDevice* device)
    : FixedSizeRead(Tessarine::CSP_MSG_ID_READ_ALARMS, 4, bufferLength, device), mGroup(group) {}

const char* ReadAlarms::getName() const { return "CSP::ReadAlarms"; }

void ReadAlarms::preparePacket(CspPacket& packet) {
  packet.payload()[0] = mGroup;
  packet.setLength(1);
}

ReadTissueCalcSetting::ReadTissueCalcSetting(std::uint8_t index, std::uint8_t bufferLength,
                                             EndDevice* device)
    : FixedSizeRead(Tessarine::CSP_MSG_ID_READ_TISSUE_CALC, 3, bufferLength, device),
      mIndex(index) {}

const char* ReadTissueCalcSetting::getName() const { return "CSP::ReadTissueCalcSetting"; }

void ReadTissueCalcSetting::preparePacket(CspPacket& packet) {
  packet.payload()[0] = mIndex;
  packet.setLength(1);
}

ReadSetPoint::ReadSetPoint(std::uint8_t bufferLength, EndDevice* device)
    : FixedSizeRead(Tessarine::CSP_MSG_ID_READ_SET_POINT, 8, bufferLength, device) {}

const char* ReadSetPoint::getName() const { return "CSP::ReadSetPoint"; }

FixedSizeWrite::FixedSizeWrite(CspMsgId msgId, std::uint8_t sendSize, const std::uint8_t* data,
                               std::uint8_t length, EndDevice* device)
    : CspTask(msgId, device), mSendSize(sendSize), mData(copyOf(data, length)), mLength(length) {}

// preparePacket copies mSendSize bytes out of mData without a check, so too short a block has to
// be stopped here. A longer one is accepted and only its start is sent: of 6 bytes given to
// WriteAlarms, the first 4 go out.
TaskResult FixedSizeWrite::runTask() {
  TaskScope scope(this);
  if (mLength < mSendSize) {
    HLOG_ERROR("%s: %d data bytes given where %d must be sent, nothing sent", getName(),
               static_cast<int>(mLength), static_cast<int>(mSendSize));
    setTaskDone(TaskResult::ERROR);
    return mResult;
  }
  runExchange(mRequestWait);
  return mResult;
}

void FixedSizeWrite::preparePacket(CspPacket& packet) {
  std::memcpy(packet.payload(), mData.data(), mSendSize);
  packet.setLength(mSendSize);
}

// The first parameter is unnamed and has no effect; the request consists of the first 4 data bytes
// alone.
WriteAlarms::WriteAlarms(std::uint8_t, const std::uint8_t* data, std::uint8_t length,
                         EndDevice* device)
    : FixedSizeWrite(Tessarine::CSP_MSG_ID_WRITE_ALARMS, 4, data, length, device) {}

const char* WriteAlarms::getName() const { return "CSP::WriteAlarms"; }

// Either a 4-byte reply with any content or a single byte of 1 confirms the write. The 4 bytes are
// not compared with what was sent.
bool WriteAlarms::processResponsePacket(CspPacket& packet) {
  if (packet.length() == 4 || (packet.length() == 1 && packet.payload()[0] == 1)) {
    setTaskDone(TaskResult::OK);
    return true;
  }
  return false;
}

WriteTissueCalcSetting::WriteTissueCalcSetting(std::uint8_t, const std::uint8_t* data,
                                               std::uint8_t length, EndDevice* device)
    : FixedSizeWrite(Tessarine::CSP_MSG_ID_WRITE_TISSUE_CALC, 3, data, length, device) {}

const char* WriteTissueCalcSetting::getName() const { return "CSP::WriteTissueCalcSetting"; }

// Only the length is judged: any 3-byte reply confirms the write, and a single status byte does
// not.
bool WriteTissueCalcSetting::processResponsePacket(CspPacket& packet) {
  if (packet.length() != 3) return false;
  setTaskDone(TaskResult::OK);
  return true;
}

WriteSetPoint::WriteSetPoint(const std::uint8_t* data, std::uint8_t length, EndDevice* device)
    : FixedSizeWrite(Tessarine::CSP_MSG_ID_WRITE_SET_POINT, 8, data, length, device) {}

const char* WriteSetPoint::getName() const { return "CSP::WriteSetPoint"; }

// The strictest of the three fixed-size writes: nothing but a single byte of 1 confirms it. The
// length is tested first, so payload()[0] is read only when it exists.
bool WriteSetPoint::processResponsePacket(CspPacket& packet) {
  if (packet.length() != 1 || packet.payload()[0] != 1) return false;
  setTaskDone(TaskResult::OK);
  return true;
}

// ---------------------------------------------------------------------------
// Free-dive history

ClearHistFreeDive::ClearHistFreeDive(std::uint8_t parameter, std::uint8_t payloadLength,
                                     EndDevice* device)
    : CspTask(Tessarine::CSP_MSG_ID_CLEAR_HIST_FREE_DIVE, device),
      mParameter(parameter),
      mPayloadLength(payloadLength) {
  mRequestWait = kReadWait;
}

const char* ClearHistFreeDive::getName() const { return "CSP::ClearHistFreeDive"; }

// The caller chooses the request length. A parameter of 5 with a payloadLength of 3 sends 5, 0, 0;
// with a payloadLength of 0 the parameter is left out altogether.
void ClearHistFreeDive::preparePacket(CspPacket& packet) {
  // The request record is cleared: the bytes after the parameter are 0.
  if (mPayloadLength > 0) packet.payload()[0] = mParameter;
  packet.setLength(mPayloadLength);
}

// Replies of 4 bytes or 1 byte end the task OK whatever they contain, so a status value in the
// single byte is not evaluated as it is in CspCommandTask.
bool ClearHistFreeDive::processResponsePacket(CspPacket& packet) {
  if (packet.length() != 4 && packet.length() != 1) return false;
  setTaskDone(TaskResult::OK);
  return true;
}

}  // namespace CSP
}  // namespace Task
