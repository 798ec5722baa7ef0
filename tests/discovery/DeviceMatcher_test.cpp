// The device matcher: loading the catalogue's rules, the port-level
// match, the rows a port becomes a candidate for, and the candidate loop
// (stack assembly, hosts, the shared query cache, acceptance by the
// host rules or by the device itself, and rows that cannot be used).
#include "discovery/DeviceMatcher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "core/Exceptions.h"
#include "core/Settings.h"
#include "core/XmlFile.h"
#include "device/DeviceCatalogue.h"
#include "device/DeviceFactory.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tessarine/CspHost.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/NspHost.h"
#include "tessarine/ProtocolHost.h"

namespace DiscoveryTest {
namespace {

using boost::property_tree::ptree;
using Tessarine::MatchDevice;
using Tessarine::MatchPort;
using Tessarine::PortInfo;
using Tessarine::PortManager;
using TestSupport::LogCapture;

using QuietHost = QuietPorts::QuietPortHost;

struct MatcherTest : ::testing::Test {
  DeviceMatcher matcher{DiscoveryTest::testParts().ports, DiscoveryTest::testParts().devices,
                        DiscoveryTest::testParts().usbDrivers, DiscoveryTest::testParts().protocols};
  std::vector<std::shared_ptr<QuietHost>> hosts;

  void SetUp() override {
    registerTestClasses();
    world().reset();
    for (auto type :
         {Tessarine::PORT_TYPE_SERIAL, Tessarine::PORT_TYPE_USB_CDC, Tessarine::PORT_TYPE_USB_HID,
          Tessarine::PORT_TYPE_NETWORK, Tessarine::PORT_TYPE_NETWORK_SERVER}) {
      hosts.push_back(std::make_shared<QuietHost>(type));
      DiscoveryTest::testParts().ports.addPortHost(hosts.back());
    }
  }
  void TearDown() override { DiscoveryTest::testParts().ports.reset(); }

  void load(const std::vector<Row>& rows) {
    std::istringstream in(catalogue(rows));
    matcher.init(in);
  }

  // A port as discovery hands it over: its description rule attached.
  std::shared_ptr<TestPort> port(const PortInfo::Ptr& info) {
    MatchPort::Ptr rule;
    if (matcher.matchPort(info, rule)) info->mMatchPort = rule;
    return std::make_shared<TestPort>(*info);
  }
  std::shared_ptr<TestPort> serialPort(const std::string& description = "Varkel USB Serial Port") {
    return port(std::make_shared<Tessarine::SerialPortInfo>("/dev/ttyTEST0", description));
  }

