// The serial frame layer: byte stuffing on the wire, unstuffing whatever
// the split of the input, dropped frames, and the cap on frames that
// never close.
#include "tessarine/SerialFrameProtocol.h"

#include <gtest/gtest.h>

#include <random>

#include "TestHelpers.h"
#include "loopback/InputSplits.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace TessarineTest;

namespace {

struct SerialStack : Stack<SerialFrameProtocol> {
  SerialStack() : Stack<SerialFrameProtocol>(std::make_shared<SerialFrameProtocol>(1024)) {}
};

}  // namespace

TEST(SerialFrameProtocol, StuffsFlagAndEscapeBytes) {
  SerialStack stack;
  EXPECT_EQ(stack.top->send({0x01, 0x7E, 0x02, 0x7D}), kProtocolSuccess);
  ASSERT_EQ(stack.port->writes().size(), 1u);
  EXPECT_EQ(stack.port->writes()[0], (Bytes{0x7E, 0x01, 0x7D, 0x5E, 0x02, 0x7D, 0x5D, 0x7E}));

  // Every byte value, from the first byte of the packet whatever was read.
  stack.port->clearWrites();
  const Bytes all = sequence(256);
  ProtocolPacket packet(all.data(), 256);
  packet.get();
  EXPECT_EQ(stack.layer->transmitPacket(&packet), kProtocolSuccess);
  EXPECT_EQ(stack.port->written(), serialFrame(all));
}

TEST(SerialFrameProtocol, EmptyPacketsAndLowerFailuresAreErrors) {
  LogCapture log;
  SerialStack stack;
  ProtocolPacket empty;
  EXPECT_EQ(stack.layer->transmitPacket(&empty), kProtocolFailure);
  EXPECT_EQ(stack.layer->receivePacket(&empty), kProtocolFailure);
  EXPECT_EQ(log.count("SerialFrame: empty packet"), 2u);
  EXPECT_TRUE(stack.port->writes().empty());

  stack.port->failWritesFrom(0, 7);
  EXPECT_EQ(stack.top->send({1}), kProtocolFailure);
  EXPECT_TRUE(log.contains("SerialFrame: lower layer returned 7"));
}

TEST(SerialFrameProtocol, FlagsDelimitFrames) {
  SerialStack stack;
  stack.port->inject({0x7E, 0x7E, 0x01, 0x7E});
  stack.port->inject({0x7E, 0x7E, 0x7E, 0x7E});
  // A frame without an opening flag still starts at its first byte.
  stack.port->inject({0x02, 0x03, 0x7E});
  const auto received = stack.top->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (Bytes{0x01}));
  EXPECT_EQ(received[1], (Bytes{0x02, 0x03}));
}

TEST(SerialFrameProtocol, UnstuffsWhateverTheSplit) {
  const Bytes first{0x7D, 0x7E, 0x01, 0x5D, 0x5E, 0x20, 0x7E, 0x7D};
  const Bytes second = sequence(30, 0x70);
  const Bytes input = concat({serialFrame(first), serialFrame(second)});
  for (const auto& cuts : Loopback::everySplit(input.size())) {
    SerialStack stack;
    EXPECT_EQ(stack.port->injectInPieces(input, cuts), kProtocolSuccess);
    const auto received = stack.top->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
  }
}

TEST(SerialFrameProtocol, FramesLongerThanTheStartingRoomArriveWhole) {
  SerialStack stack;
  const Bytes big = sequence(2000, 0x33);
  stack.port->inject(serialFrame(big));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], big);
}

TEST(SerialFrameProtocol, EscapeBeforeFlagDropsTheFrame) {
  LogCapture log(LOG_LEVEL_INFO);
  SerialStack stack;
  stack.port->inject({0x7E, 0x01, 0x02, 0x7D, 0x7E});
  EXPECT_TRUE(stack.top->received().empty());
  EXPECT_TRUE(log.contains("SerialFrame: Discarding incomplete packet"));
  stack.port->inject(serialFrame({0x09}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{0x09}));
}

TEST(SerialFrameProtocol, FrameWithoutClosingFlagIsCappedAndTheLayerResynchronises) {
  LogCapture log;
  SerialStack stack;
  // The largest frame is still taken.
  const Bytes largest(SerialFrameProtocol::kMaxFrameSize, 0x11);
  stack.port->inject(serialFrame(largest));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0].size(), SerialFrameProtocol::kMaxFrameSize);
  stack.top->clear();

  // A stream that never closes is dropped at the cap, in pieces of 4 KiB;
  // everything up to the next flag belongs to it.
  stack.port->inject({0x7E});
  const Bytes chunk(4096, 0x22);
  for (int i = 0; i < 40; ++i) stack.port->inject(chunk);
  EXPECT_TRUE(stack.top->received().empty());
  EXPECT_EQ(log.count("SerialFrame: frame longer than"), 1u);
  stack.port->inject(concat({{0x7E}, serialFrame({1, 2, 3})}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{1, 2, 3}));
}

TEST(SerialFrameProtocol, RandomInputIsHandledSafely) {
  LogCapture quiet;  // keeps the expected error lines out of the output
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    SerialStack stack;
    Bytes input(1 + random() % 400);
    for (auto& b : input) {
      const unsigned r = random() % 8;
      b = r == 0 ? 0x7E : r == 1 ? 0x7D : static_cast<std::uint8_t>(random());
    }
    EXPECT_EQ(stack.port->injectInPieces(input, {input.size() / 2}), kProtocolSuccess);
    for (const Bytes& frame : stack.top->received()) {
      EXPECT_FALSE(frame.empty());
      EXPECT_LE(frame.size(), input.size());
    }
  }
}
