// The BLE frame layer: write splitting, the frame size precondition and
// the pass-through on receive.
#include "tessarine/BleFrameProtocol.h"

#include <gtest/gtest.h>

#include <string>

#include "TestHelpers.h"
#include "core/Exceptions.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace TessarineTest;

namespace {

struct BleStack : Stack<BleFrameProtocol> {
  explicit BleStack(std::uint32_t size = 20)
      : Stack<BleFrameProtocol>(std::make_shared<BleFrameProtocol>(size)) {}
};

}  // namespace

TEST(BleFrameProtocol, WritesAreCutToTheFrameSize) {
  BleStack stack;
  const Bytes message = sequence(45);
  EXPECT_EQ(stack.top->send(message), kProtocolSuccess);
  const auto writes = stack.port->writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].size(), 20u);
  EXPECT_EQ(writes[1].size(), 20u);
  EXPECT_EQ(writes[2].size(), 5u);
  EXPECT_EQ(stack.port->written(), message);

  stack.port->clearWrites();
  ProtocolPacket empty;
  EXPECT_EQ(stack.layer->transmitPacket(&empty), kProtocolSuccess);
  EXPECT_TRUE(stack.port->writes().empty());
}

TEST(BleFrameProtocol, FailingWriteStopsTheRest) {
  BleStack stack;
  stack.port->failWritesFrom(1, 0x55);
  EXPECT_EQ(stack.top->send(sequence(45)), 0x55u);
  EXPECT_EQ(stack.port->writes().size(), 1u);
}

TEST(BleFrameProtocol, FrameSizeMustBeOneTo1023) {
  for (std::uint32_t size : {1u, 1023u}) {
    BleStack stack(size);
    EXPECT_EQ(stack.top->send(sequence(1500)), kProtocolSuccess);
    EXPECT_EQ(stack.port->writes().size(), (1500 + size - 1) / size);
  }
  for (std::uint32_t size : {0u, 1024u, 5000u}) {
    BleStack stack(size);
    try {
      stack.top->send(sequence(10));
      ADD_FAILURE() << "no exception for size " << size;
    } catch (const AssertException& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Assert failed: ", 0), 0u) << text;
      EXPECT_NE(text.find(size == 0 ? "'mMaxFrameSize > 0'" : "'mMaxFrameSize < 1024'"),
                std::string::npos)
          << text;
    }
    EXPECT_TRUE(stack.port->writes().empty());
  }
}

TEST(BleFrameProtocol, ReceivePassesThePacketUpUnchanged) {
  BleStack stack;
  stack.top->setReceiveResult(kProtocolFailure);
  EXPECT_EQ(stack.port->inject({1, 2, 3}), kProtocolSuccess);
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{1, 2, 3}));

  stack.layer->resetReceive();
  EXPECT_EQ(stack.port->resetReceiveCount(), 1u);
  BleFrameProtocol alone(20);
  alone.resetReceive();  // no layer below: nothing to pass on
}
