// The USB frame layer: subframe building on transmit and the reassembly
// state machine on receive.
#include "tessarine/UsbFrameProtocol.h"

#include <algorithm>

#include "core/Log.h"
#include "tessarine/Crc.h"
#include "tessarine/LittleEndian.h"

namespace Tessarine {

UsbFrameProtocol::UsbFrameProtocol(unsigned int size)
    : ProtocolBase(kProtocolName), mAssembly(size), mRunningChecksum(kCrc16Initial) {}

UsbFrameProtocol::~UsbFrameProtocol() = default;

ProtocolBase* UsbFrameProtocol::create() { return new UsbFrameProtocol(64); }

std::uint32_t UsbFrameProtocol::transmitPacket(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  packet->resetRead();
  // Count the subframes from the bytes that go out, whatever room the
  // packet has to spare.
  const unsigned int length = packet->getDataAvailable();
  if (length == 0) return kProtocolSuccess;
  const unsigned int count = (length - 1) / kMaxDataPerSubframe + 1;
  if (count > 0xFFFF) {
    HLOG_ERROR("%s: message of %u bytes is too long", mName, length);
    return kProtocolFailure;
  }
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  unsigned int sequence = 0;
  while (packet->hasData()) {
    const unsigned int n = std::min(packet->getDataAvailable(), kMaxDataPerSubframe);
    const unsigned int field = sequence == 0 ? count : sequence;
    std::uint8_t header[kHeaderSize] = {sequence == 0 ? kFirstMarker : kNextMarker,
                                        static_cast<std::uint8_t>(n)};
    writeLe16(header + 2, static_cast<std::uint16_t>(field));
    const std::uint16_t headerCrc = crc16Update(kCrc16Initial, header, 4);
    writeLe16(header + 4, headerCrc);
    std::uint8_t data[kMaxDataPerSubframe];
    packet->getData(data, n);
    const std::uint16_t frameCrc = crc16Update(headerCrc, data, n);
    ProtocolPacket subframe(kHeaderSize + n + 2);
    subframe.put(header, kHeaderSize);
    subframe.put(data, n);
    putLe16(subframe, frameCrc);
    const std::uint32_t result = mpLower->transmitPacket(&subframe);
    if (result != kProtocolSuccess) return result;
    ++sequence;
  }
  return kProtocolSuccess;
}

std::uint32_t UsbFrameProtocol::receivePacket(ProtocolPacket* packet) {
  if (!mpUpper) return missingUpperLayer();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  while (packet->hasData()) receiveByte(packet->get());
  return kProtocolSuccess;
}

void UsbFrameProtocol::resetReceive() {
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mState = kWaitFirst;
  }
  if (mpLower) mpLower->resetReceive();
}

void UsbFrameProtocol::startHeader(std::uint8_t marker) {
  mHeader[0] = marker;
  mByteCount = 1;
  mRunningChecksum = kCrc16Initial;
}

bool UsbFrameProtocol::takeHeaderByte(std::uint8_t b) {
  mHeader[mByteCount++] = b;
  if (mByteCount < kHeaderSize) return false;
  mRunningChecksum = crc16Update(kCrc16Initial, mHeader, 4);
  const std::uint16_t received = readLe16(mHeader + 4);
  if (received == mRunningChecksum) return true;
  HLOG_DEBUG("UsbFrameProtocol: header checksum mismatch 0x%02x != 0x%02x", mRunningChecksum,
             received);
  mState = kWaitFirst;
  return false;
}

std::uint32_t UsbFrameProtocol::headerField() const { return readLe16(mHeader + 2); }

void UsbFrameProtocol::receiveByte(std::uint8_t b) {
  switch (mState) {
    case kWaitFirst:
      if (b == kFirstMarker) {
        startHeader(b);
        mState = kFirstHeader;
      }
      break;

    case kFirstHeader: {
      if (!takeHeaderByte(b)) break;
      const std::uint32_t total = headerField();
      if (total == 0 || total > kMaxSubframes) {
        HLOG_DEBUG("UsbFrameProtocol: header subframe count invalid %u", total);
        mState = kWaitFirst;
        break;
      }
      mTotalSubframes = total;
      mSlots.clear();
      mSlots.resize(total);
      mReceivedSubframes = 0;
      mMessageBytes = 0;
      mSequence = 0;
      mAssembly.reset();
      mExpectedLength = mHeader[1];
      mByteCount = 0;
      mState = kData;
      break;
    }

    case kWaitNext:
      if (b == kNextMarker) {
        startHeader(b);
        mAssembly.reset();
        mState = kNextHeader;
      }
      break;

    case kNextHeader: {
      if (!takeHeaderByte(b)) break;
      mSequence = headerField();
      if (mSequence >= mTotalSubframes) {
        HLOG_DEBUG("UsbFrameProtocol: header packet num invalid %02d > %02d",
                   static_cast<int>(mSequence), static_cast<int>(mTotalSubframes));
        mState = kWaitFirst;
        break;
      }
      mExpectedLength = mHeader[1];
      mByteCount = 0;
      mState = mExpectedLength == 0 ? kFrameChecksum : kData;
      break;
    }

    case kData:
      mAssembly.put(b);
      mRunningChecksum = crc16Update(mRunningChecksum, b);
      // A length of 0 on a first subframe still takes one data byte.
      if (++mByteCount >= mExpectedLength) {
        mByteCount = 0;
        mState = kFrameChecksum;
      }
      break;

    case kFrameChecksum:
      mReceivedChecksumBytes[mByteCount++] = b;
      if (mByteCount == 2) finishSubframe();
      break;

    default:
      mState = kWaitFirst;
      break;
  }
}

void UsbFrameProtocol::finishSubframe() {
  mByteCount = 0;
  const std::uint16_t received = readLe16(mReceivedChecksumBytes);
  if (received != mRunningChecksum) {
    HLOG_DEBUG("frame checksum mismatch 0x%02x != 0x%02x", received, mRunningChecksum);
    mState = kWaitFirst;
    return;
  }
  const std::uint32_t slot = mReceivedSubframes == 0 ? 0 : mSequence;
  // A repeated subframe replaces its slot, so count what the slots hold.
  const std::uint32_t bytes =
      mMessageBytes - mSlots[slot].getByteCount() + mAssembly.getByteCount();
  if (bytes > kMaxMessageSize) {
    HLOG_DEBUG("UsbFrameProtocol: message longer than %u bytes, discarding it", kMaxMessageSize);
    mSlots.clear();
    mAssembly.reset();
    mState = kWaitFirst;
    return;
  }
  mMessageBytes = bytes;
  mSlots[slot] = mAssembly;
  ++mReceivedSubframes;
  if (mReceivedSubframes < mTotalSubframes) {
    mState = kWaitNext;
    return;
  }

  ProtocolPacket message(mAssembly.getSize());
  for (ProtocolPacket& part : mSlots) {
    if (part.getByteCount() == 0) {
      HLOG_ERROR("UsbFrameProtocol: subframe data is missing");
      break;
    }
    message.append(part);
  }
  mSlots.clear();
  mAssembly.reset();
  mState = kWaitFirst;
  // The layer above gets a message of its own, so that a reset from inside
  // the delivery finds consistent state.
  mpUpper->receivePacket(&message);
}

}  // namespace Tessarine
