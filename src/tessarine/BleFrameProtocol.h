// Tessarine::BleFrameProtocol ("BleFrame"): cuts what goes to the device
// into writes of at most the BLE frame size; what comes from the device
// passes up unchanged. The layer keeps no state and takes no lock.
#pragma once

#include <cstdint>

#include "tessarine/ProtocolBase.h"

namespace Tessarine {

class BleFrameProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "BleFrame";
  static constexpr ProtocolType kProtocolType = ProtocolType::BleFrame;

  // maxFrameSize: bytes per write; must be 1 to 1023 when sending.
  explicit BleFrameProtocol(std::uint32_t maxFrameSize);
  ~BleFrameProtocol() override;

  // A new layer as registered (frame size 20).
  static ProtocolBase* create();

  // Sends every byte of the packet (from its first) in writes of up to the
  // frame size; the first failing write ends it with its result. A frame
  // size outside 1..1023 throws AssertException.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Hands the same packet to the upper layer; succeeds whatever it says.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // Passes the reset to the layer below.
  void resetReceive() override;

 private:
  std::uint32_t mMaxFrameSize;
};

}  // namespace Tessarine
