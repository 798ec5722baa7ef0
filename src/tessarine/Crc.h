// The checksums of the frame layers: CRC-16/CCITT-FALSE (polynomial
// 0x1021, most significant bit first, initial value 0xFFFF, no final XOR)
// and the CRC-32 that zlib computes (reflected 0x04C11DB7, initial value
// and final XOR 0xFFFFFFFF). Both are table driven (boost.crc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessarine {

constexpr std::uint16_t kCrc16Initial = 0xFFFF;

// Continues a CRC-16 whose value so far is crc over the given bytes; start
// with kCrc16Initial. Since there is no final XOR, the value after any
// byte is the checksum of everything fed so far.
std::uint16_t crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte);

// CRC-32 of the bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

}  // namespace Tessarine
