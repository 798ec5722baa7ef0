// The factory programmer through discovery: the programmer emulator on a
// pseudo-terminal is matched by its catalogue row and started by the
// device manager; the slave it attaches appears as a PROXY port that the
// port manager lists and the matcher gives a watch row of its own, so the
// NSP emulator behind the programmer is found and reached through it; a
// detach loses the port and the watch. The passes run on the test thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "FapEmulator.h"
#include "NspEmulator.h"
#include "device/DeviceFactory.h"
#include "devicebase/FactoryProgrammer.h"
#include "devicebase/NspEndDevice.h"
#include "discovery/DeviceManager.h"
#include "platform/SerialEnumeration_fake.h"
#include "ports/PortManager.h"
#include "quietports/QuietPorts.h"
#include "serial-emulation/PtyDevice.h"
#include "support/Eventually.h"
#include "tessarine/ProtocolHost.h"

namespace DiscoveryTest {
namespace {

using TestSupport::eventually;

constexpr const char* kSlaveClass = "DiscoveryTestSlaveWatch";

class SlaveWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "test watch"; }
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache) {
    return std::make_shared<SlaveWatch>(host, cache);
  }
};

// The library's programmer class under its catalogue name, without the
// five-second wait before its query.
std::shared_ptr<EndDevice> createQuickProgrammer(
    const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache) {
  std::shared_ptr<EndDevice> device = FactoryProgrammer::create(host, cache);
  if (auto* programmer = dynamic_cast<FactoryProgrammer*>(device.get()))
    programmer->setResetDelay(std::chrono::milliseconds(0));
  return device;
}

void registerClasses() {
  static const bool registered = [] {
    DiscoveryTest::testParts().devices.addDeviceClass("FAP", &createQuickProgrammer);
    DiscoveryTest::testParts().devices.addDeviceClass(kSlaveClass, &SlaveWatch::create);
    return true;
  }();
  (void)registered;
}