  // The 1-based catalogue positions of the rows (all rows of the test
  // catalogues are valid, so positions in the rule list are row numbers).
  std::vector<int> rowNumbers(const std::vector<MatchDevice::Ptr>& rows) const {
    std::vector<int> numbers;
    const auto& all = matcher.getMatchDevices();
    for (const auto& row : rows)
      for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == row) numbers.push_back(static_cast<int>(i + 1));
    return numbers;
  }
};

// ---------------------------------------------------------------------
// Loading

TEST_F(MatcherTest, LoadingSkipsIncompleteRowsWithTheirMessages) {
  Row good;
  good.name = "Good";
  Row noPort = good;
  noPort.name = "No port";
  noPort.port = "";
  Row noPortType = good;
  noPortType.name = "No port type";
  noPortType.port = "<port><match><type>serial</type></match></port>";
  Row noPortMatch = good;
  noPortMatch.name = "No port match";
  noPortMatch.port = "<port type=\"SERIAL\"/>";
  Row noHostMatch = good;
  noHostMatch.name = "No host match";
  noHostMatch.host = "<host type=\"CspHost\"/>";
  std::string document = catalogue({good, noPort, noPortType, noPortMatch, noHostMatch});
  // A row without a type attribute and one without a name.
  document.insert(document.find("</devices>"),
                  "<device name=\"No type\">" + good.port + good.host + good.protocols +
                      "</device>\n<device type=\"DiscoveryTestA\">" + good.port + good.host +
                      good.protocols + "</device>\n<!-- a comment between rows -->\n");
  LogCapture log(LOG_LEVEL_TRACE);
  std::istringstream in(document);
  matcher.init(in);

  ASSERT_EQ(matcher.getMatchDevices().size(), 1u);
  EXPECT_EQ(matcher.getMatchDevices()[0]->mDeviceName, "Good");
  EXPECT_EQ(matcher.getMatchDevices()[0]->mDeviceClass, kClassA);
  // A port rule is made for every row whose name and port could be read.
  EXPECT_EQ(matcher.getMatchPorts().size(), 3u);

  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceMatcher::init() called."));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "DeviceMatcher::addPortHosts: error while parsing porthosts: "));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceMatcher::addPortHosts: Missing/invalid port type ("));
  EXPECT_EQ(log.count("DeviceMatcher::createPortMatch: Not fully configured port node: "), 3u);
  for (const char* name : {"No port", "No port type", "No port match"}) {
    EXPECT_TRUE(
        log.has(LOG_LEVEL_DEBUG, std::string("DeviceMatcher::createDeviceMatches: Invalid port "
                                             "configuration -> not creating device ") +
                                     name));
  }
  EXPECT_EQ(log.count("DeviceMatcher::error while parsing devices: "), 3u);
  EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, "DeviceMatcher: Added device Good"));
}

TEST_F(MatcherTest, LoadingWithoutDevicesRootOrFileThrows) {
  std::istringstream noRoot("<catalogue><device name=\"x\"/></catalogue>");
  EXPECT_THROW(matcher.init(noRoot), HolvineException);
  std::istringstream broken("<devices><device name=");
  EXPECT_THROW(matcher.init(broken), HolvineException);
  EXPECT_THROW(matcher.init(ptree()), std::exception);
  EXPECT_THROW(matcher.init(std::string("/nonexistent/Devices.xml")), HolvineException);
}

