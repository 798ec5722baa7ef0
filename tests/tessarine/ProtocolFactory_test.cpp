// The layer base (links, defaults, missing-neighbour reports), the top
// layer search and the protocol factory's look-ups.
#include "tessarine/ProtocolFactory.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/FixedFrameProtocol.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

using namespace Tessarine;
using Loopback::LoopbackPort;
using Loopback::RecordingLayer;

namespace {

template <typename T>
void registerLayer(ProtocolFactory& factory) {
  factory.registerProtocol(T::kProtocolName, T::kProtocolType, &T::create);
}

ProtocolFactory frameFactory() {
  ProtocolFactory factory;
  registerLayer<BleFrameProtocol>(factory);
  registerLayer<FixedFrameProtocol>(factory);
  registerLayer<SerialFrameProtocol>(factory);
  registerLayer<UsbFrameProtocol>(factory);
  registerLayer<CRC32Protocol>(factory);
  return factory;
}

}  // namespace

TEST(ProtocolFactory, CreatesByExactName) {
  const ProtocolFactory factory = frameFactory();
  EXPECT_EQ(factory.createProtocol("usbframe"), nullptr);
  EXPECT_EQ(factory.createProtocol("UsbFrame "), nullptr);
  EXPECT_EQ(factory.createProtocol(""), nullptr);
  EXPECT_EQ(factory.createProtocol("NoSuchLayer"), nullptr);

  auto usb = factory.createProtocol("UsbFrame");
  ASSERT_NE(usb, nullptr);
  EXPECT_NE(dynamic_cast<UsbFrameProtocol*>(usb.get()), nullptr);
  EXPECT_STREQ(usb->getLayerName(), "UsbFrame");
  EXPECT_EQ(usb->getUpperLayer(), nullptr);
  EXPECT_EQ(usb->getLowerLayer(), nullptr);

  // Each call makes a fresh layer.
  auto second = factory.createProtocol("UsbFrame");
  EXPECT_NE(second.get(), usb.get());
}

TEST(ProtocolFactory, CreatesEveryFrameLayerByNameAndType) {
  const ProtocolFactory factory = frameFactory();
  struct Case {
    const char* name;
    ProtocolType type;
  };
  const Case cases[] = {{"BleFrame", ProtocolType::BleFrame},
                        {"FixedFrame", ProtocolType::FixedFrame},
                        {"SerialFrame", ProtocolType::SerialFrame},
                        {"UsbFrame", ProtocolType::UsbFrame},
                        {"CRC32Protocol", ProtocolType::CRC32Protocol}};
  for (const Case& c : cases) {
    auto byName = factory.createProtocol(c.name);
    auto byType = factory.createProtocol(c.type);
    ASSERT_NE(byName, nullptr) << c.name;
    ASSERT_NE(byType, nullptr) << c.name;
    EXPECT_STREQ(byName->getLayerName(), c.name);
    EXPECT_STREQ(byType->getLayerName(), c.name);
    EXPECT_EQ(typeid(*byName), typeid(*byType));
  }
  EXPECT_EQ(factory.createProtocol(ProtocolType::NSP), nullptr);
}

TEST(ProtocolFactory, RepeatedNameKeepsBothRowsAndTheFirstWins) {
  ProtocolFactory factory;
  factory.registerProtocol("Frame", ProtocolType::FixedFrame, &FixedFrameProtocol::create);
  factory.registerProtocol("Frame", ProtocolType::SerialFrame, &SerialFrameProtocol::create);
  EXPECT_EQ(factory.getProtocols().size(), 2u);
  auto layer = factory.createProtocol("Frame");
  EXPECT_NE(dynamic_cast<FixedFrameProtocol*>(layer.get()), nullptr);
  auto byType = factory.createProtocol(ProtocolType::SerialFrame);
  EXPECT_NE(dynamic_cast<SerialFrameProtocol*>(byType.get()), nullptr);
}

TEST(ProtocolFactory, AdderRegistersWithTheFactoryGiven) {
  ProtocolFactory factory;
  factory.registerProtocol("First", ProtocolType::NSP, nullptr);
  ProtocolAdder<CRC32Protocol> adder{factory};
  const auto& rows = factory.getProtocols();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.back().name, "CRC32Protocol");
  EXPECT_EQ(rows.back().type, ProtocolType::CRC32Protocol);
}

TEST(ProtocolBase, TopLayerIsFoundByWalkingUpAndTheStackBreaksUp) {
  auto port = std::make_shared<LoopbackPort>();
  auto usb = std::make_shared<UsbFrameProtocol>(64);
  auto top = std::make_shared<RecordingLayer>("NSP");
  EXPECT_EQ(findTopLayer(port), port);
  linkLayers(port, usb);
  EXPECT_EQ(findTopLayer(port), usb);  // a frame layer on top
  linkLayers(usb, top);
  EXPECT_EQ(findTopLayer(port), top);
  EXPECT_EQ(findTopLayer(usb), top);
  EXPECT_EQ(findTopLayer(nullptr), nullptr);
  // The port ignores a lower layer: it is the bottom.
  port->setLowerLayer(usb);
  EXPECT_EQ(port->getLowerLayer(), nullptr);
  unlinkLayersAbove(port);
  EXPECT_EQ(port->getUpperLayer(), nullptr);
  EXPECT_EQ(usb->getLowerLayer(), nullptr);
  EXPECT_EQ(usb->getUpperLayer(), nullptr);
  EXPECT_EQ(top->getLowerLayer(), nullptr);
}

TEST(ProtocolBase, MissingNeighboursAreReportedWithTheLayerName) {
  TessarineTest::LogCapture log;
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  std::vector<std::unique_ptr<ProtocolBase>> layers;
  layers.emplace_back(UsbFrameProtocol::create());
  layers.emplace_back(SerialFrameProtocol::create());
  layers.emplace_back(FixedFrameProtocol::create());
  layers.emplace_back(BleFrameProtocol::create());
  layers.emplace_back(CRC32Protocol::create());
  for (auto& layer : layers) {
    ProtocolPacket packet(bytes, sizeof bytes);
    EXPECT_EQ(layer->transmitPacket(&packet), kProtocolFailure) << layer->getLayerName();
    EXPECT_TRUE(log.contains(std::string(layer->getLayerName()) + ": missing lower layer"));
  }
  // Every layer but the fixed frame needs an upper layer to receive.
  for (auto& layer : layers) {
    ProtocolPacket packet(bytes, sizeof bytes);
    const std::uint32_t result = layer->receivePacket(&packet);
    if (dynamic_cast<FixedFrameProtocol*>(layer.get())) {
      EXPECT_EQ(result, kProtocolSuccess);
    } else {
      EXPECT_EQ(result, kProtocolFailure) << layer->getLayerName();
      EXPECT_TRUE(log.contains(std::string(layer->getLayerName()) + ": missing upper layer"));
    }
  }
}

TEST(ProtocolBase, DefaultResetsChangeNothing) {
  TessarineTest::Stack<SerialFrameProtocol> stack(std::make_shared<SerialFrameProtocol>(16));
  // Half a frame, then both resets: the frame still completes.
  stack.port->inject({0x7E, 0x01, 0x02});
  stack.layer->resetTransmit();
  stack.layer->resetReceive();
  stack.port->inject({0x03, 0x7E});
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (TessarineTest::Bytes{1, 2, 3}));
  EXPECT_EQ(stack.port->resetReceiveCount(), 0u);
}
