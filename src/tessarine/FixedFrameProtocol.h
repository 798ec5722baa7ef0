// Tessarine::FixedFrameProtocol ("FixedFrame"): frames of at most 60
// content bytes. On the wire: 0x7A, the content length n, n content
// bytes, and the CRC-16/CCITT-FALSE of the length byte and the content,
// little-endian.
//
// Threads: no lock. The receive state belongs to the receiving thread;
// transmissions keep no state.
#pragma once

#include <cstdint>

#include "tessarine/ProtocolBase.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

class FixedFrameProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "FixedFrame";
  static constexpr ProtocolType kProtocolType = ProtocolType::FixedFrame;

  static constexpr std::uint8_t kStart = 0x7A;
  static constexpr unsigned int kMaxContent = 60;

  // size: starting room of the receive buffer.
  explicit FixedFrameProtocol(unsigned int size);
  ~FixedFrameProtocol() override;

  // A new layer as registered (size 64).
  static ProtocolBase* create();

  // Sends every byte of the packet (from its first) as frames of up to 60
  // content bytes. Stops at the first frame the lower layer fails and
  // returns its result. An empty packet sends nothing and succeeds.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Takes the unread bytes; every frame whose checksum is right goes to
  // the upper layer's receivePacket (when there is one; its result is
  // ignored). A frame may span several calls.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

 private:
  enum State : std::uint32_t { kHunting = 0, kLength = 1, kContent = 2, kChecksum = 3 };

  // Receive state, owned by the receiving thread.
  std::uint32_t mState = kHunting;
  ProtocolPacket mReceive;
  std::uint16_t mRunningChecksum = 0;
  std::uint8_t mReceivedChecksumBytes[2] = {};
  std::uint8_t mFrameLength = 0;
  std::uint8_t mByteCount = 0;
};

}  // namespace Tessarine
