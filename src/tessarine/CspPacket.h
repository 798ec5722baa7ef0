// The CSP message record of the serial dive computers, 1027 bytes:
//   0 message id   1 second header byte (0 in every request)
//   2 payload length n (0..255)   3.. payload (1024 bytes, n used)
// On the wire: the 3 header bytes, the n payload bytes and one checksum
// byte, the XOR of the header and payload bytes (Util::xorChecksum).
#pragma once

#include <cstdint>

namespace Tessarine {

// Message id; only the low byte goes on the wire.
using CspMsgId = std::uint32_t;

enum : CspMsgId {
  CSP_MSG_ID_READ_RAM = 2,
  CSP_MSG_ID_READ_EEPROM = 5,
  CSP_MSG_ID_WRITE_EEPROM = 6,
  CSP_MSG_ID_QUERY = 15,
  CSP_MSG_ID_SET_TIME = 16,
  CSP_MSG_ID_CLEAR_HIST_MAX_DEPTH = 32,
  CSP_MSG_ID_READ_OC_MIXTURES = 48,
  CSP_MSG_ID_WRITE_OC_MIXTURES = 49,
  CSP_MSG_ID_READ_ALARMS = 50,
  CSP_MSG_ID_WRITE_ALARMS = 51,
  CSP_MSG_ID_READ_TISSUE_CALC = 52,
  CSP_MSG_ID_WRITE_TISSUE_CALC = 53,
  CSP_MSG_ID_READ_SET_POINT = 54,
  CSP_MSG_ID_WRITE_SET_POINT = 55,
  CSP_MSG_ID_READ_CC_MIXTURES = 56,
  CSP_MSG_ID_WRITE_CC_MIXTURES = 57,
  CSP_MSG_ID_WRITE_DIVE_MODE = 58,
  CSP_MSG_ID_CLEAR_HIST_FREE_DIVE = 64,
};

struct CspPacket {
  static constexpr unsigned int kHeaderSize = 3;
  static constexpr unsigned int kPayloadSize = 1024;
  static constexpr unsigned int kSize = kHeaderSize + kPayloadSize;
  // The longest frame: 3 header bytes, 255 payload bytes, the checksum.
  static constexpr unsigned int kMaxFrameSize = kHeaderSize + 255 + 1;

  std::uint8_t bytes[kSize] = {};

  // A cleared record whose byte 0 is the id (the start of every request).
  static CspPacket request(CspMsgId id) {
    CspPacket packet;
    packet.bytes[0] = static_cast<std::uint8_t>(id & 0xFF);
    return packet;
  }

  std::uint8_t id() const { return bytes[0]; }
  std::uint8_t second() const { return bytes[1]; }
  std::uint8_t length() const { return bytes[2]; }
  void setLength(std::uint8_t n) { bytes[2] = n; }
  std::uint8_t* payload() { return bytes + kHeaderSize; }
  const std::uint8_t* payload() const { return bytes + kHeaderSize; }
};
static_assert(sizeof(CspPacket) == CspPacket::kSize);

}  // namespace Tessarine
