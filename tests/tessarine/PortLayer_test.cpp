// The abstract port layer: port type names, port descriptions (equality,
// copies with device references, match trees), the rule comparison of the
// port rules, and the port base (poll, transmit, receive, stack break-up).
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <deque>
#include <sstream>
#include <utility>
#include <vector>

#include "tessarine/IPort.h"
#include "tessarine/MatchPort.h"
#include "tessarine/PortHost.h"
#include "tessarine/PortInfo.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using boost::property_tree::ptree;
using TessarineTest::LogCapture;

namespace {

ptree xmlTree(const std::string& xml) {
  std::istringstream in(xml);
  ptree tree;
  boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
  return tree;
}

TEST(PortType, NamesAndLogNames) {
  const std::pair<const char*, PortType> names[] = {
      {"SERIAL", PORT_TYPE_SERIAL},
      {"CDC", PORT_TYPE_USB_CDC},
      {"HID", PORT_TYPE_USB_HID},
      {"NETWORK", PORT_TYPE_NETWORK},
      {"NETWORK_SERVER", PORT_TYPE_NETWORK_SERVER},
      {"PROXY", PORT_TYPE_PROXY},
      {"BLE_CENTRAL", PORT_TYPE_BLE_CENTRAL},
      {"BLE_PERIPHERAL", PORT_TYPE_BLE_PERIPHERAL},
      {"BLE", PORT_TYPE_BLE},
      {"hid", PORT_TYPE_UNKNOWN},
      {"", PORT_TYPE_UNKNOWN},
      {"SERIAL ", PORT_TYPE_UNKNOWN},
  };
  for (const auto& [name, type] : names) EXPECT_EQ(portHostNameToType(name), type) << name;
  EXPECT_STREQ(portTypeLogName(0), "PORT_TYPE_UNKNOWN");
  EXPECT_STREQ(portTypeLogName(3), "PORT_TYPE_USB_HID");
  EXPECT_STREQ(portTypeLogName(9), "PORT_TYPE_BLE");
  EXPECT_STREQ(portTypeLogName(10), "unknown");
}

TEST(PortInfo, UsbDescriptionsAreEqualOnlyForTheSameSocketAndDevice) {
  UsbPortInfo a(PORT_TYPE_USB_HID, 0x1234, 0x0019);
  a.mLocation = 0x01200000;
  a.mPath = "/dev/hidraw0";
  UsbPortInfo b(PORT_TYPE_USB_HID, 0x1234, 0x0019);
  b.mLocation = 0x01200000;
  b.mPath = "/dev/hidraw0";
  EXPECT_TRUE(a == b);
  b.mLocation = 0x01300000;
  EXPECT_FALSE(a == b) << "same model in another socket";
  b.mLocation = a.mLocation;
  b.mBus = 2;
  EXPECT_FALSE(a == b);
  b.mBus = 0;
  b.mPath = "/dev/hidraw1";
  EXPECT_FALSE(a == b) << "another device node";
  UsbPortInfo cdc(PORT_TYPE_USB_CDC, 0x1234, 0x0019);
  cdc.mLocation = a.mLocation;
  EXPECT_FALSE(a == cdc);
  SerialPortInfo serial("/dev/ttyUSB0", "x");
  EXPECT_FALSE(a == serial);
  EXPECT_FALSE(serial == a);

  ptree tree;
  a.createMatchTree(tree);
  EXPECT_EQ(tree.get<std::string>("vid"), "0x1234");
  EXPECT_EQ(tree.get<std::string>("pid"), "0x0019");
}

int gRefs = 0;
void addRef(void*, void* context) { ++*static_cast<int*>(context); }
void release(void*, void* context) { --*static_cast<int*>(context); }

TEST(PortInfo, UsbCopiesOwnTheirDeviceReference) {
  int refs = 1;  // the enumeration's reference
  {
    auto original = std::make_unique<UsbPortInfo>(PORT_TYPE_USB_CDC, 1, 2);
    original->mBus = 4;
    original->mLocation = 9;
    original->mDriverData.mDevice = &gRefs;
    original->mDriverData.mAddRef = &addRef;
    original->mDriverData.mRelease = &release;
    original->mDriverData.mContext = &refs;
    UsbPortInfo copy(PORT_TYPE_USB_CDC, 0, 0);
    copy = *original;
    EXPECT_EQ(refs, 2);
    EXPECT_TRUE(copy == *original);
    EXPECT_EQ(copy.mDriverData.mDevice, &gRefs);
    copy = *original;  // the copy's earlier reference is dropped first
    EXPECT_EQ(refs, 2);
    original.reset();
    EXPECT_EQ(refs, 1);
  }
  EXPECT_EQ(refs, 0);
}

TEST(PortInfo, SerialDescriptionsCompareByPathOnly) {
  SerialPortInfo a("/dev/ttyUSB0", "Varkel USB Serial Port");
  SerialPortInfo b("/dev/ttyUSB0", "something else");
  EXPECT_TRUE(a == b);
  SerialPortInfo c("/dev/ttyUSB1", "Varkel USB Serial Port");
  EXPECT_FALSE(a == c);
  c = b;
  EXPECT_EQ(c.mDevicePath, "/dev/ttyUSB0");
  EXPECT_EQ(c.mDescription, "Varkel USB Serial Port") << "the target keeps its description";
  ptree tree;
  a.createMatchTree(tree);
  EXPECT_EQ(tree.get<std::string>("type"), "serial");
  EXPECT_EQ(tree.get<std::string>("description"), "Varkel USB Serial Port");
}

TEST(CompareMatchTree, OperatorsAndWildcards) {
  struct Case {
    const char* op;
    const char* actual;
    const char* reference;
    bool holds;
  };
  const Case cases[] = {
      {"eq", "0x0019", "0x0019", true}, {"eq", "0x0019", "0x001a", false},
      {"ne", "a", "a", false},          {"ne", "a", "b", true},
      {"lt", "abc", "abd", true},       {"lt", "abd", "abd", false},
      {"lt", "ab", "abc", true},        {"lte", "abd", "abd", true},
      {"lte", "abe", "abd", false},     {"gt", "abc", "ab", true},
      {"gt", "ab", "ab", false},        {"gte", "ab", "ab", true},
      {"gte", "aa", "ab", false},       {"eq", "Any", "0x0001", true},
      {"eq", "0x0001", "Any", true},    {"ne", "Any", "Any", true},
      {"le", "z", "a", true},  // unknown operator: logged, the rule holds
  };
  LogCapture log;
  for (const Case& c : cases) {
    ptree rules;
    rules.put("pid", c.reference);
    rules.put("pid.<xmlattr>.op", c.op);
    ptree description;
    description.put("pid", c.actual);
    EXPECT_EQ(compareMatchTree(rules, description), c.holds)
        << c.op << " " << c.actual << " " << c.reference;
  }
  EXPECT_TRUE(log.contains("MatchPort::doesntMatch: unknown operand 'le'"));
}

TEST(CompareMatchTree, EveryRuleKeyMustBePresent) {
  const ptree rules =
      xmlTree("<match a=\"attr\"><vid>0x1234</vid><pid op=\"gte\">0x0010</pid></match>")
          .get_child("match");
  ptree description;
  description.put("vid", "0x1234");
  EXPECT_FALSE(compareMatchTree(rules, description)) << "pid missing";
  description.put("pid", "0x0011");
  EXPECT_TRUE(compareMatchTree(rules, description)) << "the element's attribute is no rule";
  description.put("pid", "0x0009");
  EXPECT_FALSE(compareMatchTree(rules, description));
  EXPECT_TRUE(compareMatchTree(ptree(), description)) << "no rules match everything";
  EXPECT_FALSE(compareMatchTree(description, ptree())) << "description keys missing";
}

bool lexicalVersionTest(const std::string& op, const std::string& actual,
                        const std::string& reference) {
  if (actual == "bad" || reference == "bad") throw std::runtime_error("not a version");
  return doesntMatch(op, actual, reference);
}

TEST(CompareMatchTree, VersionKeysGoThroughTheGivenTest) {
  ptree rules;
  rules.put("swVersion", "1.6.10");
  rules.put("swVersion.<xmlattr>.op", "lt");
  ptree description;
  description.put("swVersion", "1.6.0");
  {
    LogCapture log;
    EXPECT_FALSE(compareMatchTree(rules, description, nullptr)) << "no version comparison";
    EXPECT_TRUE(log.contains("no version comparison"));
  }
  EXPECT_TRUE(compareMatchTree(rules, description, &lexicalVersionTest));
  description.put("swVersion", "Any");
  EXPECT_FALSE(compareMatchTree(rules, description, &lexicalVersionTest))
      << "'Any' is no wildcard for versions";
  description.put("swVersion", "bad");
  EXPECT_THROW(compareMatchTree(rules, description, &lexicalVersionTest), std::runtime_error);
}

TEST(CompareMatchTree, NspVersionRulesCompareNumbersNotText) {
  struct Case {
    const char* op;
    const char* actual;
    const char* reference;
    bool holds;
  };
  // 1.6.9 against 1.6.10 is where a text comparison would go wrong.
  const Case cases[] = {
      {"lt", "1.6.9", "1.6.10", true},      {"lt", "1.6.10", "1.6.10", false},
      {"gte", "1.6.10", "1.6.10", true},    {"gte", "1.6.9", "1.6.10", false},
      {"lte", "0.2.2", "0.2.2", true},      {"lte", "0.2.3", "0.2.2", false},
      {"gt", "2.0.0", "1.255.65535", true}, {"gt", "1.6.10", "1.6.10", false},
      {"eq", "1.6.7", "1.6.7", true},       {"eq", "1.6.7", "1.6.8", false},
      {"ne", "1.6.7", "1.6.8", true},       {"ne", "1.6.7", "1.6.7", false},
      {"GTE", "0.0.1", "9.9.9", true},  // unknown operator: logged, holds
  };
  LogCapture log;
  // The NSP order is the one a comparison takes unless it is given another.
  for (const Case& c : cases) {
    ptree rules;
    rules.put("swVersion", c.reference);
    rules.put("swVersion.<xmlattr>.op", c.op);
    ptree description;
    description.put("swVersion", c.actual);
    EXPECT_EQ(compareMatchTree(rules, description), c.holds)
        << c.op << " " << c.actual << " " << c.reference;
  }
  EXPECT_TRUE(log.contains("MatchPort::doesntMatch: unknown operand 'GTE'"));

  // Two rules on one key make a range; both must hold.
  const ptree range = xmlTree(
                          "<match><swVersion op=\"lt\">1.6.10</swVersion>"
                          "<swVersion op=\"gte\">1.6.8</swVersion></match>")
                          .get_child("match");
  for (const auto& [version, inside] : std::vector<std::pair<const char*, bool>>{
           {"1.6.7", false}, {"1.6.8", true}, {"1.6.9", true}, {"1.6.10", false}}) {
    ptree description;
    description.put("swVersion", version);
    EXPECT_EQ(compareMatchTree(range, description), inside) << version;
  }

  // "Any" is no version: the comparison throws on either side.
  ptree rules;
  rules.put("swVersion", "Any");
  ptree description;
  description.put("swVersion", "1.0.0");
  EXPECT_THROW(compareMatchTree(rules, description), boost::bad_lexical_cast);
  EXPECT_THROW(compareMatchTree(description, rules), boost::bad_lexical_cast);
}

TEST(MatchPort, PortLevelTestChecksTheTypeExceptForProxies) {
  ptree rules;
  rules.put("type", "serial");
  const MatchPort rule(PORT_TYPE_SERIAL, "not_valid", rules);
  SerialPortInfo serial("/dev/ttyUSB0", "d");
  EXPECT_TRUE(rule.match(serial));
  UsbPortInfo usb(PORT_TYPE_USB_HID, 1, 2);
  EXPECT_FALSE(rule.match(usb));

  // A proxy description passes the type test; its keys decide.
  class ProxyInfo : public PortInfo {
   public:
    ProxyInfo() : PortInfo(PORT_TYPE_PROXY) {}
    void createMatchTree(ptree& tree) const override { tree.put("type", "serial"); }
  } proxy;
  EXPECT_TRUE(rule.match(proxy));

  class ThrowingInfo : public PortInfo {
   public:
    ThrowingInfo() : PortInfo(PORT_TYPE_SERIAL) {}
    void createMatchTree(ptree&) const override { throw std::runtime_error("broken"); }
  } broken;
  LogCapture log;
  EXPECT_FALSE(rule.match(broken));
  EXPECT_TRUE(log.contains("MatchPort: got exception during matching: broken"));
}

// A port that plays a list of reads.
class ScriptedPort : public PortBase {
 public:
  ScriptedPort() : PortBase(PORT_TYPE_SERIAL) {}
  bool configure() override { return true; }
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override {
    if (failWrite) return false;
    writes.emplace_back(data, data + length);
    if (written) *written = length;
    return true;
  }
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override {
    ++readCalls;
    if (reads.empty()) {
      *received = 0;
      return !failRead;
    }
    const auto bytes = reads.front();
    reads.pop_front();
    EXPECT_LE(bytes.size(), capacity);
    std::copy(bytes.begin(), bytes.end(), buffer);
    *received = static_cast<std::uint32_t>(bytes.size());
    return true;
  }
  std::deque<TessarineTest::Bytes> reads;
  std::vector<TessarineTest::Bytes> writes;
  bool failRead = false;
  bool failWrite = false;
  int readCalls = 0;
};

TEST(PortBase, PollPassesEachReadUpAsOnePacket) {
  auto port = std::make_shared<ScriptedPort>();
  auto top = std::make_shared<Loopback::RecordingLayer>();
  linkLayers(port, top);
  port->reads = {TessarineTest::sequence(1024), {1, 2, 3}};
  EXPECT_TRUE(port->poll());
  ASSERT_EQ(top->received().size(), 2u);
  EXPECT_EQ(top->received()[0].size(), 1024u);
  EXPECT_EQ(top->received()[1], (TessarineTest::Bytes{1, 2, 3}));
  EXPECT_EQ(port->readCalls, 3) << "until a read brings nothing";

  top->clear();
  EXPECT_TRUE(port->poll()) << "nothing there";
  EXPECT_TRUE(top->received().empty());
  port->failRead = true;
  EXPECT_FALSE(port->poll());
  port->deleteProtocols();
}

TEST(PortBase, TransmitWritesThePacketAndReportsFailure) {
  auto port = std::make_shared<ScriptedPort>();
  ProtocolPacket packet(TessarineTest::sequence(10).data(), 10);
  packet.get();
  EXPECT_EQ(port->transmitPacket(&packet), kProtocolSuccess);
  ASSERT_EQ(port->writes.size(), 1u);
  EXPECT_EQ(port->writes[0], TessarineTest::sequence(10)) << "from the first byte";
  port->failWrite = true;
  EXPECT_EQ(port->transmitPacket(&packet), kProtocolFailure);

  LogCapture log;
  EXPECT_EQ(port->receivePacket(&packet), kProtocolFailure);
  EXPECT_TRUE(log.contains("PORTBASE: missing upper layer"));
}

TEST(PortBase, DeleteProtocolsBreaksTheStack) {
  auto port = std::make_shared<ScriptedPort>();
  auto middle = std::make_shared<Loopback::RecordingLayer>("Middle");
  auto top = std::make_shared<Loopback::RecordingLayer>("Top");
  linkLayers(port, middle);
  linkLayers(middle, top);
  port->setLowerLayer(middle);
  EXPECT_FALSE(port->getLowerLayer()) << "a port has nothing below";
  port->deleteProtocols();
  EXPECT_FALSE(port->getUpperLayer());
  EXPECT_FALSE(middle->getLowerLayer());
  EXPECT_FALSE(middle->getUpperLayer());
  EXPECT_FALSE(top->getLowerLayer());
  EXPECT_EQ(port.use_count(), 1);
  EXPECT_EQ(middle.use_count(), 1);
}

TEST(IPort, TakesTypeAndRuleFromTheDescription) {
  SerialPortInfo info("/dev/x", "d");
  info.mMatchPort = std::make_shared<MatchPort>(PORT_TYPE_SERIAL, "not_valid", ptree());
  class Port : public PortBase {
   public:
    using PortBase::PortBase;
    bool configure() override { return true; }
    bool write(const std::uint8_t*, std::uint32_t, std::uint32_t*) override { return true; }
    bool read(std::uint8_t*, std::uint32_t, std::uint32_t*) override { return true; }
  } port(info);
  EXPECT_EQ(port.mPortType, PORT_TYPE_SERIAL);
  EXPECT_EQ(port.mMatchPort, info.mMatchPort);
  EXPECT_TRUE(port.open());
  EXPECT_TRUE(port.isAlive());
  EXPECT_FALSE(port.isDataEventingSupported());
  EXPECT_EQ(port.getPortBus(), 0u);
  EXPECT_STREQ(port.getLayerName(), "IPort");
}

}  // namespace
