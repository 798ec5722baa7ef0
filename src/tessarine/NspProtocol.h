// Tessarine::NspProtocol ("NSP"): the message layer of the GPS watches, the
// sensor pod, the heart-rate belt and the file-system dive computer, on
// top of their stacks. It cuts the byte stream from below into NspPackets
// (12-byte header and up to 1044 data bytes), keeps the device's messages
// in a receive queue for the NSP host, and sends the messages of the
// tasks and request handlers, stamped with the connection id, the sender
// address and, when numbered, the next packet number. The layer has no
// start marker or checksum of its own: the layers below deliver whole,
// ordered bytes.
//
// Threads: receivePacket runs on the thread that polls the port; it and
// the queue operations take the layer's recursive lock. The transmit
// operations run on the task and request handler threads and take no
// lock; the packet counter and connection id are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tessarine/NspPacket.h"
#include "tessarine/ProtocolBase.h"

namespace Tessarine {

class NspProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "NSP";
  static constexpr ProtocolType kProtocolType = ProtocolType::NSP;

  NspProtocol();
  ~NspProtocol() override;

  // A new layer as registered.
  static ProtocolBase* create();

  // Bytes from below, any number per call; a message may span calls. Each
  // complete message that is not this side's own echo is queued. A header
  // announcing more than 1044 data bytes is logged and dropped, and the
  // receive state of the whole stack below is reset. Returns 0.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // NSP takes messages from above only as NspPacket: kProtocolFailure.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Stamps the message in place (connection id, NSP_FLAG_PC and, when
  // numbered, the next packet number) and sends its 12 + dataSize bytes.
  // Returns the lower layer's result; kProtocolFailure without a lower layer or
  // when dataSize exceeds the 1044-byte data area (logged, nothing sent).
  std::uint32_t transmitPacket(NspPacket* packet, bool numbered);
  // Sends the message as it is, without stamping; same failures.
  std::uint32_t transmitRawPacket(NspPacket* packet);

  // Acknowledgement and error reply to a received message: its id,
  // sub-id, connection id and packet number, no data, sent unnumbered.
  std::uint32_t transmitAckFor(const NspPacket* packet);
  std::uint32_t transmitErrorFor(const NspPacket* packet, std::uint8_t errorFlags);

  // Moves the oldest queued message into packet; false when none.
  bool getReceivedPacket(NspPacket& packet);
  bool hasReceivedPackets();

  // Drops the message in progress and resets the layer below.
  void resetReceive() override;

  // Logs the header at TRACE, one line per field.
  static void debugHeader(const NspHeader& header);
  static void copyHeader(const NspHeader* from, NspHeader* to);

  // Always false: the host routes every message.
  bool discardRxPacket(std::uint16_t packetNumber);
  bool discardTxPacket(std::uint16_t packetNumber);

  // The wire order is the memory order: nothing to do.
  static void convertEndian(NspHeader& header);

  std::uint16_t getConnectionId() const { return mConnectionId.load(); }
  void setConnectionId(std::uint16_t id) { mConnectionId.store(id); }
  std::uint16_t getPacketNumber() const { return mPacketNumber.load(); }
  std::uint8_t getOwnAddress() const { return mOwnAddress.load(); }
  // 1 (NSP_FLAG_PC) unless changed; the bridge device uses 0.
  void setOwnAddress(std::uint8_t address) { mOwnAddress.store(address); }

 private:
  enum State : std::uint32_t { kWaiting = 0, kHeader = 1, kData = 2 };

  void processPacket();
  std::uint32_t send(const NspPacket& packet);

  std::recursive_mutex mMutex;
  // Receive state, guarded by mMutex.
  std::uint32_t mState = kWaiting;
  NspPacket mInProgress{};
  std::uint8_t mHeaderBytes[kNspHeaderSize] = {};
  std::uint32_t mByteCount = 0;
  std::deque<NspPacket> mRxQueue;

  std::atomic<std::uint16_t> mPacketNumber{0};
  std::atomic<std::uint16_t> mConnectionId{0};
  std::atomic<std::uint8_t> mOwnAddress{NSP_FLAG_PC};
};

}  // namespace Tessarine
