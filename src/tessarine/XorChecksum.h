// The XOR checksum of the serial dive-computer protocols (CSP and ACW):
// every byte of a frame XORed together, starting from an initial byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Util {

// initial XOR each of the length bytes at data; initial itself for length
// 0. data may be null only when length is 0.
std::uint8_t xorChecksum(std::uint8_t initial, const std::uint8_t* data, std::size_t length);
// The same, starting from 0.
std::uint8_t xorChecksum(const std::uint8_t* data, std::size_t length);

}  // namespace Util