// A catalogue path naming something that is not a plain document throws
// at once: no wait on a FIFO, no huge read, no stack overflow.
TEST_F(MatcherTest, CataloguePathThatIsNoPlainDocumentThrows) {
  TestSupport::TempDir dir;
  const auto file = dir / "Devices.xml";
  const struct {
    TestSupport::Hostile kind;
    const char* reason;
  } cases[] = {
      {TestSupport::Hostile::DeepNesting, "nested deeper than"},
      {TestSupport::Hostile::Fifo, "': not a regular file"},
      {TestSupport::Hostile::Oversize, "': larger than the limit"},
      {TestSupport::Hostile::Directory, "': not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TestSupport::hostileName(c.kind));
    TestSupport::makeHostile(c.kind, file, Holvine::kMaxXmlFileSize + 1, "devices");
    TestSupport::FifoReleaser releaser(file);
    try {
      matcher.init(file.string());
      ADD_FAILURE() << "no exception";
    } catch (const HolvineException& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(MatcherTest, LoadingAppendsRulesUntilReset) {
  load({Row{}});
  load({Row{}, Row{}});
  EXPECT_EQ(matcher.getMatchDevices().size(), 3u);
  EXPECT_EQ(matcher.getMatchPorts().size(), 3u);
  EXPECT_EQ(matcher.getDevicesTree().count("device"), 2u);
  matcher.reset();
  EXPECT_TRUE(matcher.getMatchDevices().empty());
  EXPECT_TRUE(matcher.getMatchPorts().empty());
  EXPECT_TRUE(matcher.getDevicesTree().empty());
}

TEST_F(MatcherTest, LoadingHandsOptionsToHostsAndRowsToTheFactories) {
  Row network;
  network.name = "Networked";
  network.port =
      "<port type=\"NETWORK\"><match><type>network</type></match>"
      "<options><address>127.0.0.1</address></options></port>";
  Row usb;
  usb.name = "Usb Row";
  usb.port =
      "<port type=\"HID\"><driver>DiscoveryTestDriver</driver><match><vid>0x7a7a</vid>"
      "<pid>0x0001</pid></match></port>";
  Row usbUnknownDriver = usb;
  usbUnknownDriver.name = "Usb Row Unknown Driver";
  usbUnknownDriver.port =
      "<port type=\"CDC\"><driver>NoSuchDriver</driver><match><vid>0x7a7a</vid>"
      "<pid>0x0002</pid></match></port>";
  Row serialNoOptions;

  // The registry keeps its drivers for the whole process: use the test
  // driver's rule count before and after.
  Tessarine::UsbDriverFactory& drivers = DiscoveryTest::testParts().usbDrivers;
  auto testDriver = [&]() -> const Tessarine::UsbDriverFactory::DriverFactory* {
    for (const auto& driver : drivers.getDrivers())
      if (driver.mName == "DiscoveryTestDriver") return &driver;
    return nullptr;
  };
  if (!testDriver()) drivers.addDriver(nullptr, "DiscoveryTestDriver");
  const std::size_t rulesBefore = testDriver()->mMatches.size();
  load({network, usb, usbUnknownDriver, serialNoOptions});

  // Each row's port options go to its type's host (an empty tree when
  // the row has none).
  EXPECT_EQ(hosts[3]->lastOptions.get<std::string>("address"), "127.0.0.1");
  EXPECT_TRUE(hosts[0]->lastOptions.empty());

  // Only the USB row naming the test driver files a rule there; the one
  // naming an unknown driver is dropped.
  const auto& rules = testDriver()->mMatches;
  ASSERT_EQ(rules.size(), rulesBefore + 1);
  EXPECT_EQ(rules.back()->mRules.get<std::string>("pid"), "0x0001");
  EXPECT_EQ(rules.back()->mPortType, Tessarine::PORT_TYPE_USB_HID);

  const auto listed = DiscoveryTest::testParts().devices.listDrivers();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Usb Row (class DiscoveryTestA)"),
            listed.end());
}

TEST_F(MatcherTest, CatalogueHostsAreAddedOncePerType) {
  DiscoveryTest::testParts().ports.reset();
  Row network;
  network.port = "<port type=\"NETWORK\"><match><type>network</type></match></port>";
  Row unknown;
  unknown.port = "<port type=\"hid\"><match><type>x</type></match></port>";
  Row ble;
  ble.port = "<port type=\"BLE_CENTRAL\"><match><type>central</type></match></port>";
  load({network, network, unknown, ble});
  ASSERT_EQ(DiscoveryTest::testParts().ports.getPortHosts().size(), 1u);
  EXPECT_EQ(DiscoveryTest::testParts().ports.getPortHosts()[0]->mPortType, Tessarine::PORT_TYPE_NETWORK);
}

// ---------------------------------------------------------------------
// The port-level match and the candidates

TEST_F(MatcherTest, PortTakesTheFirstRuleItSatisfiesAndKeepsItsOwnDescription) {
  Row usb;
  usb.port =
      "<port type=\"HID\"><driver>QuarnelDriver</driver><match><vid>0x7a7a</vid>"
      "<pid>0x0019</pid></match></port>";
  Row serialOther;
  serialOther.port = Row::serialPort("Other Adapter");
  Row serialAny;
  serialAny.port =
      "<port type=\"SERIAL\"><driver>SerialDriver</driver><match><type>serial</type>"
      "<description>Any</description></match></port>";
  load({usb, serialOther, serialAny});

  auto serial =
      std::make_shared<Tessarine::SerialPortInfo>("/dev/ttyTEST0", "Varkel USB Serial Port");
  MatchPort::Ptr rule;
  ASSERT_TRUE(matcher.matchPort(serial, rule));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->mPortType, Tessarine::PORT_TYPE_SERIAL);
  EXPECT_EQ(rule->mDriver, "SerialDriver");
  EXPECT_EQ(rule->mRules.get<std::string>("type"), "serial");
  EXPECT_EQ(rule->mRules.get<std::string>("description"), "Varkel USB Serial Port");

  auto usbInfo =
      std::make_shared<Tessarine::UsbPortInfo>(Tessarine::PORT_TYPE_USB_HID, 0x7a7a, 0x0019);
  rule.reset();
  ASSERT_TRUE(matcher.matchPort(usbInfo, rule));
  EXPECT_EQ(rule->mDriver, "QuarnelDriver");
  EXPECT_EQ(rule->mRules.get<std::string>("pid"), "0x0019");

  auto otherUsb =
      std::make_shared<Tessarine::UsbPortInfo>(Tessarine::PORT_TYPE_USB_HID, 0x7a7a, 0x0020);
  EXPECT_FALSE(matcher.matchPort(otherUsb, rule));
  // A CDC port is not taken by a HID rule even with the same ids.
  auto cdc = std::make_shared<Tessarine::UsbPortInfo>(Tessarine::PORT_TYPE_USB_CDC, 0x7a7a, 0x0019);
  EXPECT_FALSE(matcher.matchPort(cdc, rule));
}

TEST_F(MatcherTest, ProxyPortPassesTheTypeTestOfEveryRule) {
  Row usb;
  usb.port = "<port type=\"HID\"><match><vid>0x7a7a</vid><pid>0x0019</pid></match></port>";
  Row serial;
  load({usb, serial});

  ptree serialDescription;
  serialDescription.put("type", "serial");
  serialDescription.put("description", "Varkel USB Serial Port");
  MatchPort::Ptr rule;
  ASSERT_TRUE(matcher.matchPort(
      std::make_shared<DescribedPortInfo>(Tessarine::PORT_TYPE_PROXY, serialDescription), rule));
  EXPECT_EQ(rule->mPortType, Tessarine::PORT_TYPE_SERIAL);

  ptree usbDescription;
  usbDescription.put("vid", "0x7a7a");
  usbDescription.put("pid", "0x0019");
  ASSERT_TRUE(matcher.matchPort(
      std::make_shared<DescribedPortInfo>(Tessarine::PORT_TYPE_PROXY, usbDescription), rule));
  EXPECT_EQ(rule->mPortType, Tessarine::PORT_TYPE_USB_HID);

  // The description still decides.
  ptree other;
  other.put("type", "network");
  EXPECT_FALSE(matcher.matchPort(
      std::make_shared<DescribedPortInfo>(Tessarine::PORT_TYPE_PROXY, other), rule));
}

TEST_F(MatcherTest, EmptyPortRulesTakeEveryPortButNeverMakeACandidate) {
  Row empty;
  empty.name = "Empty rules";
  empty.port = "<port type=\"SERIAL\"><match/></port>";
  Row serial;
  serial.name = "Described";
  load({empty, serial});

  auto port = serialPort("Some Adapter");
  ASSERT_NE(port->mMatchPort, nullptr);  // the empty row took it
  EXPECT_TRUE(matcher.getCandidates(*port).empty());
  EXPECT_EQ(matcher.getDevice(port), nullptr);
  EXPECT_EQ(rowNumbers(matcher.getCandidates(*serialPort())), (std::vector<int>{2}));
}

TEST_F(MatcherTest, PortWithoutDescriptionRuleHasNoCandidates) {
  load({Row{}});
  auto info =
      std::make_shared<Tessarine::SerialPortInfo>("/dev/ttyTEST0", "Varkel USB Serial Port");
  auto port = std::make_shared<TestPort>(*info);  // no rule attached
  EXPECT_TRUE(matcher.getCandidates(*port).empty());
  LogCapture log(LOG_LEVEL_TRACE);
  EXPECT_EQ(matcher.getDevice(port), nullptr);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceMatcher::matchDevice() called."));
  EXPECT_FALSE(log.contains("deviceClass:"));
  EXPECT_EQ(world().created, 0);
}

// The built-in catalogue, with a placeholder maker vendor id.
struct BuiltinMatcherTest : MatcherTest {
  void SetUp() override {
    MatcherTest::SetUp();
    matcher.init(Tessarine::readBuiltinDeviceCatalogue(0x7a7a));
  }
  std::vector<int> usbCandidates(std::uint16_t productId) {
    return rowNumbers(matcher.getCandidates(*port(std::make_shared<Tessarine::UsbPortInfo>(
        Tessarine::PORT_TYPE_USB_HID, 0x7a7a, productId))));
  }
};

TEST_F(BuiltinMatcherTest, RowsAUsbOrSerialPortIsTriedAgainst) {
  ASSERT_EQ(matcher.getMatchDevices().size(), 48u);
  EXPECT_EQ(usbCandidates(0x0019), (std::vector<int>{6, 8, 10, 12, 14, 16, 24}));
  EXPECT_EQ(usbCandidates(0x001a), (std::vector<int>{5, 7, 9, 11, 13, 15, 25}));
  EXPECT_EQ(usbCandidates(0x0010), (std::vector<int>{17, 18, 19, 20, 21}));
  EXPECT_EQ(usbCandidates(0x0030), (std::vector<int>{34}));
  EXPECT_TRUE(usbCandidates(0x0099).empty());

  EXPECT_EQ(rowNumbers(matcher.getCandidates(*serialPort())),
            (std::vector<int>{37, 38, 39, 40, 41, 42, 43, 44, 47, 48}));
  // A serial port described otherwise only reaches the row whose rule is
  // "Any".
  EXPECT_EQ(rowNumbers(matcher.getCandidates(*serialPort("Some USB Adapter"))),
            (std::vector<int>{48}));
}

// ---------------------------------------------------------------------
// The candidate loop

TEST_F(MatcherTest, AcceptedDeviceGetsItsRowNameModelOptionsStackAndHost) {
  Row row;
  row.name = "Varkel Test Computer";
  row.model = "Tst1";
  row.port = Row::serialPort("Varkel USB Serial Port",
                             "<options><baudrate>9600</baudrate><parity>odd</parity></options>");
  row.options =
      "<options><firmware><bootupdate>true</bootupdate></firmware><trainingprogram/></options>";
  load({row});
  auto port = serialPort();
  LogCapture log(LOG_LEVEL_TRACE);
  const auto device = matcher.getDevice(port);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getFriendlyName(), "Varkel Test Computer");
  EXPECT_EQ(device->getModel(), "Tst1");
  EXPECT_TRUE(device->hasOption("firmware.bootupdate"));
  EXPECT_TRUE(device->hasOption("trainingprogram"));
  EXPECT_FALSE(device->hasOption("firmware.upload"));

  // The port was configured with the row's port options before the stack
  // was built on it.
  EXPECT_EQ(port->configureCalls, 1);
  EXPECT_EQ(port->configuredWith.get<std::string>("baudrate"), "9600");
  EXPECT_EQ(port->configuredWith.get<std::string>("parity"), "odd");
  EXPECT_EQ(stackAbove(port), (std::vector<std::string>{"CSP"}));
  auto host = std::dynamic_pointer_cast<Tessarine::CspHost>(device->getProtocolHost());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->getPort(), port);
  EXPECT_EQ(std::dynamic_pointer_cast<TestDevice>(device)->mStackAtCreation,
            (std::vector<std::string>{"CSP"}));

  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG,
                      " deviceClass: DiscoveryTestA, deviceName: Varkel Test Computer, "
                      "deviceModel: Tst1"));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, " deviceBlock.get_child_optional(port.options)"));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "Creating protocol \"CSP\""));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "DeviceManager: createProtocolHost(): CspHost"));
  port->deleteProtocols();
}

