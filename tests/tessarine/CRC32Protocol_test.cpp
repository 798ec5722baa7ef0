// The CRC-32 trailer layer: the trailer on the wire, checked and removed
// on receive, short and broken packets, and exceptions from neighbours.
#include "tessarine/CRC32Protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "TestHelpers.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace TessarineTest;

namespace {

struct CrcStack : Stack<CRC32Protocol> {
  CrcStack() : Stack<CRC32Protocol>(std::make_shared<CRC32Protocol>()) {}
};

}  // namespace

TEST(CRC32Protocol, TrailerIsZlibsCrcLeastSignificantFirst) {
  CrcStack stack;
  const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ProtocolPacket packet(check.data(), static_cast<unsigned int>(check.size()));
  EXPECT_EQ(stack.layer->transmitPacket(&packet), kProtocolSuccess);
  // Appended to the same packet.
  EXPECT_EQ(packet.getByteCount(), 13u);
  EXPECT_EQ(stack.port->written(), concat({check, {0x26, 0x39, 0xF4, 0xCB}}));

  for (std::size_t length : {1, 2, 100, 1056}) {
    stack.port->clearWrites();
    const Bytes content = sequence(length, 0x9C);
    stack.top->send(content);
    EXPECT_EQ(stack.port->written(), withCrc32(content)) << length;
  }
}

TEST(CRC32Protocol, ReceivedTrailerIsCheckedAndRemoved) {
  LogCapture log;
  CrcStack stack;
  EXPECT_EQ(stack.port->inject({1, 2, 3, 4}), kProtocolFailure);
  EXPECT_TRUE(log.contains("CRC32Protocol: too short packet"));
  EXPECT_EQ(stack.port->inject(withCrc32({0x42})), kProtocolSuccess);
  Bytes broken = withCrc32(sequence(40));
  broken[7] ^= 0x10;
  EXPECT_EQ(stack.port->inject(broken), kProtocolSuccess);  // dropped silently
  Bytes brokenTrailer = withCrc32(sequence(40));
  brokenTrailer.back() ^= 0x01;
  EXPECT_EQ(stack.port->inject(brokenTrailer), kProtocolSuccess);
  EXPECT_EQ(stack.port->inject(withCrc32(sequence(300))), kProtocolSuccess);

  const auto received = stack.top->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (Bytes{0x42}));
  EXPECT_EQ(received[1], sequence(300));
}

TEST(CRC32Protocol, EmptyPacketIsNotSent) {
  LogCapture log;
  CrcStack stack;
  ProtocolPacket empty;
  EXPECT_EQ(stack.layer->transmitPacket(&empty), kProtocolFailure);
  EXPECT_TRUE(log.contains("CRC32Protocol: empty packet"));
  EXPECT_TRUE(stack.port->writes().empty());
}

TEST(CRC32Protocol, ExceptionsFromNeighboursBecomeFailures) {
  LogCapture log;
  CrcStack stack;
  stack.top->setHook([](const Bytes&) { throw std::runtime_error("upper broke"); });
  EXPECT_EQ(stack.port->inject(withCrc32({1, 2})), kProtocolFailure);
  EXPECT_TRUE(log.contains("CRC32Protocol: exception: upper broke"));
  stack.top->setHook(nullptr);
}
