// The factory programmer: its frame receiver and field readers from the
// frame table, the host's dispatch, and the whole relay against the
// factory-programmer emulator on a pseudo-terminal with an NSP emulator
// behind it, reached through the PROXY port.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EmulatorStack.h"
#include "FapEmulator.h"
#include "NspEmulator.h"
#include "NspTestDevice.h"
#include "devicebase/DummyBridgeDevice.h"
#include "devicebase/FactoryProgrammer.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "ports/SerialPort.h"
#include "serial-emulation/PtyDevice.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolHost.h"

using NspEmu::Bytes;
using TestSupport::eventually;

namespace {

std::vector<Fap::Frame> cut(Fap::FapFrameReceiver& receiver, const Bytes& bytes) {
  std::vector<Fap::Frame> frames;
  for (const std::uint8_t b : bytes)
    if (receiver.receive(b)) frames.push_back(receiver.take());
  return frames;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FapFrameReceiver, CutsFramesFromTheTable) {
  using NspEmu::FapEmulator;
  const struct {
    const char* name;
    Bytes stream;
    std::vector<std::pair<std::uint8_t, std::size_t>> frames;  // command, payload size
    unsigned dropped;
  } cases[] = {
      {"empty payload completes after the header", FapEmulator::frame(0, {}), {{0, 0}}, 0},
      {"bytes before the start byte are dropped",
       cat({{0x00, 0x42, 0x10}, FapEmulator::frame(5, {1, 2})}), {{5, 2}}, 0},
      {"two frames back to back", cat({FapEmulator::frame(2, {}), FapEmulator::frame(3, {4, 0x3F, 2, 9, 9})}),
       {{2, 0}, {3, 5}}, 0},
      {"the largest payload", FapEmulator::frame(1, Bytes(1024, 7)), {{1, 1024}}, 0},
      {"an oversized frame is dropped, the next is found",
       cat({FapEmulator::frame(3, Bytes(1025, 0x22)), FapEmulator::frame(0, {})}), {{0, 0}}, 1},
      {"a length of 0xFFFF is dropped", cat({{0x11, 3, 0xFF, 0xFF}, FapEmulator::frame(2, {})}),
       {{2, 0}}, 1},
      {"a frame cut short completes nothing", {0x11, 3, 5, 0, 1, 2}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fap::FapFrameReceiver receiver;
    std::vector<std::pair<std::uint8_t, std::size_t>> got;
    for (const Fap::Frame& f : cut(receiver, c.stream)) got.emplace_back(f.command, f.payload.size());
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(receiver.dropped(), c.dropped);
  }
}

TEST(FapFrameReceiver, CompleteFrameTakesNoMoreBytesUntilTaken) {
  Fap::FapFrameReceiver receiver;
  for (const std::uint8_t b : {0x11, 0x00, 0x00}) EXPECT_FALSE(receiver.receive(b));
  EXPECT_TRUE(receiver.receive(0x00));
  EXPECT_TRUE(receiver.receive(0x11));  // not taken
  EXPECT_EQ(receiver.take().command, 0);
  EXPECT_FALSE(receiver.receive(0x11));
}

TEST(FapFields, AttachFieldsAreReadOnlyWhenThePayloadHoldsThem) {
  Bytes full{0, 0x42, 0x00, 0x34, 0x12};
  const auto field = [](const std::string& text, std::size_t size) {
    Bytes b(text.begin(), text.end());
    b.resize(size, 0);
    return b;
  };
  full = cat({full, field("Name", 32), field("Maker", 32), field("SER1", 5)});
  const struct {
    const char* name;
    Bytes payload;
    bool ok;
    std::uint16_t vid, pid;
    std::string device, maker, serial;
  } cases[] = {
      {"empty", {}, false, 0, 0, "", "", ""},
      {"ids cut short", {0, 0x42, 0, 0x34}, false, 0, 0, "", "", ""},
      {"ids only", {0, 0x42, 0, 0x34, 0x12}, true, 0x1234, 0x42, "", "", ""},
      {"a name without its zero byte", cat({{0, 1, 0, 2, 0}, Bytes(40, 'A')}), true, 2, 1,
       std::string(32, 'A'), std::string(8, 'A'), ""},
      {"whole", full, true, 0x1234, 0x42, "Name", "Maker", "SER1"},
      {"a serial without its zero byte", Bytes(full.begin(), full.end() - 1), true, 0x1234, 0x42,
       "Name", "Maker", "SER1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fap::SlaveIdentity id;
    EXPECT_EQ(Fap::parseAttach(c.payload, id), c.ok);
    EXPECT_EQ(id.vendorId, c.vid);
    EXPECT_EQ(id.productId, c.pid);
    EXPECT_EQ(id.name, c.device);
    EXPECT_EQ(id.manufacturer, c.maker);
    EXPECT_EQ(id.serial, c.serial);
  }
}

TEST(FapFields, SlaveDataCountMustLieInsideThePayload) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 99;
  EXPECT_FALSE(Fap::parseSlaveData({4, 0x3F}, data, size));
  EXPECT_FALSE(Fap::parseSlaveData({5, 0x3F, 3, 1, 2}, data, size));
  EXPECT_EQ(size, 99u);
  const Bytes ok{4, 0x3F, 2, 7, 8};
  ASSERT_TRUE(Fap::parseSlaveData(ok, data, size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(data[0], 7);
  ASSERT_TRUE(Fap::parseSlaveData({2, 0x3F, 0}, data, size));
  EXPECT_EQ(size, 0u);
}

Fap::Frame attachFrame(std::uint16_t vid, std::uint16_t pid) {
  Fap::Frame f;
  f.command = Fap::kSlaveAttached;
  f.payload = {0, static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8),
               static_cast<std::uint8_t>(vid), static_cast<std::uint8_t>(vid >> 8)};
  return f;
}

TEST(FapHostDispatch, AttachDetachAndData) {
  FAPHost host(nullptr);
  Tessarine::PortInfoArray ports;
  {
    TestSupport::LogCapture log(LOG_LEVEL_DEBUG);
    host.dispatch(Fap::Frame{Fap::kSlaveDetached, {}});
    EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "FAP: unused slave device disconnected"));
  }
  host.dispatch(attachFrame(0x1234, 0x42));
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0]->mPortType, Tessarine::PORT_TYPE_PROXY);
  auto port = std::dynamic_pointer_cast<FAPPort>(host.createPort(*ports[0]));
  ASSERT_TRUE(port);
  // A second attach while the port exists changes nothing.
  host.dispatch(attachFrame(0x9999, 0x1));
  ports.clear();
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(static_cast<Tessarine::UsbPortInfo&>(*ports[0]).mVendorId, 0x1234);

  std::uint8_t buffer[8];
  std::uint32_t count = 77;
  EXPECT_TRUE(port->read(buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u);  // empty queue
  host.dispatch(Fap::Frame{Fap::kSlaveData, {5, 0x3F, 3, 1, 2, 3}});
  host.dispatch(Fap::Frame{Fap::kSlaveData, {9, 0x3F, 200, 1}});  // count past the payload
  EXPECT_TRUE(port->read(buffer, 2, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(port->read(buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], 3);
  {
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    host.dispatch(Fap::Frame{9, {}});
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "FAP: invalid cmd 0x09 received"));
  }
  host.dispatch(Fap::Frame{Fap::kSlaveDetached, {}});
  EXPECT_FALSE(port->isAlive());
  EXPECT_FALSE(port->read(buffer, sizeof buffer, &count));
  EXPECT_FALSE(port->write(buffer, 1, nullptr));
  ports.clear();
  host.getAvailablePorts(ports);
  EXPECT_TRUE(ports.empty());
}

