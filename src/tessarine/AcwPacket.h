// The ACW message record of the oldest serial dive computers, 38 bytes:
//   0 command   1 address high byte   2 address low byte
//   3 count (requests) or data length (replies)   4.. data (34 bytes)
// How many of these bytes go on the wire, and how a reply is brought into
// this shape, depends on the command (see AcwProtocol).
#pragma once

#include <cstdint>

namespace Tessarine {

// Message id (the command); only the low byte goes on the wire.
using AcwMsgId = std::uint32_t;

enum : AcwMsgId {
  ACW_MSG_ID_READ_RAM = 2,
  ACW_MSG_ID_READ_EEPROM = 5,
  ACW_MSG_ID_WRITE_EEPROM = 6,
  ACW_MSG_ID_WRITE_ENABLE = 7,
  ACW_MSG_ID_FIRST_PROFILE = 8,
  ACW_MSG_ID_NEXT_PROFILE = 9,
};

struct AcwPacket {
  static constexpr unsigned int kHeaderSize = 4;
  static constexpr unsigned int kDataSize = 34;
  static constexpr unsigned int kSize = kHeaderSize + kDataSize;
  // The byte that stands for "no address" in short replies and requests.
  static constexpr std::uint8_t kMarker = 0xA5;

  std::uint8_t bytes[kSize] = {};

  // A cleared record whose byte 0 is the command (the start of every
  // request).
  static AcwPacket request(AcwMsgId id) {
    AcwPacket packet;
    packet.bytes[0] = static_cast<std::uint8_t>(id & 0xFF);
    return packet;
  }

  std::uint8_t command() const { return bytes[0]; }
  std::uint16_t address() const { return static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]); }
  std::uint8_t count() const { return bytes[3]; }
  std::uint8_t* data() { return bytes + kHeaderSize; }
  const std::uint8_t* data() const { return bytes + kHeaderSize; }
};
static_assert(sizeof(AcwPacket) == AcwPacket::kSize);

}  // namespace Tessarine
