// The NSP file and directory tasks.
#include "tasks/NspFileTasks.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

constexpr std::uint32_t kPositionCountSize = 8;

constexpr ChunkedLoop kFileReadLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                    ChunkedLoop::Rule::FullBudget, ChunkedLoop::RepeatLine::None,
                                    true, 2000};
constexpr ChunkedLoop kDirectoryReadLoop{ChunkedLoop::Trigger::ExpiredOrProgress,
                                         ChunkedLoop::Rule::FullBudget,
                                         ChunkedLoop::RepeatLine::None, false, 5000};

}  // namespace

// --- Commands with a path ----------------------------------------------

NspPathCommand::NspPathCommand(NspMsgSubId subId, const std::string& path, std::uint32_t word,
                               EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FILE, subId, device), mPath(path), mWord(word) {}

TaskResult NspPathCommand::runTask() {
  if (mPath.size() > kMaxPathLength) return refuseRequest(*this, "the path is too long");
  return NspCommandTask::runTask();
}

void NspPathCommand::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  putWordAndText(packet, mWord, mPath);
}

FileOpen::FileOpen(const std::string& path, bool write, EndDevice* device)
    : NspPathCommand(NSP_MSG_SUBID_FILE_OPEN, path, write ? 1 : 0, device) {}
const char* FileOpen::getName() const { return "NSP::FileOpen"; }

FileDelete::FileDelete(const std::string& path, EndDevice* device)
    : NspPathCommand(NSP_MSG_SUBID_FILE_DELETE, path, 0, device) {}
const char* FileDelete::getName() const { return "NSP::FileDelete"; }

DirectoryOpen::DirectoryOpen(const std::string& path, EndDevice* device)
    : NspPathCommand(NSP_MSG_SUBID_FILE_DIRECTORY_OPEN, path, 0, device) {}
const char* DirectoryOpen::getName() const { return "NSP::DirectoryOpen"; }

DirectoryCreate::DirectoryCreate(const std::string& path, EndDevice* device, NspMsgSubId subId)
    : NspPathCommand(subId, path, 0, device) {}
const char* DirectoryCreate::getName() const { return "NSP::DirectoryCreate"; }

// --- FileRead ------------------------------------------------------------

FileRead::FileRead(std::uint32_t size, EndDevice* device)
    : NspTask(NSP_MSG_ID_FILE, device), mSize(size), mRemaining(size), mData(size) {}

const char* FileRead::getName() const { return "NSP::FileRead"; }

TaskResult FileRead::runTask() { return runChunkedExchange(*this, *this, kFileReadLoop); }

void FileRead::setUpTransfer(NspPacket& request) {
  mGotPiece = false;
  mChunk = pieceLimit(mpDevice->getMaxPacketSize(), kPositionCountSize);
  mRemaining = mSize;
  mReceived = 0;
  HLOG_DEBUG("%s: FileRead %d bytes from 0x%04x - 0x%04x", getName(), static_cast<int>(mSize), 0,
             mSize - 1);
  request.header.subId = NSP_MSG_SUBID_FILE_READ;
  request.header.flags = NSP_FLAG_REQUIRE_ACK;
  request.header.dataSize = kPositionCountSize;
}

bool FileRead::fillRequest(NspPacket& request, bool) {
  putLe32(request.data, mReceived);
  putLe32(request.data + 4, std::min(mRemaining, mChunk));
  return true;
}

bool FileRead::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_FILE_READ || !(packet.header.flags & NSP_FLAG_ACK))
    return false;
  const std::uint32_t dataSize = receivedDataSize(packet);
  if (dataSize < kPositionCountSize) return false;
  const std::uint32_t position = Tessarine::readLe32(packet.data);
  const std::uint32_t count = Tessarine::readLe32(packet.data + 4);
  if (count > mRemaining || static_cast<std::uint64_t>(position) + count > mSize ||
      count > dataSize - kPositionCountSize)
    return false;
  if (count > 0) std::memcpy(mData.data() + position, packet.data + kPositionCountSize, count);
  mReceived = position + count;
  mRemaining = mSize - mReceived;
  mGotPiece = true;
  replyMovedOn(*this, false);
  if (mSize > 0) updateProgress(static_cast<float>(mReceived) / static_cast<float>(mSize));
  if (mRemaining == 0) setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t FileRead::getData(std::uint8_t* buffer, std::uint32_t size) const {
  const std::uint32_t count = std::min(mSize, size);
  if (count > 0) std::memcpy(buffer, mData.data(), count);
  return count;
}

