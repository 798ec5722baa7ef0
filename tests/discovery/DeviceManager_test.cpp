// The device manager over real serial ports: the serial port host lists
// pseudo-terminals through the enumeration seam, the ports open and take
// the catalogue row's line settings, and small test device classes stand
// for the dive computers. Passes are run on the worker (found and lost
// callbacks, start, stop, halt, port events) or directly with runPass,
// so that what one pass does is checked without any timing.
#include "discovery/DeviceManager.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "core/Exceptions.h"
#include "core/Settings.h"
#include "discovery/DeviceMatcher.h"
#include "platform/SerialEnumeration_fake.h"
#include "ports/PortManager.h"
#include "ports/PortSettings.h"
#include "ports/SerialPortHost.h"
#include "pty/PseudoTerminal.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tessarine/AcwHost.h"
#include "tessarine/CspHost.h"
#include "tessarine/NspHost.h"
#include "tasks/NspDeviceCommands.h"

namespace DiscoveryTest {
namespace {

using Tessarine::PortManager;
using TestSupport::eventually;
using TestSupport::LogCapture;

struct ManagerTest : ::testing::Test {
  DeviceManager& manager = DiscoveryTest::testManager();
  std::shared_ptr<Platform::FakeSerialDeviceLister> lister =
      std::make_shared<Platform::FakeSerialDeviceLister>();
  Events events;

  void SetUp() override {
    world().reset();
    resetManagerWithSerialHost(manager, lister, events);
  }
  void TearDown() override {
    manager.reset();
    manager.setPassPeriod(DeviceManager::kPassPeriod);
  }

  void load(const std::vector<Row>& rows) {
    std::istringstream in(catalogue(rows));
    manager.init(in);
  }
  // A CSP dive computer row of the class on the pseudo-terminals' serial
  // description, at 9600 baud.
  static Row serialRow(const std::string& deviceClass = kClassA) {
    Row row;
    row.name = "Varkel Test Computer";
    row.type = deviceClass;
    row.port = Row::serialPort("Varkel USB Serial Port",
                               "<options><baudrate>9600</baudrate><bits>8</bits><parity>n</parity>"
                               "<stopbits>1</stopbits><flow>none</flow><duplex>duplex</duplex>"
                               "</options>");
    return row;
  }
  std::shared_ptr<TestDevice> activeDevice(std::size_t i) {
    const auto devices = manager.getActiveDevices();
    return i < devices.size() ? std::dynamic_pointer_cast<TestDevice>(devices[i]) : nullptr;
  }
  static Tessarine::IPort::Ptr portOf(const std::shared_ptr<EndDevice>& device) {
    return device->getProtocolHost()->getPort();
  }
};

TEST_F(ManagerTest, WorkerReportsADeviceOnASerialPortAndItsLoss) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.start();

  ASSERT_TRUE(eventually([&] { return events.foundCount() == 1; }));
  const auto device = events.foundDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getFriendlyName(), "Varkel Test Computer");
  EXPECT_EQ(device->mStarts, 1);
  EXPECT_TRUE(manager.hasActiveDevice(device));
  EXPECT_EQ(stackAbove(portOf(device)), (std::vector<std::string>{"CSP"}));
  ASSERT_NE(std::dynamic_pointer_cast<Tessarine::CspHost>(device->getProtocolHost()), nullptr);
  // The line carries the row's settings.
  termios line{};
  ASSERT_EQ(::tcgetattr(pty.slaveFd(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B9600));

  lister->setDevices({});
  ASSERT_TRUE(eventually([&] { return events.lostCount() == 1; }));
  EXPECT_EQ(events.lostDevice(0), device);
  EXPECT_TRUE(manager.getActiveDevices().empty());
  EXPECT_TRUE(stackAbove(portOf(device)).empty());
  manager.stop();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(events.foundCount(), 1u);
}

TEST_F(ManagerTest, StartTwiceRunsOneWorkerAndStopWithoutStartDoesNothing) {
  {
    LogCapture log(LOG_LEVEL_DEBUG);
    manager.stop();
    EXPECT_FALSE(log.contains("DeviceManager: stopping worker thread"));
  }
  manager.setPassPeriod(std::chrono::milliseconds(5));
  LogCapture log(LOG_LEVEL_DEBUG);
  manager.start();
  manager.start();
  EXPECT_TRUE(manager.isRunning());
  ASSERT_TRUE(eventually([&] { return log.contains("DeviceManager: worker thread started"); }));
  manager.stop();
  manager.stop();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(log.count("DeviceManager: starting worker thread"), 1u);
  EXPECT_EQ(log.count("DeviceManager: worker thread started"), 1u);
  EXPECT_EQ(log.count("DeviceManager: stopping worker thread"), 1u);
  EXPECT_EQ(log.count("DeviceManager: worker thread stopped"), 1u);
  // The lost-port callback belongs to the manager from start on.
  EXPECT_EQ(DiscoveryTest::testParts().ports.mLostPortCallback, &DeviceManager::portLostCB);
  EXPECT_EQ(DiscoveryTest::testParts().ports.mLostPortContext, &manager);
}

TEST_F(ManagerTest, HaltedWorkerResumesAndAHaltedWorkerStops) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.setPassPeriod(std::chrono::milliseconds(5));
  LogCapture log(LOG_LEVEL_DEBUG);
  manager.halt(true);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: halted device connection thread"));
  manager.start();
  manager.halt(false);
  ASSERT_TRUE(eventually([&] { return events.foundCount() == 1; }));

