// The packet buffer: cursor rules, allocation, copying, appending and the
// hexadecimal rendering.
#include "tessarine/ProtocolPacket.h"

#include <gtest/gtest.h>

#include "core/Exceptions.h"

using Tessarine::ProtocolPacket;

TEST(ProtocolPacket, NewPacketHasNothingToRead) {
  ProtocolPacket packet;
  EXPECT_FALSE(packet.hasData());
  EXPECT_EQ(packet.getDataAvailable(), 0u);
  unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(packet.getData(buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(packet.getDataPtr(0), nullptr);
  // Reading past the end is refused instead of reading out of bounds.
  EXPECT_THROW(packet.get(), AssertException);
  EXPECT_THROW(packet.peek(), AssertException);
}

TEST(ProtocolPacket, CursorAfterPutAndGet) {
  ProtocolPacket packet;
  packet.put(0x01);
  packet.put(0x02);
  packet.put(0x03);
  EXPECT_EQ(packet.get(), 0x01);
  EXPECT_EQ(packet.getDataAvailable(), 2u);
  EXPECT_EQ(packet.peek(), 0x02);
  EXPECT_EQ(packet.peek(), 0x02);
  ASSERT_NE(packet.getDataPtr(1), nullptr);
  EXPECT_EQ(*packet.getDataPtr(1), 0x03);
  EXPECT_EQ(packet.getDataPtr(2), nullptr);
  EXPECT_EQ(packet.getDataPtr(0xFFFFFFFFu), nullptr);
}

TEST(ProtocolPacket, GetDataCopiesOnlyUnreadBytes) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  ProtocolPacket packet(bytes, sizeof bytes);
  packet.get();
  unsigned char buffer[10] = {};
  EXPECT_EQ(packet.getData(buffer, sizeof buffer), 4u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[3], 5);
  EXPECT_EQ(buffer[4], 0);
  EXPECT_FALSE(packet.hasData());
  EXPECT_EQ(packet.getReadPosition(), 5u);
}

TEST(ProtocolPacket, AllocatedSizeAgainstByteCount) {
  ProtocolPacket packet(54);
  for (unsigned char b = 0; b < 6; ++b) packet.put(b);
  EXPECT_EQ(packet.getSize(), 54u);
  EXPECT_EQ(packet.getSpaceAvailable(), 48u);
  EXPECT_EQ(packet.getDataAvailable(), 6u);

  packet.ensureSize(10);  // never shrinks
  EXPECT_EQ(packet.getSize(), 54u);
  packet.ensureSize(100);
  EXPECT_GE(packet.getSize(), 100u);
  EXPECT_EQ(packet.getDataAvailable(), 6u);

  // Growing beyond the allocation keeps the content.
  for (int i = 0; i < 200; ++i) packet.put(0xEE);
  EXPECT_EQ(packet.getByteCount(), 206u);
  EXPECT_EQ(packet.peek(), 0x00);
  EXPECT_GE(packet.getSize(), packet.getByteCount());
}

TEST(ProtocolPacket, ResetKeepsAllocationAndResetReadKeepsBytes) {
  ProtocolPacket packet(32);
  const unsigned char bytes[] = {9, 8, 7};
  packet.put(bytes, 3);
  packet.get();
  packet.resetRead();
  EXPECT_EQ(packet.getDataAvailable(), 3u);
  EXPECT_EQ(packet.peek(), 9);
  packet.reset();
  EXPECT_FALSE(packet.hasData());
  EXPECT_EQ(packet.getByteCount(), 0u);
  EXPECT_EQ(packet.getSize(), 32u);
}

TEST(ProtocolPacket, CopyKeepsBytesReadPositionAndSize) {
  ProtocolPacket packet(40);
  const unsigned char bytes[] = {1, 2, 3};
  packet.put(bytes, 3);
  packet.get();
  const ProtocolPacket copy(packet);
  EXPECT_EQ(copy.bytes(), packet.bytes());
  EXPECT_EQ(copy.getReadPosition(), 1u);
  EXPECT_EQ(copy.getSize(), 40u);

  ProtocolPacket assigned;
  assigned = packet;
  EXPECT_EQ(assigned.bytes(), packet.bytes());
  EXPECT_EQ(assigned.peek(), 2);
}

TEST(ProtocolPacket, AppendTakesAllBytesOfTheOther) {
  const unsigned char a[] = {0xA0};
  const unsigned char b[] = {1, 2, 3, 4};
  ProtocolPacket target(a, 1);
  ProtocolPacket other(b, 4);
  other.get();
  other.get();
  target.append(other);
  EXPECT_EQ(target.bytes(), (std::vector<std::uint8_t>{0xA0, 1, 2, 3, 4}));
  EXPECT_FALSE(other.hasData());
  EXPECT_EQ(other.getReadPosition(), 4u);
}

TEST(ProtocolPacket, RemoveTailKeepsCursorInside) {
  const unsigned char b[] = {1, 2, 3, 4, 5};
  ProtocolPacket packet(b, 5);
  unsigned char buffer[5];
  packet.getData(buffer, 4);
  packet.removeTail(2);
  EXPECT_EQ(packet.getByteCount(), 3u);
  EXPECT_FALSE(packet.hasData());
  packet.removeTail(10);
  EXPECT_EQ(packet.getByteCount(), 0u);
}

TEST(ProtocolPacket, DumpRendersEveryByteRegardlessOfCursor) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t header;
    const char* text;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 0, "0x01 0x02 0x03 0x04"},
      {{0x01, 0x02, 0x03, 0x04}, 2, "[0x01 0x02] [0x03 0x04]"},
      {{0x01, 0x02}, 2, "[0x01 0x02] []"},
      {{0x01, 0x02}, 5, "[0x01 0x02]"},
      {{}, 2, "[]"},
      {{}, 0, ""},
      {{0xAB}, 0, "0xab"},
      {{0xFF, 0x00, 0x10}, 1, "[0xff] [0x00 0x10]"},
  };
  for (const Case& c : cases) {
    ProtocolPacket packet(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
    if (packet.hasData()) packet.get();
    EXPECT_EQ(packet.dumpPacket(c.header), c.text) << "header " << int(c.header);
  }
}
