// The one-byte checksum of the watch's stored images (the rule store, the
// binary areas): 0 for no bytes; else the low 8 bits of the count XOR
// every byte. Any thread.
#pragma once

#include <cstdint>

namespace Tessarine {

inline std::uint8_t lrcChkSize32Sum(const std::uint8_t* bytes, std::uint32_t count) {
  if (count == 0) return 0;
  auto sum = static_cast<std::uint8_t>(count & 0xFF);
  for (std::uint32_t i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

}  // namespace Tessarine