  manager.halt(true);
  manager.stop();  // must wake the gate, or this never returns
  EXPECT_FALSE(manager.isRunning());
  EXPECT_TRUE(log.contains("DeviceManager: worker thread stopped"));

  // Stopped while waiting in the gate from its first pass on.
  log.clear();
  manager.halt(true);
  manager.start();
  manager.stop();
  EXPECT_TRUE(log.contains("DeviceManager: worker thread stopped"));
}

TEST_F(ManagerTest, WorkerWithoutPortHostsWaitsForPortEvents) {
  DiscoveryTest::testParts().ports.reset();  // no host: every host supports eventing
  manager.setPassPeriod(std::chrono::milliseconds(1));
  LogCapture log(LOG_LEVEL_TRACE);
  const char* pass = "PortManager::performPortDiscoveryAndCleanup() called.";
  manager.start();
  ASSERT_TRUE(eventually([&] { return log.count(pass) >= 1; }));
  for (std::size_t passes = 1; passes <= 3; ++passes) {
    EXPECT_EQ(log.count(pass), passes);  // waiting for the event
    manager.deviceEvent();
    ASSERT_TRUE(eventually([&] { return log.count(pass) == passes + 1; }));
  }
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: deviceEvent()"));
  manager.stop();  // wakes the event wait
  EXPECT_FALSE(manager.isRunning());
}

TEST_F(ManagerTest, InternalDeviceIsKeptAndStartedWithoutCallbacks) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow(kClassInternal)});
  LogCapture log(LOG_LEVEL_DEBUG);
  manager.runPass();
  const auto device = activeDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->mStarts, 1);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: New device found! type=internal "));

  lister->setDevices({});
  manager.runPass();
  EXPECT_TRUE(manager.getActiveDevices().empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: portLost()"));
  EXPECT_EQ(events.foundCount(), 0u);
  EXPECT_EQ(events.lostCount(), 0u);
}

// A device that brings a port host of its own publishes it through what
// the manager hands it before its start: the port manager's list.
TEST_F(ManagerTest, AdoptedDeviceIsHandedThePortHostRegistryBeforeItStarts) {
  class QuietHost : public Tessarine::PortHost {
   public:
    QuietHost() : PortHost(Tessarine::PORT_TYPE_PROXY) {}
    void getAvailablePorts(Tessarine::PortInfoArray&) override {}
    Tessarine::IPort::Ptr createPort(const Tessarine::PortInfo&) override { return nullptr; }
    void deletePort(const Tessarine::IPort::Ptr&) override {}
  };
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow(kClassInternal)});
  manager.runPass();
  const auto device = activeDevice(0);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->mRegistryAtStart, static_cast<Tessarine::PortHostRegistry*>(&manager));

  const auto listed = [](const Tessarine::PortHost::Ptr& host) {
    const auto& hosts = DiscoveryTest::testParts().ports.getPortHosts();
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  };
  const auto host = std::make_shared<QuietHost>();
  device->mRegistryAtStart->addPortHost(host);
  EXPECT_TRUE(listed(host));
  device->mRegistryAtStart->removePortHost(host);
  EXPECT_FALSE(listed(host));
}

