// Tessarine::SerialFrameProtocol ("SerialFrame"): byte-stuffed frames
// between flag bytes. On the wire: 0x7E, the content with every 0x7D and
// 0x7E sent as 0x7D followed by the byte XOR 0x20, then 0x7E.
//
// Threads: no lock. The receive state belongs to the receiving thread;
// transmissions keep no state.
#pragma once

#include <cstdint>

#include "tessarine/ProtocolBase.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

class SerialFrameProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "SerialFrame";
  static constexpr ProtocolType kProtocolType = ProtocolType::SerialFrame;

  static constexpr std::uint8_t kFlag = 0x7E;
  static constexpr std::uint8_t kEscape = 0x7D;
  static constexpr std::uint8_t kEscapeXor = 0x20;
  // Largest frame content taken from the device; a longer one is dropped
  // and the layer waits for the next flag.
  static constexpr unsigned int kMaxFrameSize = 64 * 1024;

  // size: starting room of the packets built for sending and receiving.
  explicit SerialFrameProtocol(unsigned int size);
  ~SerialFrameProtocol() override;

  // A new layer as registered (size 1024).
  static ProtocolBase* create();

  // Frames every byte of the packet (from its first) and passes the frame
  // down. Fails on an empty packet or when the lower layer fails.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Takes every byte of the packet (it is rewound first); each complete
  // frame goes to the upper layer's receivePacket (its result is ignored).
  // A frame may span several calls. Fails on an empty packet.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

 private:
  enum State : std::uint32_t { kHunting = 0, kInFrame = 1, kEscaped = 2, kDiscarding = 3 };

  void appendContent(std::uint8_t byte);

  unsigned int mSize;
  // Receive state, owned by the receiving thread.
  std::uint32_t mState = kHunting;
  ProtocolPacket mReceive;
};

}  // namespace Tessarine
