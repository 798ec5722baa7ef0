// The NSP block loads and saves (settings, descriptors, points of
// interest, binary areas), the waypoint count and the settings text.
#include "tasks/NspSettingsTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

constexpr ChunkedLoop kLoadLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                ChunkedLoop::Rule::FullBudget,
                                ChunkedLoop::RepeatLine::RetriesThenReset, true, 5000};
constexpr ChunkedLoop kDescriptorLoop{ChunkedLoop::Trigger::Expired, ChunkedLoop::Rule::WaitRunning,
                                      ChunkedLoop::RepeatLine::ElapsedThenReset, true, 5000};
constexpr ChunkedLoop kSaveLoop{ChunkedLoop::Trigger::Expired, ChunkedLoop::Rule::WaitRunning,
                                ChunkedLoop::RepeatLine::Elapsed, false, 5000};
constexpr ChunkedLoop kWaypointLoop{ChunkedLoop::Trigger::Expired, ChunkedLoop::Rule::FullBudget,
                                    ChunkedLoop::RepeatLine::RetriesThenReset, true, 5000};

// The device's largest data length, or the default before the task has a
// device (a task list gives it one when it runs the task).
std::uint32_t maxPacketSize(const EndDevice* device) {
  return device ? device->getMaxPacketSize() : EndDevice::kDefaultMaxPacketSize;
}

void traceResponse(const NspTask& task) {
  HLOG_TRACE("%s: processResponsePacket, elapsed %d / %d milliseconds", task.getName(),
             task.getTimeoutTimer(), static_cast<int>(task.mTimeout));
}

// Clears the first `count` bytes of the data area.
void clearData(NspPacket& packet, std::uint32_t count) {
  std::memset(packet.data, 0, std::min(count, kNspMaxDataSize));
}

}  // namespace

// --- Loads ---------------------------------------------------------------

NspBlockLoad::NspBlockLoad(NspMsgId msgId, NspMsgSubId subId, EndDevice* device, bool checked)
    : NspCommandTask(msgId, subId, device), mMaxData(maxPacketSize(device)), mChecked(checked) {}

TaskResult NspBlockLoad::runTask() {
  return runChunkedExchange(*this, *this, mChecked ? kDescriptorLoop : kLoadLoop);
}

void NspBlockLoad::setUpTransfer(NspPacket& request) {
  mDataSize = 0;
  mPieceSize = 0;
  mGotPiece = false;
  request.header.subId = static_cast<std::uint8_t>(mSubId & 0xFF);
  request.header.dataSize = 4;
}

bool NspBlockLoad::fillRequest(NspPacket& request, bool fresh) {
  if (fresh) preparePacket(request);
  return true;
}

void NspBlockLoad::preparePacket(NspPacket& packet) {
  if (!mChecked) clearData(packet, mMaxData);
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = 4;
  putLe32(packet.data, mReplyPosition);
  mSentPosition = mReplyPosition;
}

bool NspBlockLoad::processResponsePacket(NspPacket& packet) {
  const NspHeader& header = packet.header;
  if (mChecked) {
    if (header.subId != (mSubId & 0xFF)) return false;
    if (!(header.flags & NSP_FLAG_ACK)) return true;
  } else {
    traceResponse(*this);
    if (header.subId != (mSubId & 0xFF) || !(header.flags & NSP_FLAG_ACK)) return false;
    if (header.dataSize == 0) {
      HLOG_ERROR("NspTask: received packet (0x%02x) size is zero, ignoring", header.packetNumber);
      return false;
    }
  }
  // The piece must come with its position word and flag, and the whole
  // reply must fit the reply record.
  if (header.dataSize < kReplyOverhead || header.dataSize > kRecordSize) {
    HLOG_ERROR("%s: received invalid packet (0x%02x) size (%d), ignoring", getName(),
               header.packetNumber, static_cast<int>(header.dataSize));
    return false;
  }
  mReplyPosition = Tessarine::readLe32(packet.data);
  mReplyLast = Tessarine::readLe16(packet.data + 4);
  mPieceSize = header.dataSize - kReplyOverhead;
  mpData.insert(mpData.end(), packet.data + kReplyOverhead, packet.data + header.dataSize);
  mDataSize = static_cast<std::uint32_t>(mpData.size());
  mGotPiece = true;
  replyMovedOn(*this, true);
  if (mReplyLast != 0) setTaskDone(TaskResult::OK);
  return true;
}

SettingsLoad::SettingsLoad(EndDevice* device)
    : NspBlockLoad(NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_LOAD, device, false) {}
const char* SettingsLoad::getName() const { return "NSP::SettingsLoad"; }

PoisLoad::PoisLoad(EndDevice* device)
    : NspBlockLoad(NSP_MSG_ID_APP_CUSTOM, kPoisLoadSubId, device, false) {}
const char* PoisLoad::getName() const { return "NSP::PoisLoad"; }

GetBinaryAreas::GetBinaryAreas(EndDevice* device)
    : NspBlockLoad(NSP_MSG_ID_APP_CUSTOM, kBinaryAreasSubId, device, false) {}
const char* GetBinaryAreas::getName() const { return "NSP::GetBinaryAreas"; }

DescriptorLoad::DescriptorLoad(EndDevice* device)
    : DescriptorLoad(NSP_MSG_ID_SETTINGS, kDescriptorLoadSubId, device) {}

DescriptorLoad::DescriptorLoad(NspMsgId msgId, NspMsgSubId subId, EndDevice* device)
    : NspBlockLoad(msgId, subId, device, true) {}

const char* DescriptorLoad::getName() const { return "NSP::DescriptorLoad"; }

void DescriptorLoad::init() {
  mDataSize = 0;
  mPieceSize = 0;
  mpData.clear();
  mReplyPosition = 0;
  mReplyLast = 0;
}