TEST_F(ManagerTest, PortWithoutDeviceIsClosedAndTriedAgainNextPass) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow("NoSuchDeviceClass")});
  LogCapture log(LOG_LEVEL_DEBUG);
  manager.runPass();
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: Could not create device for port 0x"));
  EXPECT_TRUE(DiscoveryTest::testParts().ports.getOpenPorts().empty());
  manager.runPass();
  EXPECT_EQ(log.count("Could not instantiate deviceclass 'NoSuchDeviceClass'"), 2u);
  EXPECT_TRUE(manager.getActiveDevices().empty());
  EXPECT_EQ(events.foundCount(), 0u);
}

TEST_F(ManagerTest, SilentSerialDeviceIsDroppedUnlessItAnswers) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.runPass();
  const auto device = activeDevice(0);
  ASSERT_NE(device, nullptr);
  const auto port = portOf(device);
  const auto host = device->getProtocolHost();

  // Not silent: asked, but not probed.
  EXPECT_EQ(device->mTimeoutChecks, 1);
  EXPECT_EQ(device->mAliveProbes, 0);
  // Silent but answering: stays.
  device->mTimeouted = true;
  manager.runPass();
  EXPECT_EQ(device->mAliveProbes, 1);
  EXPECT_TRUE(manager.hasActiveDevice(device));
  EXPECT_EQ(events.lostCount(), 0u);

  // Silent and not answering: reported lost, its port closed, its stack
  // broken up and its host detached.
  device->mAlive = false;
  manager.runPass();
  ASSERT_EQ(events.lostCount(), 1u);
  EXPECT_EQ(events.lostDevice(0), device);
  EXPECT_FALSE(manager.hasActiveDevice(device));
  EXPECT_TRUE(DiscoveryTest::testParts().ports.getOpenPorts().empty());
  EXPECT_EQ(host->getPort(), nullptr);
  EXPECT_TRUE(stackAbove(port).empty());

  // The line is still listed: the next pass finds a device there anew.
  manager.runPass();
  ASSERT_EQ(events.foundCount(), 2u);
  EXPECT_NE(events.foundDevice(1), device);
}

