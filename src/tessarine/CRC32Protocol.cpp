// The CRC-32 trailer layer.
#include "tessarine/CRC32Protocol.h"

#include <exception>

#include "core/Log.h"
#include "tessarine/Crc.h"
#include "tessarine/LittleEndian.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

CRC32Protocol::CRC32Protocol() : ProtocolBase(kProtocolName) {}

CRC32Protocol::~CRC32Protocol() = default;

ProtocolBase* CRC32Protocol::create() { return new CRC32Protocol(); }

std::uint32_t CRC32Protocol::transmitPacket(ProtocolPacket* packet) {
  return guarded(&CRC32Protocol::transmitChecked, packet);
}

std::uint32_t CRC32Protocol::receivePacket(ProtocolPacket* packet) {
  return guarded(&CRC32Protocol::receiveChecked, packet);
}

// Both directions run through this one handler, which gets the step as a member pointer.
// Exceptions not derived from std::exception still pass through.
std::uint32_t CRC32Protocol::guarded(std::uint32_t (CRC32Protocol::*step)(ProtocolPacket*),
                                     ProtocolPacket* packet) {
  try {
    return (this->*step)(packet);
  } catch (const std::exception& e) {
    HLOG_ERROR("%s: exception: %s", mName, e.what());
    return kProtocolFailure;
  }
}

std::uint32_t CRC32Protocol::transmitChecked(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  // Refused because the receiving side does not accept a frame that holds nothing but the trailer.
  if (!packet->hasData()) {
    HLOG_ERROR("%s: empty packet", mName);
    return kProtocolFailure;
  }
  // The CRC is computed before putLe32 appends it, so it covers the message alone.
  putLe32(*packet, crc32(packet->getDataPtr(0), packet->getDataAvailable()));
  return mpLower->transmitPacket(packet);
}

std::uint32_t CRC32Protocol::receiveChecked(ProtocolPacket* packet) {
  if (!mpUpper) return missingUpperLayer();
  const unsigned int available = packet->getDataAvailable();
  // Exactly 4 bytes would be a trailer without a message, so the shortest accepted frame has 5.
  if (available <= kTrailerSize) {
    HLOG_ERROR("%s: too short packet", mName);
    return kProtocolFailure;
  }
  // The trailer has to be read before it is cut off. With 12 bytes available it starts at offset
  // 8, and the CRC is then taken over the 8 that remain.
  const std::uint32_t received = readLe32(packet->getDataPtr(available - kTrailerSize));
  packet->removeTail(kTrailerSize);
  if (crc32(packet->getDataPtr(0), packet->getDataAvailable()) == received)
    mpUpper->receivePacket(packet);
  // Also returned after a CRC mismatch, so the layer below does not see a dropped message as an
  // error.
  return kProtocolSuccess;
}

}  // namespace Tessarine