// The device manager's part: the programmer's host goes into the port
// manager's list, with the other hosts.
class PortManagerRegistry : public Tessarine::PortHostRegistry {
 public:
  void addPortHost(const Tessarine::PortHost::Ptr& host) override { ports.addPortHost(host); }
  void removePortHost(const Tessarine::PortHost::Ptr& host) override {
    ports.removePortHost(host);
  }

  Tessarine::UsbDriverFactory usbDrivers;
  Tessarine::PortManager ports{usbDrivers};
};

// The programmer on a pseudo-terminal, the library's serial port on the
// other end.
class FapRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    fap = std::make_unique<NspEmu::FapEmulator>(slave, [this](const Bytes& b) {
      if (SerialEmu::PtyDevice* p = ptyDevice.load()) p->send(b);
    });
    pty = std::make_unique<SerialEmu::PtyDevice>(
        [this](const std::uint8_t* b, std::size_t n) { fap->receive(b, n); });
    ptyDevice = pty.get();
    port = std::make_shared<Tessarine::SerialPort>(
        Tessarine::SerialPortInfo(pty->slavePath(), "Factory programmer"));
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(port->configure());
    host = std::make_shared<Tessarine::ProtocolHost>();
    host->initForPort(port);
    programmer = std::make_shared<FactoryProgrammer>(host);
    programmer->setResetDelay(std::chrono::milliseconds(0));
    programmer->setPortHostRegistry(&registry);
  }
  void TearDown() override {
    programmer.reset();
    host->releasePort();
    port->close();
  }

  PortManagerRegistry registry;  // outlives the programmer
  NspEmu::NspEmulator slave;
  std::unique_ptr<NspEmu::FapEmulator> fap;
  std::unique_ptr<SerialEmu::PtyDevice> pty;
  std::atomic<SerialEmu::PtyDevice*> ptyDevice{nullptr};
  std::shared_ptr<Tessarine::SerialPort> port;
  std::shared_ptr<Tessarine::ProtocolHost> host;
  std::shared_ptr<FactoryProgrammer> programmer;
};

