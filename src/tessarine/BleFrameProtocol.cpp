// The BLE frame layer: write splitting on transmit, pass-through on
// receive.
#include "tessarine/BleFrameProtocol.h"

#include <algorithm>
#include <vector>

#include "core/Exceptions.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

BleFrameProtocol::BleFrameProtocol(std::uint32_t maxFrameSize)
    : ProtocolBase(kProtocolName), mMaxFrameSize(maxFrameSize) {}

BleFrameProtocol::~BleFrameProtocol() = default;

ProtocolBase* BleFrameProtocol::create() { return new BleFrameProtocol(20); }

std::uint32_t BleFrameProtocol::transmitPacket(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  // Rewinds so that the whole packet is sent, including bytes that were already read.
  packet->resetRead();
  // The size is checked here and not in the constructor. Zero has to be refused because the loop
  // would then never use up the packet.
  HOLVINE_ASSERT(mMaxFrameSize < 1024);
  HOLVINE_ASSERT(mMaxFrameSize > 0);
  std::vector<std::uint8_t> chunk(mMaxFrameSize);
  while (packet->hasData()) {
    // Returns fewer bytes for the last piece: 50 bytes with a frame size of 20 go out as 20, 20
    // and 10. An empty packet causes no write and succeeds.
    const unsigned int n = packet->getData(chunk.data(), mMaxFrameSize);
    ProtocolPacket write(chunk.data(), n);
    const std::uint32_t result = mpLower->transmitPacket(&write);
    if (result != kProtocolSuccess) return result;
  }
  return kProtocolSuccess;
}

std::uint32_t BleFrameProtocol::receivePacket(ProtocolPacket* packet) {
  if (!mpUpper) return missingUpperLayer();
  mpUpper->receivePacket(packet);
  return kProtocolSuccess;
}

void BleFrameProtocol::resetReceive() {
  if (mpLower) mpLower->resetReceive();
}

}  // namespace Tessarine
