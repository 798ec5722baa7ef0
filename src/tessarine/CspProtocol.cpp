// The CSP layer: request frames, the receive state machine and the reply
// queue.
#include "tessarine/CspProtocol.h"

#include "core/Log.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/XorChecksum.h"

namespace Tessarine {

CspProtocol::CspProtocol() : ProtocolBase(kProtocolName) {}

CspProtocol::~CspProtocol() = default;

ProtocolBase* CspProtocol::create() { return new CspProtocol(); }

std::uint32_t CspProtocol::transmitPacket(ProtocolPacket*) { return kProtocolFailure; }

std::uint32_t CspProtocol::transmitPacket(CspPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  // n is one byte, so the frame never reaches past the 1024-byte payload.
  const unsigned int size = CspPacket::kHeaderSize + packet->length();
  ProtocolPacket out(size + 1);
  out.put(packet->bytes, size);
  out.put(Util::xorChecksum(packet->bytes, size));
  return mpLower->transmitPacket(&out);
}

std::uint32_t CspProtocol::receivePacket(ProtocolPacket* packet) {
  std::lock_guard<std::mutex> lock(mReceiveMutex);
  while (packet->hasData()) receiveByte(packet->get());
  return kProtocolSuccess;
}

void CspProtocol::store(std::uint8_t byte) {
  const unsigned int room =
      mTarget == Target::Header ? CspPacket::kHeaderSize : CspPacket::kPayloadSize;
  if (mCount >= room) {
    HLOG_ERROR("%d: cspProtocol - Serial port errors !", static_cast<int>(mCount));
    ++mCount;
    return;
  }
  const unsigned int offset = mTarget == Target::Header ? 0 : CspPacket::kHeaderSize;
  mInProgress.bytes[offset + mCount++] = byte;
}

void CspProtocol::receiveByte(std::uint8_t byte) {
  switch (mState) {
    case kIdle:
      // Nothing of an earlier reply may survive into this one.
      mInProgress = CspPacket{};
      mTarget = Target::Header;
      mCount = 0;
      store(byte);
      mState = kHeader;
      break;
    case kHeader:
      store(byte);
      if (mCount == CspPacket::kHeaderSize) {
        mTarget = Target::Payload;
        mCount = 0;
        mState = mInProgress.length() != 0 ? kPayload : kChecksum;
      }
      break;
    case kPayload:
      store(byte);
      if (mCount == mInProgress.length()) mState = kChecksum;
      break;
    case kChecksum: {
      // The checksum lands after the payload (n is at most 255).
      store(byte);
      const unsigned int size = CspPacket::kHeaderSize + mInProgress.length();
      if (Util::xorChecksum(mInProgress.bytes, size) == byte) mRxQueue.push(mInProgress);
      mState = kIdle;
      break;
    }
  }
}

bool CspProtocol::getReceivedPacket(CspPacket& packet) { return mRxQueue.pop(packet); }

}  // namespace Tessarine