// --- FileWrite, FileSeek, FileClose --------------------------------------

FileWrite::FileWrite(const std::uint8_t* data, std::uint32_t size, EndDevice* device)
    : NspBytesCommand(NSP_MSG_ID_FILE, NSP_MSG_SUBID_FILE_WRITE, data, size, Layout::Counted,
                      device) {}

const char* FileWrite::getName() const { return "NSP::FileWrite"; }

FileSeek::FileSeek(std::uint32_t position, EndDevice* device, NspMsgSubId subId)
    : NspCommandTask(NSP_MSG_ID_FILE, subId, device), mPosition(position) {}

const char* FileSeek::getName() const { return "NSP::FileSeek"; }

void FileSeek::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = kPositionCountSize;
  putLe32(packet.data, mPosition);
  putLe32(packet.data + 4, 0);
}

FileClose::FileClose(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FILE, NSP_MSG_SUBID_FILE_CLOSE, device) {}
const char* FileClose::getName() const { return "NSP::FileClose"; }

// --- FileSize ------------------------------------------------------------

FileSize::FileSize(EndDevice* device) : NspTask(NSP_MSG_ID_FILE, device) {}

const char* FileSize::getName() const { return "NSP::FileSize"; }

void FileSize::preparePacket(NspPacket& packet) {
  packet.header.subId = NSP_MSG_SUBID_FILE_SIZE;
  packet.header.flags |= NSP_FLAG_REQUIRE_ACK;
  packet.header.dataSize = 0;
}

bool FileSize::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_FILE_SIZE || !(packet.header.flags & NSP_FLAG_ACK))
    return true;
  if (!requireData(packet, 8)) return true;
  mSize = Tessarine::readLe32(packet.data + 4);
  setTaskDone(TaskResult::OK);
  return true;
}

// --- Directories ---------------------------------------------------------

DirectoryRead::DirectoryRead(EndDevice* device) : NspTask(NSP_MSG_ID_FILE, device) {}

const char* DirectoryRead::getName() const { return "NSP::DirectoryRead"; }

TaskResult DirectoryRead::runTask() { return runChunkedExchange(*this, *this, kDirectoryReadLoop); }

void DirectoryRead::setUpTransfer(NspPacket& request) {
  mGotBatch = false;
  request.header.subId = NSP_MSG_SUBID_FILE_DIRECTORY_READ;
  request.header.flags = NSP_FLAG_REQUIRE_ACK;
  request.header.dataSize = 0;
}

bool DirectoryRead::fillRequest(NspPacket&, bool) { return true; }

bool DirectoryRead::parseBatch(const std::uint8_t* data, std::uint32_t size,
                               std::vector<DirEntry>& entries, std::uint32_t& flags) {
  constexpr std::uint32_t kBatchHeader = 8;
  constexpr std::uint32_t kEntryHeader = 8;
  if (size < kBatchHeader) return false;
  const std::uint32_t count = Tessarine::readLe32(data);
  flags = Tessarine::readLe32(data + 4);
  std::uint32_t at = kBatchHeader;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - at < kEntryHeader) break;
    const std::uint32_t type = Tessarine::readLe32(data + at);
    const std::uint32_t length = Tessarine::readLe32(data + at + 4);
    // The name and its NUL must lie inside the batch.
    if (static_cast<std::uint64_t>(length) + 1 > size - at - kEntryHeader) break;
    DirEntry entry;
    entry.type = type;
    entry.name.assign(reinterpret_cast<const char*>(data + at + kEntryHeader), length);
    entries.push_back(std::move(entry));
    at += kEntryHeader + length + 1;
  }
  return true;
}

bool DirectoryRead::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_FILE_DIRECTORY_READ) return false;
  if (!(packet.header.flags & NSP_FLAG_ACK)) return true;
  std::uint32_t flags = 0;
  if (!parseBatch(packet.data, receivedDataSize(packet), mEntries, flags)) return false;
  ++mBatches;
  mGotBatch = true;
  replyMovedOn(*this, false);
  if (flags & 1) setTaskDone(TaskResult::OK);
  return true;
}

DirectoryClose::DirectoryClose(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_FILE, NSP_MSG_SUBID_FILE_DIRECTORY_CLOSE, device) {}
const char* DirectoryClose::getName() const { return "NSP::DirectoryClose"; }

}  // namespace Task::NSP
