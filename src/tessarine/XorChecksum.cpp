// The XOR checksum of the CSP and ACW frames.
#include "tessarine/XorChecksum.h"

namespace Util {

std::uint8_t xorChecksum(std::uint8_t initial, const std::uint8_t* data, std::size_t length) {
  std::uint8_t sum = initial;
  for (std::size_t i = 0; i < length; ++i) sum ^= data[i];
  return sum;
}

std::uint8_t xorChecksum(const std::uint8_t* data, std::size_t length) {
  return xorChecksum(0, data, length);
}

}  // namespace Util
