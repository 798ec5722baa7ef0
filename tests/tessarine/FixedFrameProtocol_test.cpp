// The fixed frame layer: chunks of 60 with their CRC-16 on the wire,
// reassembly whatever the split, and rejected frames.
#include "tessarine/FixedFrameProtocol.h"

#include <gtest/gtest.h>

#include <random>

#include "TestHelpers.h"
#include "loopback/InputSplits.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace TessarineTest;

namespace {

struct FixedStack : Stack<FixedFrameProtocol> {
  FixedStack() : Stack<FixedFrameProtocol>(std::make_shared<FixedFrameProtocol>(64)) {}
};

}  // namespace

TEST(FixedFrameProtocol, ContentGoesOutInFramesOfSixty) {
  FixedStack stack;
  EXPECT_EQ(stack.top->send({0x01, 0x02, 0x03}), kProtocolSuccess);
  EXPECT_EQ(stack.port->written(), (Bytes{0x7A, 0x03, 0x01, 0x02, 0x03, 0x2D, 0x7E}));

  stack.port->clearWrites();
  const Bytes content = sequence(61);
  EXPECT_EQ(stack.top->send(content), kProtocolSuccess);
  const auto writes = stack.port->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], fixedFrame(Bytes(content.begin(), content.begin() + 60)));
  EXPECT_EQ(writes[1], fixedFrame({content[60]}));

  stack.port->clearWrites();
  ProtocolPacket empty;
  EXPECT_EQ(stack.layer->transmitPacket(&empty), kProtocolSuccess);
  EXPECT_TRUE(stack.port->writes().empty());
}

TEST(FixedFrameProtocol, FailingWriteIsReportedAndStopsTheRest) {
  LogCapture log;
  FixedStack stack;
  stack.port->failWritesFrom(1, kProtocolFailure);
  EXPECT_EQ(stack.top->send(sequence(150)), kProtocolFailure);
  EXPECT_EQ(stack.port->writes().size(), 1u);
  EXPECT_TRUE(log.contains("FixedFrame: lower layer returned -1"));
}

TEST(FixedFrameProtocol, ReassemblesWhateverTheSplit) {
  const Bytes a = sequence(60, 0x70), b{0x7A, 0x7A};
  const Bytes input = concat({{0x00, 0x11}, fixedFrame(a), {0x55}, fixedFrame(b)});
  for (const auto& cuts : Loopback::everySplit(input.size(), 40)) {
    FixedStack stack;
    EXPECT_EQ(stack.port->injectInPieces(input, cuts), kProtocolSuccess);
    const auto received = stack.top->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], a);
    EXPECT_EQ(received[1], b);
  }
}

TEST(FixedFrameProtocol, LengthZeroStillTakesOneContentByte) {
  FixedStack stack;
  const std::uint16_t crc = referenceCrc16({0x00, 0xAB});
  stack.port->inject({0x7A, 0x00, 0xAB, static_cast<std::uint8_t>(crc & 0xFF),
                      static_cast<std::uint8_t>(crc >> 8)});
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{0xAB}));
}

TEST(FixedFrameProtocol, ReceiverTakesLongerFramesThanItSends) {
  FixedStack stack;
  const Bytes content = sequence(255, 9);
  stack.port->inject(fixedFrame(content));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], content);
}

TEST(FixedFrameProtocol, WrongChecksumDropsTheFrame) {
  LogCapture log;
  FixedStack stack;
  Bytes broken = fixedFrame({1, 2, 3});
  broken[3] ^= 0x04;
  stack.port->inject(concat({broken, fixedFrame({4})}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{4}));
  EXPECT_TRUE(log.contains("FixedFrameProtocol: invalid checksum received 7e2d != "));
}

TEST(FixedFrameProtocol, ReceiveStartsAtTheReadPositionAndNeedsNoUpperLayer) {
  FixedFrameProtocol alone(64);
  const Bytes frame = fixedFrame({1});
  ProtocolPacket packet(frame.data(), static_cast<unsigned int>(frame.size()));
  EXPECT_EQ(alone.receivePacket(&packet), kProtocolSuccess);
  EXPECT_FALSE(packet.hasData());

  FixedStack stack;
  const Bytes input = concat({fixedFrame({1}), fixedFrame({2})});
  ProtocolPacket partly(input.data(), static_cast<unsigned int>(input.size()));
  for (std::size_t i = 0; i < fixedFrame({1}).size(); ++i) partly.get();
  EXPECT_EQ(stack.layer->receivePacket(&partly), kProtocolSuccess);
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{2}));
}

TEST(FixedFrameProtocol, RandomInputIsHandledSafely) {
  LogCapture quiet;  // keeps the expected error lines out of the output
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    FixedStack stack;
    Bytes input(1 + random() % 600);
    for (auto& b : input) b = random() % 6 == 0 ? 0x7A : static_cast<std::uint8_t>(random());
    EXPECT_EQ(stack.port->injectInPieces(input, {input.size() / 3}), kProtocolSuccess);
    for (const Bytes& frame : stack.top->received()) EXPECT_LE(frame.size(), 255u);
  }
}