// A stop while the worker asks a device on a line that never answers (a
// gone device, a question with a ten-minute time-out and its retries)
// ends the question at once: the stop returns, and nothing is reported.
// The test waits for the question to go out; the deadline on the stop
// only ends a hung test.
TEST_F(ManagerTest, AStopEndsTheQuestionsOfADeviceThatNeverAnswers) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  Row row = serialRow();
  row.host = Row::hostElement("NspHost", "<device>TestDev</device>");
  row.protocols = "<protocols><protocol type=\"SerialFrame\"/><protocol type=\"NSP\"/></protocols>";
  load({row});
  DeviceContext context = manager.matcher().getDeviceContext();
  context.nspDefaultTimeout = 600000;
  manager.matcher().setDeviceContext(context);
  {
    std::lock_guard<std::mutex> lock(world().mutex);
    world().query = [](EndDevice& device) {
      Task::NSP::IsAlive ask(&device);
      return ask.runTask() == Task::TaskResult::OK;
    };
  }
  manager.start();
  ASSERT_FALSE(pty.readMaster(1, std::chrono::seconds(60)).empty()) << "no question went out";
  auto stopped = std::async(std::launch::async, [&] { manager.stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(events.foundCount(), 0u);
  EXPECT_EQ(events.lostCount(), 0u);
  manager.matcher().setDeviceContext(DeviceContext{});
}

TEST_F(ManagerTest, TwoSilentDevicesAreDroppedInTwoPasses) {
  Tessarine::Pty::PseudoTerminal first;
  Tessarine::Pty::PseudoTerminal second;
  lister->setDevices({first.slavePath(), second.slavePath()});
  load({serialRow()});
  manager.runPass();
  ASSERT_EQ(manager.getActiveDevices().size(), 2u);
  const auto a = activeDevice(0);
  const auto b = activeDevice(1);
  for (const auto& device : {a, b}) {
    device->mTimeouted = true;
    device->mAlive = false;
  }
  manager.runPass();
  ASSERT_EQ(events.lostCount(), 1u);
  EXPECT_EQ(events.lostDevice(0), a);
  EXPECT_TRUE(manager.hasActiveDevice(b));
  manager.runPass();
  ASSERT_EQ(events.lostCount(), 2u);
  EXPECT_EQ(events.lostDevice(1), b);
  EXPECT_FALSE(manager.hasActiveDevice(a));
  EXPECT_FALSE(manager.hasActiveDevice(b));
}

TEST_F(ManagerTest, BusyDeviceIsNotProbedUntilItsOperationEnds) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.runPass();
  const auto device = activeDevice(0);
  ASSERT_NE(device, nullptr);
  device->mTimeouted = true;
  device->mAlive = false;

  // Another thread runs an operation on the device.
  std::promise<void> release;
  std::atomic<bool> holding{false};
  std::thread operation([&] {
    const auto lock = device->lockOperations();
    holding = true;
    release.get_future().wait();
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  const int checksBefore = device->mTimeoutChecks;
  {
    LogCapture log(LOG_LEVEL_DEBUG);
    manager.runPass();  // does not wait for the operation
    EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "is busy, not checked for silence"));
  }
  EXPECT_EQ(device->mTimeoutChecks, checksBefore);
  EXPECT_EQ(device->mAliveProbes, 0);
  EXPECT_TRUE(manager.hasActiveDevice(device));
  EXPECT_EQ(events.lostCount(), 0u);

  release.set_value();
  operation.join();
  manager.runPass();
  EXPECT_EQ(device->mAliveProbes, 1);
  EXPECT_EQ(events.lostCount(), 1u);
  EXPECT_FALSE(manager.hasActiveDevice(device));
}

// The silence check reads the list while other threads add and remove
// devices: it examines a copy taken under the list's lock.
TEST_F(ManagerTest, SilenceCheckCopesWithListChangesOfOtherThreads) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.runPass();
  const auto serial = activeDevice(0);
  ASSERT_NE(serial, nullptr);
  serial->mTimeouted = true;  // examined in every pass, and answering

  auto host = std::make_shared<Tessarine::ProtocolHost>();
  DeviceInfoCache cache;
  std::vector<std::shared_ptr<EndDevice>> others;
  for (int i = 0; i < 64; ++i) others.push_back(std::make_shared<TestDevice>(host, cache, kClassA));
  std::atomic<bool> done{false};
  std::thread client([&] {
    while (!done.load()) {
      for (const auto& device : others) manager.addActiveDevice(device);
      for (const auto& device : others) manager.removeActiveDevice(device);
    }
  });
  for (int pass = 0; pass < 200; ++pass) manager.runPass();
  done = true;
  client.join();
  EXPECT_EQ(serial->mAliveProbes, 200);
  EXPECT_EQ(manager.getActiveDevices(), (std::vector<std::shared_ptr<EndDevice>>{serial}));
  EXPECT_EQ(events.lostCount(), 0u);
}

TEST_F(ManagerTest, ResetReportsOpenDevicesLostAndForgetsEverything) {
  Tessarine::Pty::PseudoTerminal pty;
  lister->setDevices({pty.slavePath()});
  load({serialRow()});
  manager.runPass();
  ASSERT_EQ(events.foundCount(), 1u);
  manager.reset();
  EXPECT_EQ(events.lostCount(), 1u);
  EXPECT_TRUE(manager.getActiveDevices().empty());
  EXPECT_EQ(manager.mDeviceFoundCB, nullptr);
  EXPECT_EQ(manager.mDeviceLostCB, nullptr);
  EXPECT_TRUE(DiscoveryTest::testParts().matcher.getMatchDevices().empty());
  EXPECT_TRUE(DiscoveryTest::testParts().ports.getPortHosts().empty());
  EXPECT_EQ(DiscoveryTest::testParts().ports.mLostPortCallback, nullptr);
}

