// Discovery of a real CSP dive computer: the emulated device answers on a
// pseudo-terminal, the serial port host lists it, and a small class over
// the CSP device base identifies it with the CSP query and its EEPROM
// serial number. The device manager's passes run on the worker (found and
// lost callbacks) or directly with runPass.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CspEmulator.h"
#include "DiscoveryTestSupport.h"
#include "device/DeviceFactory.h"
#include "devicebase/CspEndDevice.h"
#include "discovery/DeviceManager.h"
#include "platform/SerialEnumeration_fake.h"
#include "ports/PortManager.h"
#include "ports/SerialPortHost.h"
#include "serial-emulation/PtyDevice.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "tessarine/CspHost.h"

namespace DiscoveryTest {
namespace {

using Tessarine::PortManager;
using TestSupport::eventually;
using TestSupport::LogCapture;

constexpr const char* kCspClass = "DiscoveryTestCsp";
constexpr std::uint8_t kQueryId = 15;

class TestCspDevice : public CspEndDevice {
 public:
  using CspEndDevice::CspEndDevice;
  std::string getDeviceFamily() override { return "test dive computer"; }

  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache) {
    return std::make_shared<TestCspDevice>(host, cache);
  }
};

void registerCspClass() {
  static const bool registered = [] {
    DiscoveryTest::testParts().devices.addDeviceClass(kCspClass, &TestCspDevice::create);
    return true;
  }();
  (void)registered;
}

// The emulated dive computer on the device end of a pseudo-terminal.
struct EmulatedComputer {
  explicit EmulatedComputer(CspEmu::CspDeviceModel model = {})
      : emulator(std::move(model)),
        pty([this](const std::uint8_t* bytes, std::size_t count) {
          emulator.receive(bytes, count, [this](const SerialEmu::Bytes& reply) { pty.send(reply); });
        }) {}

  std::size_t requestsOf(std::uint8_t id) const {
    std::size_t n = 0;
    for (const auto& request : emulator.requests()) n += request.id == id ? 1 : 0;
    return n;
  }

  CspEmu::CspEmulator emulator;
  SerialEmu::PtyDevice pty;
};

// A model with the serial number digits 1234 0567 at EEPROM address 36.
CspEmu::CspDeviceModel kalder2(std::uint8_t major = 1, std::uint8_t minor = 2,
                               std::uint8_t build = 3) {
  CspEmu::CspDeviceModel model;
  model.modelCode = 27;
  model.swMajor = major;
  model.swMinor = minor;
  model.swBuild = build;
  const std::uint8_t serial[] = {12, 34, 5, 67};
  for (int i = 0; i < 4; ++i) model.eeprom[36 + i] = serial[i];
  return model;
}

struct CspDiscoveryTest : ::testing::Test {
  DeviceManager& manager = DiscoveryTest::testManager();
  std::shared_ptr<Platform::FakeSerialDeviceLister> lister =
      std::make_shared<Platform::FakeSerialDeviceLister>();
  Events events;

  void SetUp() override {
    registerCspClass();
    startAfresh();
  }
  // An empty manager with the serial port host and the callbacks, as
  // start() would leave it, for passes the test runs itself.
  void startAfresh() { resetManagerWithSerialHost(manager, lister, events); }
  void TearDown() override { manager.reset(); }

  // A CSP row of the test class whose host rules are the given ones.
  static Row cspRow(const std::string& name, const std::string& hostRules) {
    Row row;
    row.name = name;
    row.type = kCspClass;
    row.port = Row::serialPort("Varkel USB Serial Port",
                               "<options><baudrate>115200</baudrate><bits>8</bits>"
                               "<parity>n</parity><stopbits>1</stopbits><flow>none</flow>"
                               "<duplex>duplex</duplex></options>");
    row.host = Row::hostElement("CspHost", hostRules);
    return row;
  }
  void load(const std::vector<Row>& rows) {
    std::istringstream in(catalogue(rows));
    manager.init(in);
  }
  std::shared_ptr<EndDevice> onlyActiveDevice() {
    const auto devices = manager.getActiveDevices();
    return devices.size() == 1 ? devices[0] : nullptr;
  }
};

TEST_F(CspDiscoveryTest, WorkerFindsTheComputerAndLosesItWhenItsListingGoes) {
  EmulatedComputer computer(kalder2());
  lister->setDevices({computer.pty.slavePath()});
  load({cspRow("Varkel Kalder 2", "<device>Kalder2</device>")});
  manager.start();

  ASSERT_TRUE(eventually([&] { return events.foundCount() == 1; }));
  std::shared_ptr<EndDevice> device;
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    device = events.found[0];
  }
  ASSERT_NE(std::dynamic_pointer_cast<TestCspDevice>(device), nullptr);
  EXPECT_EQ(device->getFriendlyName(), "Varkel Kalder 2");
  EXPECT_EQ(device->getName(), "Kalder2");
  EXPECT_EQ(device->getSerialNumber(), "12340567");
  EXPECT_EQ(device->getMaxPacketSize(), 240u);
  int major = 0, minor = 0, patch = 0;
  ASSERT_TRUE(device->getSoftwareVersion(&major, &minor, &patch));
  EXPECT_EQ((std::vector<int>{major, minor, patch}), (std::vector<int>{1, 2, 3}));
  // The device is usable through the stack the matcher built.
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(device->readEeprom(36, bytes, 4), DeviceResult::OK);
  EXPECT_EQ(bytes[3], 67);

