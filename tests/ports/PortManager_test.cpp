// The port manager's hosts and discovery passes, with fake hosts whose
// listings the tests change between passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using TessarineTest::LogCapture;

namespace {

// A port without a device: the constructor fixes whether open() and configure() succeed, the
// counters record calls, and a test can set `alive` to end the connection.
class FakePort : public PortBase {
 public:
  FakePort(const PortInfo& info, bool opens, bool configures)
      : PortBase(info), mOpens(opens), mConfigures(configures) {}
  // Counts the call before giving the result, so a refused configuration is counted as well.
  bool configure() override {
    ++configures;
    return mConfigures;
  }
  bool open() override { return mOpens; }
  // Only counts; `alive` stays as it is, so closing and losing the connection can be told apart.
  void close() override { ++closes; }
  bool write(const std::uint8_t*, std::uint32_t, std::uint32_t*) override { return true; }
  // Succeeds with no bytes, as a quiet port would. The count is written without a null check, so
  // callers must pass a pointer.
  bool read(std::uint8_t*, std::uint32_t, std::uint32_t* received) override {
    *received = 0;
    return true;
  }
  bool isAlive() override { return alive; }
  int configures = 0;
  int closes = 0;
  bool alive = true;

 private:
  bool mOpens, mConfigures;
};

// Lists serial descriptions of the paths in `present`; a path in
// `unopenable` makes a port that does not open.
class FakeHost : public PortHost {
 public:
  explicit FakeHost(PortType type = PORT_TYPE_SERIAL) : PortHost(type) {}
  void getAvailablePorts(PortInfoArray& ports) override {
    // Paths are appended to what the array already holds, so several hosts can fill one listing.
    ++listings;
    for (const std::string& path : present) {
      if (mPortType == PORT_TYPE_SERIAL) {
        ports.push_back(std::make_shared<SerialPortInfo>(path, "fake"));
      } else {
        // Hosts of other types still use a serial description and only overwrite its type.
        // createPort() can therefore cast each description from this host to SerialPortInfo and
        // read the path.
        auto info = std::make_shared<SerialPortInfo>(path, "fake");
        info->mPortType = mPortType;
        ports.push_back(info);
      }
    }
  }
  IPort::Ptr createPort(const PortInfo& info) override {
    const auto& serial = dynamic_cast<const SerialPortInfo&>(info);
    // Returns before anything is recorded, so this path never adds to `created`.
    if (serial.mDevicePath == "uncreatable") return nullptr;
    auto port = std::make_shared<FakePort>(info, serial.mDevicePath != "unopenable",
                                           serial.mDevicePath != "unconfigurable");
    // Keeps a second owner, so tests can look at a port's counters after the manager has let it
    // go.
    created.push_back(port);
    return port;
  }
  // Records the port before closing it. An entry in `deleted` shows that a close came through the
  // host; a close count without one shows that the manager closed the port itself.
  void deletePort(const IPort::Ptr& port) override {
    deleted.push_back(port);
    port->close();
  }
  std::vector<std::string> present;
  std::vector<std::shared_ptr<FakePort>> created;
  std::vector<IPort::Ptr> deleted;
  int listings = 0;
};

// Collects the ports reported lost. The callback is static because the manager takes a plain
// function and a context pointer, which must point to a Lost that is still alive.
struct Lost {
  std::vector<IPort::Ptr> ports;
  std::vector<int> closesWhenCalled;
  static void callback(const IPort::Ptr& port, void* context) {
    auto* self = static_cast<Lost*>(context);
    self->ports.push_back(port);
    // Stores the close count at the moment of the call, since the port's own counter goes on
    // changing. The cast is unchecked, so the manager may hold only FakePorts here.
    self->closesWhenCalled.push_back(std::static_pointer_cast<FakePort>(port)->closes);
  }
};

// Reads the description from the match rule attached to the port. A port without a rule and a rule
// without a description both give an empty string.
std::string pathOf(const IPort::Ptr& port) {
  return std::static_pointer_cast<FakePort>(port)->mMatchPort
             ? std::static_pointer_cast<FakePort>(port)->mMatchPort->mRules.get<std::string>(
                   "description", "")
             : "";
}

struct PortManagerTest : ::testing::Test {
  Lost lost;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  Tessarine::UsbDriverFactory usbDrivers;
  PortManager manager{usbDrivers};  // goes first, while the callback's context lives
  void SetUp() override {
    manager.addPortHost(host);
    manager.mLostPortCallback = &Lost::callback;
    manager.mLostPortContext = &lost;
  }
};

TEST(PortManagerHosts, AddingHostsByNameTypeAndObject) {
  Tessarine::UsbDriverFactory usbDrivers;
  PortManager manager{usbDrivers};
  {
    LogCapture log(LOG_LEVEL_TRACE);
    // The name matches no type and ends up as type 0: a message is logged and the host list stays
    // empty.
    manager.addPortHost("hid");
    EXPECT_TRUE(manager.getPortHosts().empty());
    EXPECT_TRUE(log.contains("PortManager::addPortHost: No port host for type 0"));
  }
  {
    LogCapture log(LOG_LEVEL_TRACE);
    // These types are recognised but get no host either, and unlike the unknown name they do so
    // without that message.
    manager.addPortHost("BLE_CENTRAL");
    manager.addPortHost(PORT_TYPE_PROXY);
    EXPECT_TRUE(manager.getPortHosts().empty());
    EXPECT_FALSE(log.contains("No port host for type"));
  }
  manager.addPortHost("NETWORK");
  ASSERT_EQ(manager.getPortHosts().size(), 1u);
  {
    LogCapture log(LOG_LEVEL_TRACE);
    // Adding by type does not double a host that is present. The refusal uses the same wording as
    // for an unknown type, here with the number 4.
    manager.addPortHost(PORT_TYPE_NETWORK);
    EXPECT_EQ(manager.getPortHosts().size(), 1u);
    EXPECT_TRUE(log.contains("PortManager::addPortHost: No port host for type 4"));
  }
  auto second = std::make_shared<FakeHost>(PORT_TYPE_NETWORK);
  manager.addPortHost(second);
  // A null pointer is ignored, so the count below stays at two: the host made by name and the
  // object.
  manager.addPortHost(PortHost::Ptr());
  EXPECT_EQ(manager.getPortHosts().size(), 2u) << "an object is added even for a present type";
  EXPECT_NE(manager.getPortHost("NETWORK"), second) << "the first of the type is found";
  // Removes only the first host of the type, which uncovers the second one for the lookup that
  // follows.
  manager.removePortHost(PORT_TYPE_NETWORK);
  EXPECT_EQ(manager.getPortHost(PORT_TYPE_NETWORK), second);
  manager.removePortHost(second);
  EXPECT_TRUE(manager.getPortHosts().empty());
  EXPECT_TRUE(manager.isEventingSupported()) << "no host";

  UsbDriverFactory drivers;
  // The factory function is called directly with default settings; these four types give a host,
  // while those in the next loop give null.
  for (PortType type : {PORT_TYPE_SERIAL, PORT_TYPE_USB_CDC, PORT_TYPE_USB_HID, PORT_TYPE_NETWORK})
    EXPECT_TRUE(PortManager::createPortHost(type, {}, drivers)) << type;
  for (PortType type : {PORT_TYPE_UNKNOWN, PORT_TYPE_PROXY, PORT_TYPE_BLE_CENTRAL,
                        PORT_TYPE_BLE_PERIPHERAL, PORT_TYPE_BLE})
    EXPECT_FALSE(PortManager::createPortHost(type, {}, drivers)) << type;
}

TEST_F(PortManagerTest, PassOpensNewPortsOnceAndReportsVanishedOnes) {
  host->present = {"a", "b"};
  auto opened = manager.getNewPortsAndCleanup();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(host->created.size(), 2u);
  EXPECT_EQ(host->created[0]->configures, 1) << "configured once with empty options";
  EXPECT_TRUE(host->created[0]->mOptions.empty());

  // The host lists both paths again, but they are already open, so no further ports are created.
  EXPECT_TRUE(manager.getNewPortsAndCleanup().empty()) << "nothing changed";
  EXPECT_EQ(host->created.size(), 2u);
  EXPECT_TRUE(lost.ports.empty());

  // "a" disappears, "b" stays and "c" is new. One port is opened, one is reported lost, and two
  // remain open.
  host->present = {"b", "c"};
  opened = manager.getNewPortsAndCleanup();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(lost.ports.size(), 1u);
  EXPECT_EQ(lost.ports[0], host->created[0]);
  // The count stored during the callback is 0 and the port's own count afterwards is 1, which
  // proves the order: report first, then close. A callback may therefore still use the port.
  EXPECT_EQ(lost.closesWhenCalled[0], 0) << "the callback runs before the port is closed";
  EXPECT_EQ(host->created[0]->closes, 1);
  ASSERT_EQ(host->deleted.size(), 1u);
  EXPECT_EQ(manager.getOpenPorts().size(), 2u);
}

TEST_F(PortManagerTest, PortsThatFailToOpenAreTriedAgain) {
  // Each path fails at a different step: creating, opening and configuring. One failure does not
  // keep the pass from trying the next path.
  host->present = {"uncreatable", "unopenable", "unconfigurable"};
  LogCapture log(LOG_LEVEL_TRACE);
  EXPECT_TRUE(manager.getNewPortsAndCleanup().empty());
  EXPECT_TRUE(log.contains("Could not create port"));
  EXPECT_TRUE(log.contains("cannot open"));
  EXPECT_TRUE(log.contains("configure failed"));
  // Every failed path adds this common message to its specific one. It is counted before the
  // second pass, which would raise it further.
  EXPECT_EQ(log.count("PortManager openPort() failed"), 3u);
  EXPECT_TRUE(manager.getNewPortsAndCleanup().empty());
  // The uncreatable path yields null and is not recorded, so each pass adds the other two: 2 + 2 =
  // 4.
  EXPECT_EQ(host->created.size(), 4u) << "two made each pass";
  EXPECT_TRUE(host->deleted.empty()) << "ports given up are not handed back";
}

TEST_F(PortManagerTest, ResetReportsEveryOpenPortInOrder) {
  host->present = {"a", "b", "c"};
  ASSERT_EQ(manager.getNewPortsAndCleanup().size(), 3u);
  // The ports are reported in the order they were opened, and only then can the callback and its
  // context be cleared; clearing them first would lose the reports.
  manager.reset();
  ASSERT_EQ(lost.ports.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lost.ports[i], host->created[i]);
  EXPECT_TRUE(manager.getPortHosts().empty());
  EXPECT_TRUE(manager.getOpenPorts().empty());
  EXPECT_EQ(manager.mLostPortCallback, nullptr);
  EXPECT_EQ(manager.mLostPortContext, nullptr);
}

TEST_F(PortManagerTest, RemovedHostLeavesItsPortsToTheNextPass) {
  host->present = {"a"};
  ASSERT_EQ(manager.getNewPortsAndCleanup().size(), 1u);
  manager.removePortHost(host);
  // Removing a host neither closes nor reports its ports; the manager goes on holding them until
  // the next pass.
  EXPECT_EQ(manager.getOpenPorts().size(), 1u);
  EXPECT_TRUE(manager.getNewPortsAndCleanup().empty());
  ASSERT_EQ(lost.ports.size(), 1u);
  EXPECT_TRUE(manager.getOpenPorts().empty());
  // No host is left to take the port back, so the manager closes it directly, and `deleted` stays
  // empty.
  EXPECT_EQ(host->created[0]->closes, 1) << "closed although its host is gone";
  EXPECT_TRUE(host->deleted.empty());
}

TEST_F(PortManagerTest, BleCentralPortStaysWhileAlive) {
  // The fixture's serial host stays in place but lists nothing, so every port in this test comes
  // from this one.
  auto ble = std::make_shared<FakeHost>(PORT_TYPE_BLE_CENTRAL);
  manager.addPortHost(ble);
  ble->present = {"x"};
  ASSERT_EQ(manager.getNewPortsAndCleanup().size(), 1u);
  // For a serial host an unlisted path means a lost port. A central port is kept as long as
  // isAlive() is true, and is lost in the first pass after it turns false.
  ble->present.clear();
  EXPECT_TRUE(manager.getNewPortsAndCleanup().empty());
  EXPECT_TRUE(lost.ports.empty());
  ble->created[0]->alive = false;
  manager.getNewPortsAndCleanup();
  EXPECT_EQ(lost.ports.size(), 1u);
}

TEST_F(PortManagerTest, ClosePortByPointerAndMatcherRules) {
  // Returning false leaves the port without a rule but does not stop it from being opened: both
  // listed paths are opened, and only "wanted" carries a rule.
  manager.setPortMatcher([](const PortInfo::Ptr& info, MatchPort::Ptr& rule) {
    const auto& serial = dynamic_cast<const SerialPortInfo&>(*info);
    if (serial.mDevicePath != "wanted") return false;
    boost::property_tree::ptree own;
    // The rule starts from the port's own match tree, and the description is then replaced by the
    // path, where pathOf() can find it.
    info->createMatchTree(own);
    own.put("description", serial.mDevicePath);
    rule = std::make_shared<MatchPort>(PORT_TYPE_SERIAL, "not_valid", own);
    return true;
  });
  host->present = {"other", "wanted"};
  auto opened = manager.getNewPortsAndCleanup();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(pathOf(opened[0]), "");
  EXPECT_EQ(pathOf(opened[1]), "wanted") << "the port carries its description rule";

  FakePort stranger(SerialPortInfo("z", "z"), true, true);
  // The manager looks for this very object among its open ports; one it never opened changes
  // nothing.
  manager.closePort(&stranger);
  EXPECT_EQ(manager.getOpenPorts().size(), 2u);
  manager.closePort(opened[0].get());
  EXPECT_EQ(manager.getOpenPorts().size(), 1u);
  EXPECT_TRUE(lost.ports.empty()) << "closing is not losing";
  // The question is about open ports, not listed ones: "other" is still in the host's listing but
  // has been closed. The next line shows that the path decides and a different description does
  // not matter.
  EXPECT_FALSE(manager.hasPortInfo(SerialPortInfo("other", "")));
  EXPECT_TRUE(manager.hasPortInfo(SerialPortInfo("wanted", "another description")));
  // Only "other" is opened again, since "wanted" never stopped being open.
  EXPECT_EQ(manager.getNewPortsAndCleanup().size(), 1u) << "a closed, listed port comes back";
}

}  // namespace
