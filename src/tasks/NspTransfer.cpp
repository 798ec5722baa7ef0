// The chunked exchange loop of the NSP transfer tasks and their request
// helpers.
#include "tasks/NspTransfer.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"

namespace Task {

ChunkedTransfer::~ChunkedTransfer() = default;

void ChunkedTransfer::requestSent(const NspPacket&) {}

std::uint32_t pieceLimit(std::uint32_t wanted, std::uint32_t overhead) {
  const std::uint32_t room = lessOrZero(kNspMaxDataSize, overhead);
  return std::max<std::uint32_t>(1, std::min(wanted, room));
}

void putWordAndText(NspPacket& packet, std::uint32_t word, const std::string& text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  HOLVINE_ASSERT(length + 5 <= kNspMaxDataSize);
  packet.header.dataSize = length + 5;
  putLe32(packet.data, word);
  std::memcpy(packet.data + 4, text.data(), length);
  packet.data[4 + length] = 0;
}

void replyMovedOn(NspTask& task, bool nextAtOnce) {
  if (nextAtOnce) task.mTimeout = 0;
  task.resetTimeout();
  task.mRetriesLeft = task.mRetries;
}

NspBytesCommand::NspBytesCommand(NspMsgId msgId, NspMsgSubId subId, const std::uint8_t* data,
                                 std::uint32_t size, Layout layout, EndDevice* device)
    : NspCommandTask(msgId, subId, device),
      mData(data, data ? data + size : data),
      mLayout(layout) {}

std::uint32_t NspBytesCommand::maxSize() const {
  return mLayout == Layout::Counted ? kNspMaxDataSize - 8 : kNspMaxDataSize;
}

TaskResult NspBytesCommand::runTask() {
  if (mData.size() > maxSize()) return refuseRequest(*this, "the bytes do not fit one request");
  return NspCommandTask::runTask();
}

void NspBytesCommand::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  const auto n = static_cast<std::uint32_t>(mData.size());
  std::uint32_t at = 0;
  if (mLayout == Layout::Counted) {
    putLe32(packet.data, 0);
    putLe32(packet.data + 4, n);
    at = 8;
  }
  packet.header.dataSize = at + n;
  if (n > 0) std::memcpy(packet.data + at, mData.data(), n);
}

TaskResult refuseRequest(NspTask& task, const char* reason) {
  HLOG_ERROR("%s: %s; nothing sent", task.getName(), reason);
  task.setTaskDone(TaskResult::ERROR);
  return TaskResult::ERROR;
}

TaskResult runChunkedExchange(NspTask& task, ChunkedTransfer& transfer, const ChunkedLoop& loop) {
  TaskScope scope(&task);
  NspPacket request;
  request.header = NspHeader{};
  transfer.setUpTransfer(request);
  request.header.id = static_cast<std::uint8_t>(task.getMsgId() & 0xFF);
  bool& progress = transfer.progressFlag();
  while (!task.isDone()) {
    if (!task.poll() || task.isDone()) break;
    const bool expired = task.timeoutExpired();
    if (!expired && !(loop.trigger == ChunkedLoop::Trigger::ExpiredOrProgress && progress))
      continue;
    const bool fresh = loop.rule == ChunkedLoop::Rule::FullBudget
                           ? task.mRetriesLeft == task.mRetries
                           : (!expired || task.mTimeout == 0);
    if (!fresh) {
      switch (loop.repeatLine) {
        case ChunkedLoop::RepeatLine::RetriesThenReset:
          HLOG_DEBUG("NspTask::runTask: timeout of %s, %d retries remaining", task.getName(),
                     static_cast<int>(task.mRetriesLeft) - 1);
          task.resetReceive();
          break;
        case ChunkedLoop::RepeatLine::Elapsed:
        case ChunkedLoop::RepeatLine::ElapsedThenReset:
          HLOG_TRACE("%s: runTask timeouted, elapsed %d / %d milliseconds", task.getName(),
                     task.getTimeoutTimer(), static_cast<int>(task.mTimeout));
          if (loop.repeatLine == ChunkedLoop::RepeatLine::ElapsedThenReset) task.resetReceive();
          break;
        case ChunkedLoop::RepeatLine::None:
          break;
      }
    }
    if (task.mRetriesLeft == 0 || --task.mRetriesLeft == 0) {
      if (loop.giveUpLine) HLOG_INFO("%s: Too many retries", task.getName());
      task.setTaskDone(TaskResult::ERROR_TIMEOUT);
      break;
    }
    if (!transfer.fillRequest(request, fresh)) {
      if (!task.isDone()) task.setTaskDone(TaskResult::ERROR);
      break;
    }
    if (!task.transmitPacket(request, fresh)) break;
    transfer.requestSent(request);
    task.mTimeout = task.defaultTimeout(loop.defaultTimeout);
    task.resetTimeout();
    progress = false;
  }
  return task.getResult();
}

}  // namespace Task