std::string hex(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// The programmer's row: its serial line, a plain protocol host, no layers
// (it reads its own frames). The watch's row: a HID port rule with the
// slave's ids, the NSP layer alone (the programmer carries the bytes
// without frames of their own).
std::vector<Row> rows(const NspEmu::FapSlave& slave) {
  Row programmer;
  programmer.name = "Factory Programmer";
  programmer.type = "FAP";
  programmer.port = Row::serialPort("Varkel USB Serial Port",
                                    "<options><baudrate>115200</baudrate><bits>8</bits>"
                                    "<parity>n</parity><stopbits>1</stopbits><flow>none</flow>"
                                    "<duplex>duplex</duplex></options>");
  programmer.host = Row::hostElement("ProtocolHost", "");
  programmer.protocols = "<protocols/>";
  Row watch;
  watch.name = "Watch on the programmer";
  watch.type = kSlaveClass;
  watch.port = "<port type=\"HID\"><driver>QuarnelDriver</driver><match><vid>" +
               hex(slave.vendorId) + "</vid><pid>" + hex(slave.productId) + "</pid></match></port>";
  watch.host = Row::hostElement("NspHost", "<device>EMUWATCH</device>");
  watch.protocols = "<protocols><protocol type=\"NSP\"/></protocols>";
  return {programmer, watch};
}

struct FapDiscoveryTest : ::testing::Test {
  DeviceManager& manager = DiscoveryTest::testManager();
  std::shared_ptr<Platform::FakeSerialDeviceLister> lister =
      std::make_shared<Platform::FakeSerialDeviceLister>();
  Events events;
  NspEmu::NspEmulator watch;
  std::unique_ptr<NspEmu::FapEmulator> programmer;
  std::unique_ptr<SerialEmu::PtyDevice> pty;
  std::atomic<SerialEmu::PtyDevice*> ptyDevice{nullptr};

  void SetUp() override {
    registerClasses();
    resetManagerWithSerialHost(manager, lister, events);
    // The HID rule names its port type without opening the HID subsystem.
    DiscoveryTest::testParts().ports.addPortHost(
        std::make_shared<QuietPorts::QuietPortHost>(Tessarine::PORT_TYPE_USB_HID));
    programmer = std::make_unique<NspEmu::FapEmulator>(watch, [this](const NspEmu::Bytes& b) {
      if (SerialEmu::PtyDevice* p = ptyDevice.load()) p->send(b);
    });
    pty = std::make_unique<SerialEmu::PtyDevice>(
        [this](const std::uint8_t* b, std::size_t n) { programmer->receive(b, n); });
    ptyDevice = pty.get();
    std::istringstream in(catalogue(rows(NspEmu::FapSlave{})));
    manager.init(in);
  }
  void TearDown() override {
    lister->setDevices({});
    manager.runPass();  // the programmer's line goes, and the programmer with it
    manager.reset();
    ptyDevice = nullptr;
  }

  std::shared_ptr<EndDevice> activeOfClass(const std::string& className) {
    for (const auto& device : manager.getActiveDevices())
      if (device->getClassName() == className) return device;
    return nullptr;
  }
  // Runs passes until the condition holds.
  template <typename F>
  bool passUntil(F condition) {
    return eventually([&] {
      manager.runPass();
      return condition();
    });
  }
};

TEST_F(FapDiscoveryTest, AttachedSlaveIsFoundThroughTheProgrammerAndLostWhenDetached) {
  lister->setDevices({pty->slavePath()});
  manager.runPass();
  const auto fap = activeOfClass("FactoryProgrammer");
  ASSERT_NE(fap, nullptr);
  EXPECT_EQ(programmer->queries(), 1u);
  EXPECT_EQ(events.foundCount(), 0u);  // the host never hears of the programmer

  programmer->attach();
  ASSERT_TRUE(passUntil([&] { return events.foundCount() == 1; }));
  std::shared_ptr<EndDevice> slave;
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    slave = events.found[0];
  }
  ASSERT_NE(std::dynamic_pointer_cast<SlaveWatch>(slave), nullptr);
  EXPECT_EQ(slave->getFriendlyName(), "Watch on the programmer");
  EXPECT_EQ(slave->getName(), "EMUWATCH");
  EXPECT_EQ(slave->getSerialNumber(), "EMU0000001");
  const auto port = slave->getProtocolHost()->getPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->mPortType, Tessarine::PORT_TYPE_PROXY);
  EXPECT_EQ(manager.getActiveDevices().size(), 2u);

  // An exchange with the watch goes through the programmer's frames.
  const unsigned int framesBefore = programmer->slaveFrames();
  watch.clearRequests();
  EXPECT_TRUE(slave->isAlive());
  EXPECT_GT(programmer->slaveFrames(), framesBefore);
  EXPECT_FALSE(watch.requests().empty());

  programmer->detach();
  ASSERT_TRUE(passUntil([&] { return events.lostCount() == 1; }));
  EXPECT_EQ(events.lostDevice(0), slave);
  EXPECT_EQ(manager.getActiveDevices(), (std::vector<std::shared_ptr<EndDevice>>{fap}));

  // Attached again: a new watch object on a new PROXY port.
  programmer->attach();
  ASSERT_TRUE(passUntil([&] { return events.foundCount() == 2; }));
  std::lock_guard<std::mutex> lock(events.mutex);
  EXPECT_NE(events.found[1], slave);
  EXPECT_EQ(events.found[1]->getName(), "EMUWATCH");
}

TEST_F(FapDiscoveryTest, ProgrammerThatNeverAnswersIsNotStarted) {
  programmer->setAnswerQueries(false);
  lister->setDevices({pty->slavePath()});
  manager.runPass();
  EXPECT_EQ(activeOfClass("FactoryProgrammer"), nullptr);
  EXPECT_EQ(programmer->queries(), 2u);
  EXPECT_TRUE(manager.getActiveDevices().empty());
}

}  // namespace
}  // namespace DiscoveryTest
