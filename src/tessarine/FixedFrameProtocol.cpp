// The fixed frame layer: chunking with a CRC-16 trailer on transmit, the
// frame state machine on receive.
#include "tessarine/FixedFrameProtocol.h"

#include <algorithm>

#include "core/Log.h"
#include "tessarine/Crc.h"
#include "tessarine/LittleEndian.h"

namespace Tessarine {

FixedFrameProtocol::FixedFrameProtocol(unsigned int size)
    : ProtocolBase(kProtocolName), mReceive(size) {}

FixedFrameProtocol::~FixedFrameProtocol() = default;

ProtocolBase* FixedFrameProtocol::create() { return new FixedFrameProtocol(64); }

std::uint32_t FixedFrameProtocol::transmitPacket(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  packet->resetRead();
  while (packet->hasData()) {
    std::uint8_t content[kMaxContent];
    const unsigned int n = packet->getData(content, kMaxContent);
    const std::uint8_t length = static_cast<std::uint8_t>(n);
    std::uint16_t crc = crc16Update(kCrc16Initial, length);
    crc = crc16Update(crc, content, n);
    ProtocolPacket frame(64);
    frame.put(kStart);
    frame.put(length);
    frame.put(content, n);
    putLe16(frame, crc);
    const std::uint32_t result = mpLower->transmitPacket(&frame);
    if (result != kProtocolSuccess) {
      HLOG_ERROR("%s: lower layer returned %d", mName, static_cast<int>(result));
      return result;
    }
  }
  return kProtocolSuccess;
}

std::uint32_t FixedFrameProtocol::receivePacket(ProtocolPacket* packet) {
  while (packet->hasData()) {
    const std::uint8_t b = packet->get();
    switch (mState) {
      case kHunting:
        if (b == kStart) mState = kLength;
        break;
      case kLength:
        mFrameLength = b;
        mByteCount = 0;
        mRunningChecksum = crc16Update(kCrc16Initial, b);
        mReceive.ensureSize(b);
        mReceive.reset();
        mState = kContent;
        break;
      case kContent:
        mReceive.put(b);
        mRunningChecksum = crc16Update(mRunningChecksum, b);
        // A length of 0 still takes one content byte.
        if (++mByteCount >= mFrameLength) {
          mByteCount = 0;
          mState = kChecksum;
        }
        break;
      case kChecksum:
        mReceivedChecksumBytes[mByteCount++] = b;
        if (mByteCount < 2) break;
        mByteCount = 0;
        mState = kHunting;
        {
          const std::uint16_t received = readLe16(mReceivedChecksumBytes);
          if (received != mRunningChecksum) {
            HLOG_ERROR("FixedFrameProtocol: invalid checksum received %04x != %04x", received,
                       mRunningChecksum);
          } else if (mpUpper) {
            mReceive.resetRead();
            mpUpper->receivePacket(&mReceive);
          }
        }
        break;
      default:
        mState = kHunting;
        break;
    }
  }
  return kProtocolSuccess;
}

}  // namespace Tessarine
