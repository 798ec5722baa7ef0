// The frame checksums: published check values, continuation, and the
// CRC-32 against zlib's over assorted inputs.
#include "tessarine/Crc.h"

#include <gtest/gtest.h>

#include <random>

#include "TestHelpers.h"

using namespace Tessarine;
using TessarineTest::Bytes;

TEST(Crc, Crc16CheckValueAndContinuation) {
  const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16Update(kCrc16Initial, check.data(), check.size()), 0x29B1);
  std::uint16_t crc = kCrc16Initial;
  for (std::uint8_t b : check) crc = crc16Update(crc, b);
  EXPECT_EQ(crc, 0x29B1);
  // Continued over a split, as the frame checksum continues the header's.
  crc = crc16Update(kCrc16Initial, check.data(), 4);
  EXPECT_EQ(crc16Update(crc, check.data() + 4, 5), 0x29B1);
  EXPECT_EQ(crc16Update(kCrc16Initial, nullptr, 0), 0xFFFF);
}

TEST(Crc, Crc32MatchesZlib) {
  const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32(check.data(), check.size()), 0xCBF43926u);
  std::mt19937 random(7);
  for (std::size_t length : {0, 1, 3, 4, 5, 63, 64, 1000, 4099}) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(crc32(data.data(), data.size()), TessarineTest::zlibCrc32(data)) << length;
    EXPECT_EQ(crc16Update(kCrc16Initial, data.data(), data.size()),
              TessarineTest::referenceCrc16(data))
        << length;
  }
}