  lister->setDevices({});
  ASSERT_TRUE(eventually([&] { return events.lostCount() == 1; }));
  EXPECT_EQ(events.lostDevice(0), device);
  manager.stop();
  EXPECT_TRUE(manager.getActiveDevices().empty());
  EXPECT_EQ(events.foundCount(), 1u);
}

TEST_F(CspDiscoveryTest, CandidateRowsOfOneClassShareOneQuery) {
  EmulatedComputer computer(kalder2());
  lister->setDevices({computer.pty.slavePath()});
  load({cspRow("Wrong model", "<device>Tesmo2</device>"),
        cspRow("Too new", "<device>Kalder2</device><swVersion op=\"lt\">1.0.0</swVersion>"),
        cspRow("Right one", "<device>Kalder2</device><swVersion op=\"gte\">1.0.0</swVersion>")});
  manager.runPass();

  const auto device = onlyActiveDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getFriendlyName(), "Right one");
  EXPECT_EQ(computer.requestsOf(kQueryId), 1u);
}

TEST_F(CspDiscoveryTest, VersionRulesInVersionOrderAndAnyIsNoVersion) {
  const struct {
    const char* rule;
    std::uint8_t build;
    bool accepted;
  } cases[] = {
      {"<swVersion op=\"lt\">1.6.10</swVersion>", 9, true},
      {"<swVersion op=\"lt\">1.6.10</swVersion>", 10, false},
      {"<swVersion>Any</swVersion>", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " build " + std::to_string(c.build));
    startAfresh();
    EmulatedComputer computer(kalder2(1, 6, c.build));
    lister->setDevices({computer.pty.slavePath()});
    load({cspRow("Ranged", std::string("<device>Kalder2</device>") + c.rule)});
    LogCapture log(LOG_LEVEL_ERROR);
    manager.runPass();
    EXPECT_EQ(onlyActiveDevice() != nullptr, c.accepted);
    if (std::string(c.rule).find("Any") != std::string::npos) {
      EXPECT_TRUE(log.contains("DeviceMatcher: caught exception while matching device Ranged"));
    }
    lister->setDevices({});
    manager.runPass();
  }
}

TEST_F(CspDiscoveryTest, SilentComputerIsDroppedByTheSilenceCheck) {
  EmulatedComputer computer(kalder2());
  lister->setDevices({computer.pty.slavePath()});
  load({cspRow("Varkel Kalder 2", "<device>Kalder2</device>")});
  manager.runPass();
  const auto device = onlyActiveDevice();
  ASSERT_NE(device, nullptr);

  // Still answering: the alive probe restarts the activity timer.
  auto host = std::dynamic_pointer_cast<Tessarine::CspHost>(device->getProtocolHost());
  ASSERT_NE(host, nullptr);
  const auto longAgo = Timer::Clock::now() - std::chrono::seconds(10);
  host->getActivityTimer().setStart(longAgo);
  manager.runPass();
  EXPECT_EQ(onlyActiveDevice(), device);
  EXPECT_EQ(events.lostCount(), 0u);

  CspEmu::CspBehaviour silent;
  silent.silent = true;
  computer.emulator.setBehaviour(silent);
  host->getActivityTimer().setStart(longAgo);
  manager.runPass();
  EXPECT_TRUE(manager.getActiveDevices().empty());
  ASSERT_EQ(events.lostCount(), 1u);
  EXPECT_EQ(events.lostDevice(0), device);
}

}  // namespace
}  // namespace DiscoveryTest
