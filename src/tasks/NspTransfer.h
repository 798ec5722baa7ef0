// What the NSP transfer tasks share. The chunked exchange: a loop of requests in
// which every accepted reply moves the transfer on and the next request
// goes out at once, while an expired wait repeats the last request until
// the retry budget is spent. The tasks differ in what wakes the loop
// (the wait only, or also a reply), in how a request is judged new or a
// repeat, in the line a repeat logs and in their default time-out; those
// are the ChunkedLoop parameters. What goes into a request is the task's
// own, through ChunkedTransfer. Then the small helpers of their
// requests and replies.
//
// Threads: runs wholly on the calling thread, like every task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/NspTask.h"

namespace Task {

struct ChunkedLoop {
  // What wakes the loop to send: the expired wait, or also the task's
  // progress flag (a reply moved the transfer on since the last request).
  enum class Trigger { Expired, ExpiredOrProgress };
  // New request or repeat: new when the budget is full (the last reply
  // refilled it, or nothing went out yet), or new when the wait has not
  // expired or the time-out is 0 (an accepted reply sets it to 0).
  enum class Rule { FullBudget, WaitRunning };
  // What a repeat logs: nothing; DEBUG "timeout of ..., n retries
  // remaining" followed by a reset of the receive side; TRACE "runTask
  // timeouted, elapsed ..."; the same followed by a reset.
  enum class RepeatLine { None, RetriesThenReset, Elapsed, ElapsedThenReset };

  Trigger trigger;
  Rule rule;
  RepeatLine repeatLine;
  bool giveUpLine;               // INFO "%s: Too many retries" when the budget runs out
  std::uint32_t defaultTimeout;  // ms, unless "NSPTasks.defaultTimeout" is set
};

// The task's side of a chunked exchange.
class ChunkedTransfer {
 public:
  virtual ~ChunkedTransfer();

  // Set-up of one run, inside the task scope, and the request header
  // (sub-id, flags, data size; the loop sets the id).
  virtual void setUpTransfer(NspPacket& request) = 0;
  // Fills the request before it goes out: the next piece when fresh (it
  // goes out numbered), a repeat otherwise (unnumbered, keeping its
  // number; most tasks leave it unchanged). False when the task cannot
  // go on; the task is then finished (ERROR when the task did not say).
  virtual bool fillRequest(NspPacket& request, bool fresh) = 0;
  // The request has gone out (with its packet number).
  virtual void requestSent(const NspPacket& request);
  // The progress flag that a moving reply sets and every send clears.
  virtual bool& progressFlag() = 0;
};

// Runs the exchange inside a task scope and returns the task's result.
TaskResult runChunkedExchange(NspTask& task, ChunkedTransfer& transfer, const ChunkedLoop& loop);

// The bytes of a piece when `overhead` bytes of each request are the
// task's own: the wanted size kept to what the data area leaves (and at
// least 1, so a transfer always moves).
std::uint32_t pieceLimit(std::uint32_t wanted, std::uint32_t overhead);
// Ends a task whose request cannot be built (a host-given text, path or
// piece too long for the data area) before anything is sent: logs the
// reason at ERROR and returns ERROR. The task is not started.
TaskResult refuseRequest(NspTask& task, const char* reason);

// The data bytes of a received message that can be read: its dataSize,
// never more than the data area.
inline std::uint32_t receivedDataSize(const NspPacket& packet) {
  return packet.header.dataSize < kNspMaxDataSize ? packet.header.dataSize : kNspMaxDataSize;
}

// A 32-bit little-endian word into four bytes.
inline void putLe32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The request data of a word and a text: the word at bytes 0..3, the
// text from byte 4 and a NUL; sets the data size. The text must leave
// room for the NUL (at most kNspMaxDataSize - 5 bytes).
void putWordAndText(NspPacket& packet, std::uint32_t word, const std::string& text);

// A reply moved the transfer on: the budget is refilled and the wait
// restarted; with nextAtOnce the time-out is set to 0, so the next
// request goes out without waiting.
void replyMovedOn(NspTask& task, bool nextAtOnce);

// A command that carries bytes copied at construction, either counted
// (data bytes 0..3 zero, 4..7 the count, then the bytes) or bare (the
// bytes from data byte 0). Bytes the data area cannot carry are refused
// before anything is sent.
class NspBytesCommand : public NspCommandTask {
 public:
  enum class Layout { Counted, Bare };

  NspBytesCommand(NspMsgId msgId, NspMsgSubId subId, const std::uint8_t* data, std::uint32_t size,
                  Layout layout, EndDevice* device);
  // ERROR at once, sending nothing, for more bytes than maxSize().
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;

  // The most bytes one request carries in the layout.
  std::uint32_t maxSize() const;
  const std::vector<std::uint8_t>& bytes() const { return mData; }

 protected:
  std::vector<std::uint8_t> mData;
  Layout mLayout;
};

// a - b, or 0 when b is larger.
constexpr std::uint32_t lessOrZero(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

}  // namespace Task