TEST_F(ManagerTest, ListOperationsKeepTheOrderFound) {
  auto host = std::make_shared<Tessarine::ProtocolHost>();
  DeviceInfoCache cache;
  std::vector<std::shared_ptr<EndDevice>> devices;
  for (int i = 0; i < 3; ++i) devices.push_back(std::make_shared<TestDevice>(host, cache, kClassA));
  for (const auto& device : devices) manager.addActiveDevice(device);
  EXPECT_TRUE(manager.hasActiveDevice(devices[1]));
  manager.removeActiveDevice(devices[1]);
  EXPECT_FALSE(manager.hasActiveDevice(devices[1]));
  EXPECT_EQ(manager.getActiveDevices(),
            (std::vector<std::shared_ptr<EndDevice>>{devices[0], devices[2]}));
  LogCapture log(LOG_LEVEL_DEBUG);
  manager.closeDevice(devices[0]);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: closing device TestDev"));
  EXPECT_EQ(manager.getActiveDevices(), (std::vector<std::shared_ptr<EndDevice>>{devices[2]}));
  manager.removeActiveDevice(devices[0]);  // not listed: nothing changes
  EXPECT_EQ(manager.getActiveDevices().size(), 1u);
}

TEST_F(ManagerTest, ProtocolHostsByName) {
  using Tessarine::ProtocolHost;
  EXPECT_NE(
      std::dynamic_pointer_cast<Tessarine::NspHost>(DeviceManager::createProtocolHost("NspHost")),
      nullptr);
  EXPECT_NE(
      std::dynamic_pointer_cast<Tessarine::CspHost>(DeviceManager::createProtocolHost("CspHost")),
      nullptr);
  EXPECT_NE(
      std::dynamic_pointer_cast<Tessarine::AcwHost>(DeviceManager::createProtocolHost("AcwHost")),
      nullptr);
  const auto plain = DeviceManager::createProtocolHost("ProtocolHost");
  ASSERT_NE(plain, nullptr);
  const ProtocolHost& plainHost = *plain;
  EXPECT_EQ(typeid(plainHost), typeid(ProtocolHost));
  for (const char* name : {"nsphost", "", "SerialHost", "NspHost "})
    EXPECT_EQ(DeviceManager::createProtocolHost(name), nullptr) << name;
}

TEST_F(ManagerTest, CatalogueFromThePathOrBuiltIn) {
  manager.init(std::string());
  EXPECT_EQ(DiscoveryTest::testParts().matcher.getMatchDevices().size(), 48u);
  manager.reset();

  // The built-in rows take the maker's vendor id of the settings.
  DeviceManager::Settings settings;
  settings.ports.makerVendorId = 0x4b4b;
  manager.configure(settings);
  manager.init(std::string());
  manager.configure({});
  int makerRows = 0;
  for (const auto& row : DiscoveryTest::testParts().matcher.getMatchDevices()) {
    if (row->mDeviceBlock.get<std::string>("port.match.vid", "") == "0x4b4b") ++makerRows;
  }
  EXPECT_EQ(makerRows, 36);
  manager.reset();

  TestSupport::TempDir dir;
  TestSupport::writeFile(dir / "Devices.xml", catalogue({serialRow(), serialRow()}));
  {
    LogCapture log(LOG_LEVEL_INFO);
    manager.init((dir / "Devices.xml").string());
    EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "DeviceManager: using mapping file '"));
  }
  EXPECT_EQ(DiscoveryTest::testParts().matcher.getMatchDevices().size(), 2u);

  TestSupport::writeFile(dir / "Broken.xml", "<devices><device name=");
  for (const std::string& path : {(dir / "Missing.xml").string(), (dir / "Broken.xml").string()}) {
    SCOPED_TRACE(path);
    LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_THROW(manager.init(path), FatalError);
    EXPECT_TRUE(
        log.has(LOG_LEVEL_ERROR, "DeviceManager: Exception catched when reading device mapping: "));
  }
  // A stream that is no catalogue: the reader's error passes on.
  std::istringstream noRoot("<catalogue/>");
  EXPECT_THROW(manager.init(noRoot), HolvineException);
}

}  // namespace
}  // namespace DiscoveryTest
