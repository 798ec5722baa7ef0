// The serial frame layer: byte stuffing on transmit, unstuffing and frame
// delimiting on receive.
#include "tessarine/SerialFrameProtocol.h"

#include "core/Log.h"

namespace Tessarine {

SerialFrameProtocol::SerialFrameProtocol(unsigned int size)
    : ProtocolBase(kProtocolName), mSize(size), mReceive(size) {}

SerialFrameProtocol::~SerialFrameProtocol() = default;

ProtocolBase* SerialFrameProtocol::create() { return new SerialFrameProtocol(1024); }

std::uint32_t SerialFrameProtocol::transmitPacket(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  if (!packet->hasData()) {
    HLOG_ERROR("%s: empty packet", mName);
    return kProtocolFailure;
  }
  ProtocolPacket frame(mSize);
  frame.put(kFlag);
  for (const std::uint8_t b : packet->bytes()) {
    if (b == kFlag || b == kEscape) {
      frame.put(kEscape);
      frame.put(static_cast<std::uint8_t>(b ^ kEscapeXor));
    } else {
      frame.put(b);
    }
  }
  frame.put(kFlag);
  const std::uint32_t result = mpLower->transmitPacket(&frame);
  if (result != kProtocolSuccess) {
    HLOG_ERROR("%s: lower layer returned %d", mName, static_cast<int>(result));
    return kProtocolFailure;
  }
  return kProtocolSuccess;
}

void SerialFrameProtocol::appendContent(std::uint8_t byte) {
  if (mReceive.getByteCount() >= kMaxFrameSize) {
    HLOG_ERROR("%s: frame longer than %u bytes, discarding it", mName, kMaxFrameSize);
    mReceive.reset();
    mState = kDiscarding;
    return;
  }
  mReceive.put(byte);
}

std::uint32_t SerialFrameProtocol::receivePacket(ProtocolPacket* packet) {
  if (!mpUpper) return missingUpperLayer();
  if (!packet->hasData()) {
    HLOG_ERROR("%s: empty packet", mName);
    return kProtocolFailure;
  }
  packet->resetRead();
  while (packet->hasData()) {
    const std::uint8_t b = packet->get();
    switch (mState) {
      case kHunting:
        mReceive.reset();
        mReceive.ensureSize(mSize);
        if (b == kFlag) break;
        mState = kInFrame;
        [[fallthrough]];
      case kInFrame:
        if (b == kEscape) {
          mState = kEscaped;
        } else if (b == kFlag) {
          mState = kHunting;
          mReceive.resetRead();
          mpUpper->receivePacket(&mReceive);
        } else {
          appendContent(b);
        }
        break;
      case kEscaped:
        if (b == kFlag) {
          HLOG_INFO("%s: Discarding incomplete packet", mName);
          mState = kHunting;
        } else {
          mState = kInFrame;
          appendContent(static_cast<std::uint8_t>(b ^ kEscapeXor));
        }
        break;
      case kDiscarding:
        if (b == kFlag) mState = kHunting;
        break;
      default:
        mState = kHunting;
        break;
    }
  }
  return kProtocolSuccess;
}

}  // namespace Tessarine