TEST_F(MatcherTest, MultiLayerStackIsLinkedFromThePortUpward) {
  Row row;
  row.host = Row::hostElement("NspHost", "<device>TestDev</device>");
  row.protocols =
      "<protocols><protocol type=\"BleFrame\"/><protocol type=\"SerialFrame\"/>"
      "<protocol type=\"CRC32Protocol\"/><!-- skipped --><other/><protocol type=\"NSP\"/>"
      "</protocols>";
  load({row});
  auto port = serialPort();
  auto device = matcher.getDevice(port);
  ASSERT_NE(device, nullptr);
  const std::vector<std::string> expected{"BleFrame", "SerialFrame", "CRC32Protocol", "NSP"};
  EXPECT_EQ(stackAbove(port), expected);
  // Every layer knows the one below it.
  auto layer = port->getUpperLayer();
  Tessarine::ProtocolBase::Ptr below = port;
  while (layer) {
    EXPECT_EQ(layer->getLowerLayer(), below);
    below = layer;
    layer = layer->getUpperLayer();
  }
  auto host = std::dynamic_pointer_cast<Tessarine::NspHost>(device->getProtocolHost());
  ASSERT_NE(host, nullptr);
  EXPECT_NE(host->getProtocol(), nullptr);
  host->releasePort();
  port->deleteProtocols();
}

