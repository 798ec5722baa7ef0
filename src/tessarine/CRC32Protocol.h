// Tessarine::CRC32Protocol ("CRC32Protocol"): a CRC-32 trailer (the CRC
// that zlib computes, least significant byte first) after every message.
// Messages with a wrong trailer are dropped silently. The layer keeps no
// state and takes no lock.
#pragma once

#include <cstdint>

#include "tessarine/ProtocolBase.h"

namespace Tessarine {

class CRC32Protocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "CRC32Protocol";
  static constexpr ProtocolType kProtocolType = ProtocolType::CRC32Protocol;
  static constexpr unsigned int kTrailerSize = 4;

  CRC32Protocol();
  ~CRC32Protocol() override;

  // A new layer as registered.
  static ProtocolBase* create();

  // Appends the CRC-32 of the unread bytes to the same packet and passes
  // it down; returns the lower layer's result. Fails on an empty packet.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Checks and removes the trailer of the unread bytes (the packet is
  // shortened in place) and hands the packet up when it is right. Fails
  // on 4 or fewer unread bytes.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

 private:
  std::uint32_t transmitChecked(ProtocolPacket* packet);
  std::uint32_t receiveChecked(ProtocolPacket* packet);
  // Runs a step; a standard exception from it or from a neighbour is
  // logged and becomes a failure.
  std::uint32_t guarded(std::uint32_t (CRC32Protocol::*step)(ProtocolPacket*),
                        ProtocolPacket* packet);
};

}  // namespace Tessarine
