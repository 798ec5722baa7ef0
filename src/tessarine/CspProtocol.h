// Tessarine::CspProtocol ("CSP"): the request and reply protocol of the
// serial dive computers, directly on the serial port. It frames each
// request with its 3-byte header and XOR checksum and cuts the device's
// bytes into replies, which wait in a receive queue for the CSP host.
// The stream has no start marker: a reply with a wrong checksum is
// dropped and the byte after it starts the next reply.
//
// Threads: receivePacket runs on the thread that polls the host (a CSP
// task); its receive state has a lock of its own. The receive queue has
// its own lock. transmitPacket runs on the task's thread and keeps no
// state.
#pragma once

#include <cstdint>
#include <mutex>

#include "tessarine/CspPacket.h"
#include "tessarine/ProtocolBase.h"
#include "tessarine/ReplyQueue.h"

namespace Tessarine {

class CspProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "CSP";
  static constexpr ProtocolType kProtocolType = ProtocolType::CSP;

  CspProtocol();
  ~CspProtocol() override;

  // A new layer as registered.
  static ProtocolBase* create();

  // Sends bytes 0..2 of the record, its first n payload bytes (n = byte 2)
  // and their checksum as one packet. The lower layer's result, or
  // kProtocolFailure (logged) without a lower layer.
  std::uint32_t transmitPacket(CspPacket* packet);
  // CSP takes requests only as CspPacket: kProtocolFailure.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Bytes from the port, from the packet's read position on, any number
  // per call; a reply may span calls. Every reply whose checksum matches
  // is queued. Returns 0.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // Moves the oldest queued reply into packet; false when there is none.
  bool getReceivedPacket(CspPacket& packet);
  std::size_t queuedReplies() const { return mRxQueue.size(); }

 private:
  enum State : std::uint32_t { kIdle = 0, kHeader = 1, kPayload = 2, kChecksum = 3 };
  enum class Target { Header, Payload };

  void receiveByte(std::uint8_t byte);
  // Stores one byte at the write target; refused (logged, only counted)
  // when the target is full.
  void store(std::uint8_t byte);

  std::mutex mReceiveMutex;
  // Receive state, guarded by mReceiveMutex.
  std::uint32_t mState = kIdle;
  CspPacket mInProgress;
  Target mTarget = Target::Header;
  std::uint32_t mCount = 0;

  ReplyQueue<CspPacket> mRxQueue;
};

}  // namespace Tessarine