void DescriptorLoad::setUpTransfer(NspPacket& request) {
  init();
  NspBlockLoad::setUpTransfer(request);
}

// --- Saves ---------------------------------------------------------------

NspBlockSave::NspBlockSave(NspMsgId msgId, NspMsgSubId subId, const std::uint8_t* block,
                           std::uint32_t size, EndDevice* device)
    : NspCommandTask(msgId, subId, device),
      mpBlock(block),
      mSize(block ? size : 0),
      mMaxData(lessOrZero(maxPacketSize(device), NspStreamWriteRequest::kSize)) {}

TaskResult NspBlockSave::runTask() { return runChunkedExchange(*this, *this, kSaveLoop); }

void NspBlockSave::setUpTransfer(NspPacket& request) {
  mPosition = 0;
  mPiece = 0;
  mRecord = NspStreamWriteRequest{};
  mRecord.first = 1;
  mGotAck = false;
  request.header.dataSize = 0;
}

void NspBlockSave::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  clearData(packet, mMaxData);
}

bool NspBlockSave::fillRequest(NspPacket& request, bool fresh) {
  if (fresh) preparePacket(request);
  // New or repeat, the piece is cut again at the same position.
  const std::uint32_t limit = pieceLimit(mMaxData, NspStreamWriteRequest::kSize);
  if (!nextNspPacket(mRecord, mPiece, mPosition, limit, mSize, mpBlock)) {
    setTaskDone(TaskResult::ERROR);
    return false;
  }
  request.header.dataSize = mPiece + NspStreamWriteRequest::kSize;
  mRecord.position = positionWord(mPosition);
  mRecord.writeTo(request.data);
  if (mPiece > 0)
    std::memcpy(request.data + NspStreamWriteRequest::kSize, mpBlock + mPosition, mPiece);
  return true;
}

bool NspBlockSave::processResponsePacket(NspPacket& packet) {
  traceResponse(*this);
  if (packet.header.subId != (mSubId & 0xFF)) return false;
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  replyMovedOn(*this, true);
  mGotAck = true;
  if (mRecord.last) {
    setTaskDone(TaskResult::OK);
    return true;
  }
  mRecord.first = 0;
  mPosition += mPiece;
  return true;
}

SettingsSave::SettingsSave(const std::uint8_t* block, std::uint32_t size, EndDevice* device)
    : NspBlockSave(NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_SAVE, block, size, device) {}

const char* SettingsSave::getName() const { return "NSP::SettingsSave"; }

std::uint32_t SettingsSave::positionWord(std::uint32_t position) const {
  return position == 0 ? 0 : position - kBlockHeaderSize;
}

PoisSave::PoisSave(const std::uint8_t* block, std::uint32_t size, EndDevice* device)
    : NspBlockSave(NSP_MSG_ID_APP_CUSTOM, kPoisSaveSubId, block, size, device) {}

const char* PoisSave::getName() const { return "NSP::PoisSave"; }

std::uint32_t PoisSave::positionWord(std::uint32_t) const { return 0; }

// --- GetWaypointAmount ---------------------------------------------------

GetWaypointAmount::GetWaypointAmount(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_APP_CUSTOM, kWaypointAmountSubId, device),
      mMaxData(maxPacketSize(device)) {}

const char* GetWaypointAmount::getName() const { return "NSP::GetWaypointAmount"; }

TaskResult GetWaypointAmount::runTask() { return runChunkedExchange(*this, *this, kWaypointLoop); }

void GetWaypointAmount::setUpTransfer(NspPacket& request) {
  mGotReply = false;
  request.header.dataSize = 0;
}

bool GetWaypointAmount::fillRequest(NspPacket& request, bool fresh) {
  if (fresh) preparePacket(request);
  return true;
}

void GetWaypointAmount::preparePacket(NspPacket& packet) {
  clearData(packet, mMaxData);
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = 0;
}

bool GetWaypointAmount::processResponsePacket(NspPacket& packet) {
  traceResponse(*this);
  if (packet.header.subId != kWaypointAmountSubId || !(packet.header.flags & NSP_FLAG_ACK))
    return false;
  if (packet.header.dataSize == 0) {
    HLOG_ERROR("NspTask: received packet (0x%02x) size is zero, ignoring",
               packet.header.packetNumber);
    return false;
  }
  if (!requireData(packet, 2)) return true;
  mAmount = Tessarine::readLe16(packet.data);
  mGotReply = true;
  replyMovedOn(*this, true);
  setTaskDone(TaskResult::OK);
  return true;
}

// --- Settings as text ----------------------------------------------------

SettingsRead::SettingsRead(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_SAVE_TO_FILE, device) {}

const char* SettingsRead::getName() const { return "NSP::SettingsRead"; }

bool SettingsRead::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_SETTINGS_SAVE_TO_FILE) return false;
  const std::uint32_t dataSize = receivedDataSize(packet);
  mText.clear();
  if (dataSize > 4) {
    const auto* text = reinterpret_cast<const char*>(packet.data + 4);
    mText.assign(text, strnlen(text, dataSize - 4));
  }
  setTaskDone(TaskResult::OK);
  return true;
}

SettingsWrite::SettingsWrite(const std::string& text, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_LOAD_FROM_FILE, device),
      mText(text) {}

const char* SettingsWrite::getName() const { return "NSP::SettingsWrite"; }

TaskResult SettingsWrite::runTask() {
  if (mText.size() > kMaxTextLength) return refuseRequest(*this, "the text is too long");
  return NspCommandTask::runTask();
}

void SettingsWrite::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  putWordAndText(packet, 0, mText);
}

}  // namespace Task::NSP
