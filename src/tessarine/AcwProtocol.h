// Tessarine::AcwProtocol ("ACWProt"): the command protocol of the oldest
// dive computers, on a 2400-baud serial line. Frames carry no length of
// their own for every command: what a request holds and how a reply is
// read depends on the command byte.
//
// Requests: the first k record bytes and their XOR checksum, where k is 4
// for an EEPROM read (5), count + 4 for an EEPROM write (6), 2 for the
// write enable (7: byte 1 = 0xA5) and the profile reads (8, 9: byte 1 =
// 0xA5), and 0 for any other command (only the checksum 0x00 goes out).
//
// Replies are brought into the record shape: command, address (two zero
// bytes for the replies to 7..9, which carry none), length, data, and
// the checksum after the data. A length of 0xA5 marks a reply without
// data; the reply to a write (6) carries its length byte as data byte 0.
// After every reply frame the layer pauses (200 ms), as the device needs
// before the next request. A reply whose length does not fit the 34-byte
// data area is never queued.
//
// Threads: receivePacket runs on the thread that polls the host (an ACW
// task) and holds the receive lock, pauses included. The receive queue
// has its own lock. transmitPacket runs on the task's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "tessarine/AcwPacket.h"
#include "tessarine/ProtocolBase.h"
#include "tessarine/ReplyQueue.h"

namespace Tessarine {

class AcwProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "ACWProt";
  static constexpr ProtocolType kProtocolType = ProtocolType::ACWProt;
  static constexpr std::chrono::milliseconds kDefaultReplyPause{200};

  // Reply forms, set by the command byte that starts a reply.
  enum ReplyForm : std::uint8_t { kNoAddress = 0, kWithAddress = 1, kZeroCommand = 100 };

  AcwProtocol();
  ~AcwProtocol() override;

  // A new layer as registered.
  static ProtocolBase* create();

  // Sets the bytes the command needs (see above) in the record and sends
  // its k bytes and their checksum. The lower layer's result; kProtocolFailure
  // without a lower layer, and for a write whose count does not fit the
  // record's data area (both logged, nothing sent).
  std::uint32_t transmitPacket(AcwPacket* packet);
  // ACW takes requests only as AcwPacket: kProtocolFailure.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Bytes from the port, from the packet's read position on; a reply may
  // span calls. Returns 0. May sleep (the pause after each reply frame).
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // Stores one reply byte at the write target; refused (logged, only
  // counted) when the target is full.
  void addData(unsigned char byte);
  // Appends a copy of the reply to the receive queue.
  void processPacket(AcwPacket& packet);
  // Moves the oldest queued reply into packet; false (packet untouched)
  // when there is none.
  bool getReceivedPacket(AcwPacket& packet);
  std::size_t queuedReplies() const { return mRxQueue.size(); }

  // The pause after each reply frame (tests and fuzzing shorten it).
  void setReplyPause(std::chrono::milliseconds pause) { mReplyPause = pause; }

 private:
  enum State : std::uint32_t { kIdle = 0, kHeader = 1, kData = 2, kChecksum = 3 };
  enum class Target { Header, Data };

  void receiveByte(std::uint8_t byte);

  std::mutex mReceiveMutex;
  // Receive state, guarded by mReceiveMutex.
  std::uint32_t mState = kIdle;
  AcwPacket mInProgress;
  Target mTarget = Target::Header;
  std::uint32_t mCount = 0;
  std::uint8_t mReplyForm = kWithAddress;

  ReplyQueue<AcwPacket> mRxQueue;
  std::chrono::milliseconds mReplyPause = kDefaultReplyPause;  // set before use
};

}  // namespace Tessarine
