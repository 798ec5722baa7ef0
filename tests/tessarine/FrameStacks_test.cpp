// Whole frame stacks over the in-process port pair: the heart-rate belt's
// stack (BLE writes, serial frames, CRC-32 trailer) in both directions,
// with the device's bytes arriving in any split.
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "loopback/InputSplits.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/SerialFrameProtocol.h"

using namespace Tessarine;
using namespace TessarineTest;
using Loopback::LoopbackPort;

namespace {

// Port, "BleFrame", "SerialFrame", "CRC32Protocol", recorder.
struct BeltStack : Loopback::LayerStack {
  explicit BeltStack(std::shared_ptr<LoopbackPort> p = std::make_shared<LoopbackPort>())
      : LayerStack({std::shared_ptr<ProtocolBase>(BleFrameProtocol::create()),
                    std::shared_ptr<ProtocolBase>(SerialFrameProtocol::create()),
                    std::shared_ptr<ProtocolBase>(CRC32Protocol::create())},
                   std::move(p)) {}
};

}  // namespace

TEST(FrameStacks, BeltStackSendsCrcFramedStuffedBleWrites) {
  BeltStack stack;
  const Bytes message = concat({{0x7E, 0x7D}, sequence(60, 0x60)});
  EXPECT_EQ(stack.top->send(message), kProtocolSuccess);
  for (const Bytes& write : stack.port->writes()) EXPECT_LE(write.size(), 20u);
  EXPECT_EQ(stack.port->written(), serialFrame(withCrc32(message)));
}

TEST(FrameStacks, BeltStackReceivesWhateverTheSplit) {
  const Bytes first = sequence(12, 0x7C);
  const Bytes second{0x7E};
  Bytes broken = withCrc32({9, 9, 9});
  broken[1] = 8;
  const Bytes input =
      concat({serialFrame(withCrc32(first)), serialFrame(broken), serialFrame(withCrc32(second))});
  for (const auto& cuts : Loopback::everySplit(input.size(), 48)) {
    BeltStack stack;
    stack.port->injectInPieces(input, cuts);
    const auto received = stack.top->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
  }
}

TEST(FrameStacks, PortPairCarriesMessagesBothWays) {
  auto pair = Loopback::PortPair::create();
  BeltStack host(pair.host);
  BeltStack device(pair.device);
  const Bytes request = sequence(100, 0x70);
  const Bytes reply = sequence(33, 0x10);
  device.top->setHook([&](const Bytes&) { device.top->send(reply); });

  ASSERT_EQ(host.top->send(request), kProtocolSuccess);
  EXPECT_EQ(pair.device->deliver(7), pair.host->written().size());
  ASSERT_EQ(device.top->received().size(), 1u);
  EXPECT_EQ(device.top->received()[0], request);

  EXPECT_GT(pair.host->pendingBytes(), 0u);
  pair.host->deliver();
  ASSERT_EQ(host.top->received().size(), 1u);
  EXPECT_EQ(host.top->received()[0], reply);
  EXPECT_EQ(pair.host->pendingBytes(), 0u);
  device.top->setHook(nullptr);
}
