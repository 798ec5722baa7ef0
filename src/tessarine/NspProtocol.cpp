// The NSP layer: receive state machine and queue, stamping and sending,
// acknowledgements, error replies and the header log.
#include "tessarine/NspProtocol.h"

#include <cstring>

#include "core/Log.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

NspProtocol::NspProtocol() : ProtocolBase(kProtocolName) {}

NspProtocol::~NspProtocol() = default;

ProtocolBase* NspProtocol::create() { return new NspProtocol(); }

std::uint32_t NspProtocol::receivePacket(ProtocolPacket* packet) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  packet->resetRead();
  HLOG_TRACE("NspProtocol:receivePacket, %d bytes", packet->getDataAvailable());
  while (packet->hasData()) {
    if (mState == kData) {
      // The data area in one copy: as much as is announced and has come.
      const std::uint32_t wanted = mInProgress.header.dataSize - mByteCount;
      mByteCount += packet->getData(mInProgress.data + mByteCount, wanted);
      if (mByteCount == mInProgress.header.dataSize) {
        processPacket();
        mState = kWaiting;
      }
      continue;
    }
    const std::uint8_t byte = packet->get();
    switch (mState) {
      case kWaiting:
        mByteCount = 0;
        mHeaderBytes[mByteCount++] = byte;
        mState = kHeader;
        break;
      case kHeader:
        mHeaderBytes[mByteCount++] = byte;
        if (mByteCount == kNspHeaderSize) {
          mInProgress.header = decodeNspHeader(mHeaderBytes);
          debugHeader(mInProgress.header);
          const std::uint32_t size = mInProgress.header.dataSize;
          if (size == 0) {
            processPacket();
            mState = kWaiting;
          } else if (size <= kNspMaxDataSize) {
            // The data state is entered only with 1..1044 bytes announced.
            mByteCount = 0;
            mState = kData;
          } else {
            HLOG_ERROR(
                "NspProtocol: received packet has invalid data size in header, ignoring %d bytes.",
                static_cast<int>(size));
            resetReceive();
          }
        }
        break;
      case kData:  // taken above
        break;
    }
  }
  return kProtocolSuccess;
}

void NspProtocol::processPacket() {
  HLOG_TRACE("NspProtocol: processPacket");
  if ((mInProgress.header.flags & NSP_FLAG_ADDRESS_MASK) ==
      (mOwnAddress.load() & NSP_FLAG_ADDRESS_MASK)) {
    HLOG_DEBUG("NspProtocol: Packet is from us, ignoring");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mRxQueue.push_back(mInProgress);
}

std::uint32_t NspProtocol::transmitPacket(ProtocolPacket*) { return kProtocolFailure; }

std::uint32_t NspProtocol::transmitPacket(NspPacket* packet, bool numbered) {
  if (!mpLower) return missingLowerLayer();
  packet->header.connectionId = mConnectionId.load();
  packet->header.flags |= NSP_FLAG_PC;
  if (numbered) packet->header.packetNumber = mPacketNumber.fetch_add(1);
  debugHeader(packet->header);
  return send(*packet);
}

std::uint32_t NspProtocol::transmitRawPacket(NspPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  debugHeader(packet->header);
  return send(*packet);
}

std::uint32_t NspProtocol::send(const NspPacket& packet) {
  const std::uint32_t size = packet.header.dataSize;
  if (size > kNspMaxDataSize) {
    HLOG_ERROR("NspProtocol: message of %u data bytes does not fit the data area, not sent.", size);
    return kProtocolFailure;
  }
  std::uint8_t header[kNspHeaderSize];
  encodeNspHeader(packet.header, header);
  ProtocolPacket out(kNspHeaderSize + size);
  out.put(header, kNspHeaderSize);
  if (size > 0) out.put(packet.data, size);
  return mpLower->transmitPacket(&out);
}

std::uint32_t NspProtocol::transmitAckFor(const NspPacket* packet) {
  NspPacket reply;
  reply.header = packet->header;
  reply.header.flags =
      static_cast<std::uint8_t>((packet->header.flags & 0xF0) | mOwnAddress.load() | NSP_FLAG_ACK);
  reply.header.errorFlags = 0;
  reply.header.dataSize = 0;
  return transmitPacket(&reply, false);
}

std::uint32_t NspProtocol::transmitErrorFor(const NspPacket* packet, std::uint8_t errorFlags) {
  NspPacket reply;
  reply.header = packet->header;
  reply.header.flags =
      static_cast<std::uint8_t>((packet->header.flags & 0xF8) | mOwnAddress.load());
  reply.header.errorFlags = errorFlags;
  reply.header.dataSize = 0;
  return transmitPacket(&reply, false);
}

bool NspProtocol::getReceivedPacket(NspPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (mRxQueue.empty()) return false;
  packet = mRxQueue.front();
  mRxQueue.pop_front();
  return true;
}

bool NspProtocol::hasReceivedPackets() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return !mRxQueue.empty();
}

void NspProtocol::resetReceive() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mState = kWaiting;
  mByteCount = 0;
  if (mpLower) mpLower->resetReceive();
}

void NspProtocol::debugHeader(const NspHeader& header) {
  if (!Holvine::isLogged(LOG_LEVEL_TRACE)) return;
  HLOG_TRACE("NspHeader:");
  HLOG_TRACE("Flags: 0x%02x ( %s)", header.flags, nspFlagNames(header.flags).c_str());
  HLOG_TRACE("Errorflags: 0x%02x ( %s)", header.errorFlags,
             nspErrorFlagNames(header.errorFlags).c_str());
  HLOG_TRACE("PacketNumber: 0x%02x", header.packetNumber);
  HLOG_TRACE("ConnectionId: %d", header.connectionId);
  HLOG_TRACE("Id: 0x%02x, subId: 0x%02x (%s)", header.id, header.subId,
             nspMessageName(header.id, header.subId).c_str());
  HLOG_TRACE("Data size: %d bytes", static_cast<int>(header.dataSize));
}

void NspProtocol::copyHeader(const NspHeader* from, NspHeader* to) { *to = *from; }

bool NspProtocol::discardRxPacket(std::uint16_t) { return false; }

bool NspProtocol::discardTxPacket(std::uint16_t) { return false; }

void NspProtocol::convertEndian(NspHeader&) {}

}  // namespace Tessarine
