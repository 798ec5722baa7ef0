// The frame checksums over boost.crc's table-driven engines.
#include "tessarine/Crc.h"

#include <boost/crc.hpp>

namespace Tessarine {

namespace {
using Crc16Engine = boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>;
}  // namespace

// The value so far seeds a new engine. This works because without reflection or a final XOR the
// checksum is the bare remainder.
std::uint16_t crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  Crc16Engine engine(crc);
  engine.process_bytes(data, length);
  return engine.checksum();
}

std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) {
  Crc16Engine engine(crc);
  engine.process_byte(byte);
  return engine.checksum();
}

// Starts afresh on each call, so the whole message must be passed at once.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  boost::crc_32_type engine;
  engine.process_bytes(data, length);
  return engine.checksum();
}

}  // namespace Tessarine