TEST_F(MatcherTest, DevicesGetTheContextAndTheirNspHostsTheTaskFigures) {
  Row row;
  row.host = Row::hostElement("NspHost", "<device>TestDev</device>");
  row.protocols = "<protocols><protocol type=\"SerialFrame\"/><protocol type=\"NSP\"/></protocols>";
  load({row});
  DeviceContext context;
  context.dataDirectory = "/data/of/the/library";
  context.nspDefaultTimeout = 250;
  context.nspMaxRetryFlags = 3;
  matcher.setDeviceContext(context);
  auto port = serialPort();
  auto device = matcher.getDevice(port);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getContext().dataDirectory, context.dataDirectory);
  auto host = std::dynamic_pointer_cast<Tessarine::NspHost>(device->getProtocolHost());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->getTaskSettings().defaultTimeout, 250u);
  EXPECT_EQ(host->getTaskSettings().maxRetryFlags, 3u);
  host->releasePort();
  port->deleteProtocols();
}

TEST_F(MatcherTest, PortThatRefusesTheRowsOptionsIsStillTried) {
  Row row;
  row.name = "Picky";
  row.port = Row::serialPort("Varkel USB Serial Port", "<options><baudrate>1</baudrate></options>");
  load({row});
  auto port = serialPort();
  port->configureResult = false;
  LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_NE(matcher.getDevice(port), nullptr);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Failed to configure port for device Picky"));
  port->deleteProtocols();
}

