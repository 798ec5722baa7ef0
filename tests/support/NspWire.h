// NSP messages as bytes, built and read straight from the header table
// (id, sub-id, flags, error flags, connection id, packet number, data
// size, then the data; multi-byte fields little-endian), so tests do not
// check the library's NSP code against itself.
#pragma once

#include <cstdint>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<std::uint8_t>;

struct WireMessage {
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
    const std::uint32_t size =
        declaredSize >= 0 ? static_cast<std::uint32_t>(declaredSize)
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

  // Reads every whole message from bytes; a trailing part is left out.
  static std::vector<WireMessage> parseAll(const Bytes& bytes) {
    std::vector<WireMessage> messages;
    std::size_t at = 0;
    while (bytes.size() - at >= 12) {
      const std::uint8_t* h = bytes.data() + at;
      WireMessage m;
      m.id = h[0];
      m.subId = h[1];
      m.flags = h[2];
      m.errorFlags = h[3];
      m.connectionId = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
      m.packetNumber = static_cast<std::uint16_t>(h[6] | (h[7] << 8));
      const std::uint32_t size = static_cast<std::uint32_t>(h[8]) | (h[9] << 8) | (h[10] << 16) |
                                 (static_cast<std::uint32_t>(h[11]) << 24);
      if (bytes.size() - at - 12 < size) break;
      m.data.assign(h + 12, h + 12 + size);
      messages.push_back(m);
      at += 12 + size;
    }
    return messages;
  }
};

}  // namespace TestSupport