TEST_F(FapRelay, AttachedSlaveIsReachedThroughItsProxyPortUntilDetached) {
  ASSERT_TRUE(programmer->matchDevice());
  EXPECT_EQ(fap->queries(), 1u);
  EXPECT_FALSE(programmer->isRealDevice());
  EXPECT_EQ(programmer->getSerialNumber(), "000000000");
  programmer->start();
  const auto fapHost = programmer->getFapHost();
  ASSERT_TRUE(fapHost);

  fap->attach();
  Tessarine::PortInfoArray ports;
  ASSERT_TRUE(eventually([&] {
    ports.clear();
    fapHost->getAvailablePorts(ports);
    return ports.size() == 1;
  }));
  // The port manager lists it with the ports of its other hosts.
  const auto proxyListed = [this] {
    Tessarine::PortInfoArray all;
    registry.ports.getAvailablePorts(all);
    return std::any_of(all.begin(), all.end(), [](const Tessarine::PortInfo::Ptr& p) {
      return p->mPortType == Tessarine::PORT_TYPE_PROXY;
    });
  };
  EXPECT_TRUE(proxyListed());
  const auto& info = static_cast<Tessarine::UsbPortInfo&>(*ports[0]);
  EXPECT_EQ(info.mPortType, Tessarine::PORT_TYPE_PROXY);
  EXPECT_EQ(info.mVendorId, 0x1234);
  EXPECT_EQ(info.mProductId, 0x0042);

  // The NSP device behind the programmer answers its query.
  const auto slavePort = fapHost->createPort(info);
  ASSERT_TRUE(slavePort);
  auto protocol = std::make_shared<Tessarine::NspProtocol>();
  {
    NspEmu::LinkedStack stack(slavePort, NspEmu::Framing::None, protocol);
    auto nspHost = std::make_shared<Tessarine::NspHost>();
    nspHost->initForPort(slavePort);
    auto watch = std::make_shared<NspTest::TestNspDevice>(nspHost, false);
    EXPECT_TRUE(watch->isValid());
    EXPECT_EQ(watch->getName(), "EMUWATCH");
    EXPECT_GT(fap->slaveFrames(), 0u);

    fap->detach();
    ASSERT_TRUE(eventually([&] { return !slavePort->isAlive(); }));
    ports.clear();
    fapHost->getAvailablePorts(ports);
    EXPECT_TRUE(ports.empty());
    EXPECT_FALSE(proxyListed());
    nspHost->releasePort();
  }
  fapHost->deletePort(slavePort);
  // Attached again, then the programmer goes: it takes its host away.
  fap->attach();
  ASSERT_TRUE(eventually(proxyListed));
  programmer.reset();
  EXPECT_FALSE(proxyListed());
}

TEST_F(FapRelay, ProgrammerThatNeverAnswersIsRejectedAfterTwoQueries) {
  fap->setAnswerQueries(false);
  TestSupport::LogCapture log(LOG_LEVEL_DEBUG);
  EXPECT_FALSE(programmer->matchDevice());
  EXPECT_EQ(fap->queries(), 2u);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "FAP: timeout while waiting for device"));
}

TEST_F(FapRelay, OtherRepliesDuringTheQueryAreLoggedAndTheWaitGoesOn) {
  fap->setAnswerQueries(false);
  fap->sendRaw(NspEmu::FapEmulator::frame(5, {1}));
  fap->sendRaw(cat({{0x11, 3, 0x01, 0x08}, Bytes(0x801, 0)}));  // oversized, dropped
  fap->sendRaw(NspEmu::FapEmulator::frame(0, {}));
  TestSupport::LogCapture log(LOG_LEVEL_DEBUG);
  EXPECT_TRUE(programmer->matchDevice());
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "FAP: got reply from device"));
}

TEST(DummyBridgeDevice, TakesTheDeviceSideOfTheAddressingWithoutAQuery) {
  NspEmu::NspEmulator emulator;
  auto pair = Tessarine::Loopback::PortPair::create();
  NspEmu::LoopbackDevice device(emulator, pair.device);
  auto protocol = std::make_shared<Tessarine::NspProtocol>();
  NspEmu::LinkedStack stack(pair.host, NspEmu::Framing::None, protocol);
  auto host = std::make_shared<Tessarine::NspHost>();
  auto port = pair.host;
  host->attachStack(
      port, [port] { return port->poll(); }, false,
      [port](std::chrono::microseconds limit) { port->waitForData(limit); });
  EXPECT_EQ(protocol->getOwnAddress(), 1);
  DeviceInfoCache cache;
  auto bridge = DummyBridgeDevice::create(host, cache);
  EXPECT_EQ(protocol->getOwnAddress(), 0);
  EXPECT_TRUE(bridge->isValid());
  EXPECT_TRUE(bridge->queryDevice());
  EXPECT_TRUE(bridge->canMatchDevice());
  EXPECT_TRUE(bridge->matchDevice());
  boost::property_tree::ptree tree;
  EXPECT_FALSE(bridge->createMatchTree(tree));
  EXPECT_EQ(bridge->getDeviceFamily(), "Bridge");
  EXPECT_EQ(bridge->getClassName(), "DummyBridgeDevice");
  EXPECT_TRUE(emulator.requests().empty());
  host->releasePort();
}

}  // namespace