// Host rules against the description the device writes of itself.
struct RuleCase {
  const char* what;
  const char* rules;
  const char* swVersion;
  bool accepted;
  const char* logged;  // a line that must appear, or nullptr
};

TEST_F(MatcherTest, HostRulesDecideAcceptance) {
  const RuleCase cases[] = {
      {"name", "<device>TestDev</device>", "1.0.0", true, nullptr},
      {"other name", "<device>Other</device>", "1.0.0", false, nullptr},
      {"any name", "<device>Any</device>", "1.0.0", true, nullptr},
      {"lt holds below", "<device>TestDev</device><swVersion op=\"lt\">1.6.10</swVersion>", "1.6.9",
       true, nullptr},
      {"lt fails at", "<device>TestDev</device><swVersion op=\"lt\">1.6.10</swVersion>", "1.6.10",
       false, nullptr},
      {"eq without op", "<swVersion>1.6.9</swVersion>", "1.6.9", true, nullptr},
      {"range inside",
       "<swVersion op=\"gte\">1.6.8</swVersion><swVersion op=\"lt\">1.6.10</swVersion>", "1.6.9",
       true, nullptr},
      {"range below",
       "<swVersion op=\"gte\">1.6.8</swVersion><swVersion op=\"lt\">1.6.10</swVersion>", "1.6.7",
       false, nullptr},
      {"version Any is no wildcard", "<device>TestDev</device><swVersion>Any</swVersion>", "1.6.9",
       false, "DeviceMatcher: caught exception while matching device Rule Row: "},
      {"version of two numbers", "<swVersion op=\"gte\">1.6</swVersion>", "1.6.9", false,
       "DeviceMatcher: caught exception while matching device Rule Row: "},
      {"unknown operator holds", "<device op=\"le\">Zzz</device>", "1.0.0", true,
       "MatchPort::doesntMatch: unknown operand 'le'"},
      {"key the device does not write", "<colour>red</colour>", "1.0.0", false, nullptr},
      {"serial any", "<serial>Any</serial>", "1.0.0", true, nullptr},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    matcher.reset();
    Row row;
    row.name = "Rule Row";
    row.host = Row::hostElement("CspHost", c.rules);
    load({row});
    Identity identity;
    identity.swVersion = c.swVersion;
    world().setIdentity(identity);
    auto port = serialPort();
    LogCapture log(LOG_LEVEL_TRACE);
    const auto device = matcher.getDevice(port);
    EXPECT_EQ(device != nullptr, c.accepted);
    if (c.logged) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.logged));
    }
    if (!device) {
      EXPECT_TRUE(stackAbove(port).empty());
      EXPECT_EQ(world().alive, 0);
    }
    port->deleteProtocols();
  }
}

