// Little-endian multi-byte fields of the frame layers, read from and
// written to byte buffers and packets one byte at a time.
#pragma once

#include <cstdint>

#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

inline std::uint16_t readLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t readLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void writeLe16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putLe16(ProtocolPacket& packet, std::uint16_t value) {
  packet.put(static_cast<std::uint8_t>(value & 0xFF));
  packet.put(static_cast<std::uint8_t>(value >> 8));
}

inline void putLe32(ProtocolPacket& packet, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) packet.put(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace Tessarine
