// NSP messages as bytes, built and read straight from the header table
// (id, sub-id, flags, error flags, connection id, packet number, data
// size, then the data; multi-byte fields little-endian). The emulator
// speaks through it, and tests build and read messages with it, so
// neither checks the library's NSP code against itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NspEmu {

using Bytes = std::vector<std::uint8_t>;

// Little-endian fields of the message data.
inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct WireMessage {
  static constexpr std::size_t kHeaderSize = 12;

  std::uint8_t id = 0;
  std::uint8_t subId = 0;
  std::uint8_t flags = 0;
  std::uint8_t errorFlags = 0;
  std::uint16_t connectionId = 0;
  std::uint16_t packetNumber = 0;
  Bytes data;
  // When set, written as the data size instead of data.size().
  long long declaredSize = -1;

  Bytes bytes() const {
    const std::uint32_t size = declaredSize >= 0 ? static_cast<std::uint32_t>(declaredSize)
                                                 : static_cast<std::uint32_t>(data.size());
    Bytes b{id,
            subId,
            flags,
            errorFlags,
            static_cast<std::uint8_t>(connectionId),
            static_cast<std::uint8_t>(connectionId >> 8),
            static_cast<std::uint8_t>(packetNumber),
            static_cast<std::uint8_t>(packetNumber >> 8)};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }

  // The header fields of 12 bytes; the data size they announce goes to
  // dataSize (the data is the caller's to take).
  static WireMessage fromHeader(const std::uint8_t* h, std::uint32_t& dataSize) {
    WireMessage m;
    m.id = h[0];
    m.subId = h[1];
    m.flags = h[2];
    m.errorFlags = h[3];
    m.connectionId = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
    m.packetNumber = static_cast<std::uint16_t>(h[6] | (h[7] << 8));
    dataSize = static_cast<std::uint32_t>(h[8]) | (static_cast<std::uint32_t>(h[9]) << 8) |
               (static_cast<std::uint32_t>(h[10]) << 16) |
               (static_cast<std::uint32_t>(h[11]) << 24);
    return m;
  }

  // Reads every whole message from bytes; a trailing part is left out.
  static std::vector<WireMessage> parseAll(const Bytes& bytes) {
    std::vector<WireMessage> messages;
    std::size_t at = 0;
    while (bytes.size() - at >= kHeaderSize) {
      std::uint32_t size = 0;
      WireMessage m = fromHeader(bytes.data() + at, size);
      if (bytes.size() - at - kHeaderSize < size) break;
      m.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize + size));
      messages.push_back(m);
      at += kHeaderSize + size;
    }
    return messages;
  }
};

}  // namespace NspEmu