TEST_F(MatcherTest, DeviceThatAcceptsItselfIgnoresTheHostRules) {
  Row self;
  self.type = kClassSelf;
  self.host = Row::hostElement("ProtocolHost", "<device>Nothing Like It</device>");
  self.protocols = "<protocols/>";
  load({self});
  auto port = serialPort();
  const auto device = matcher.getDevice(port);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getProtocolHost()->getPort(), port);
  EXPECT_TRUE(stackAbove(port).empty());  // no layers: the host sits on the port
}

TEST_F(MatcherTest, DeviceWithoutDescriptionIsRejected) {
  Row row;
  row.type = kClassSilentDescription;
  row.host = Row::hostElement("CspHost", "");  // even empty rules need a description
  load({row});
  EXPECT_EQ(matcher.getDevice(serialPort()), nullptr);
  EXPECT_EQ(world().created, 1);
  EXPECT_EQ(world().alive, 0);
}

// Rows tried one after the other share one cache: a run of rows of one
// class queries once; a change of class empties the cache, and the row
// after that adopts it whatever its class.
TEST_F(MatcherTest, CandidatesShareOneQueryCachePerRunOfAClass) {
  struct CacheCase {
    std::vector<const char*> classes;  // the last row accepts, the others are rejected
    int queries;
  };
  const CacheCase cases[] = {
      {{kClassA}, 1},
      {{kClassA, kClassA}, 1},
      {{kClassA, kClassA, kClassA}, 1},
      {{kClassA, kClassB}, 2},
      {{kClassA, kClassB, kClassC}, 2},
      {{kClassA, kClassB, kClassB}, 2},
      {{kClassA, kClassA, kClassB, kClassA}, 2},
  };
  for (const CacheCase& c : cases) {
    std::string trace;
    for (const char* cls : c.classes) trace += std::string(cls) + " ";
    SCOPED_TRACE(trace);
    matcher.reset();
    world().queries = 0;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.classes.size(); ++i) {
      Row row;
      row.type = c.classes[i];
      row.name = "Row " + std::to_string(i + 1);
      if (i + 1 < c.classes.size())
        row.host = Row::hostElement("CspHost", "<device>Not It</device>");
      rows.push_back(row);
    }
    load(rows);
    auto port = serialPort();
    const auto device = matcher.getDevice(port);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getFriendlyName(), rows.back().name);
    EXPECT_EQ(world().queries, c.queries);
    port->deleteProtocols();
  }
}

TEST_F(MatcherTest, EachMatchStartsWithAFreshCache) {
  load({Row{}});
  for (int i = 0; i < 2; ++i) {
    auto port = serialPort();
    ASSERT_NE(matcher.getDevice(port), nullptr);
    port->deleteProtocols();
  }
  EXPECT_EQ(world().queries, 2);
}

TEST_F(MatcherTest, RowsThatCannotBeUsedAreRejectedAndTheNextIsTried) {
  Row noHostType;
  noHostType.name = "No host type";
  noHostType.host = "<host><match><device>TestDev</device></match></host>";
  Row noProtocols;
  noProtocols.name = "No protocols";
  noProtocols.protocols = "";
  Row untypedProtocol;
  untypedProtocol.name = "Untyped protocol";
  untypedProtocol.protocols = "<protocols><protocol type=\"CSP\"/><protocol/></protocols>";
  Row unknownProtocol;
  unknownProtocol.name = "Unknown protocol";
  unknownProtocol.protocols =
      "<protocols><protocol type=\"CSP\"/><protocol type=\"csp\"/></protocols>";
  Row unknownHost;
  unknownHost.name = "Unknown host";
  unknownHost.host = Row::hostElement("BogusHost", "<device>TestDev</device>");
  Row unknownClass;
  unknownClass.name = "Unknown class";
  unknownClass.type = "NoSuchDeviceClass";
  Row throwing;
  throwing.name = "Throwing";
  throwing.type = kClassThrowing;
  Row good;
  good.name = "Good";
  good.type = kClassB;
  load({noHostType, noProtocols, untypedProtocol, unknownProtocol, unknownHost, unknownClass,
        throwing, good});
  ASSERT_EQ(matcher.getMatchDevices().size(), 8u);

  auto port = serialPort();
  LogCapture log(LOG_LEVEL_TRACE);
  std::shared_ptr<EndDevice> device;
  ASSERT_NO_THROW(device = matcher.getDevice(port));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getFriendlyName(), "Good");
  // The accepted row's device saw only its own stack on the port.
  EXPECT_EQ(std::dynamic_pointer_cast<TestDevice>(device)->mStackAtCreation,
            (std::vector<std::string>{"CSP"}));
  EXPECT_EQ(world().alive, 1);  // the throwing candidate's device is gone

  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "No host type"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "No protocols"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Untyped protocol"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "'csp'"));
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Could not create protocolhost of type 'BogusHost'"));
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Could not instantiate deviceclass 'NoSuchDeviceClass'"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "DeviceMatcher: caught exception while matching device Throwing: test "
                      "device refuses"));
  port->deleteProtocols();
}

TEST_F(MatcherTest, RejectedCandidatesLeaveABarePortAndReleasedHosts) {
  Row rejected;
  rejected.name = "Rejected";
  rejected.host = Row::hostElement("NspHost", "<device>Not It</device>");
  rejected.protocols =
      "<protocols><protocol type=\"UsbFrame\"/><protocol type=\"NSP\"/></protocols>";
  Row unknownClass = rejected;
  unknownClass.type = "NoSuchDeviceClass";
  load({rejected, unknownClass, rejected});

  auto port = serialPort();
  EXPECT_EQ(matcher.getDevice(port), nullptr);
  EXPECT_TRUE(stackAbove(port).empty());
  EXPECT_EQ(port->getUpperLayer(), nullptr);
  EXPECT_EQ(world().created, 2);
  EXPECT_EQ(world().alive, 0);
  // Only the port's own references remain: no host or layer holds it.
  EXPECT_EQ(port.use_count(), 1);
}

}  // namespace
}  // namespace DiscoveryTest
