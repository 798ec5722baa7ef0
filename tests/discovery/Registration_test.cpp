// The registration of the communication layer: the eight protocol layers
// by name and type, the two USB drivers in order, the device classes of
// the table handed in, and a second call that adds nothing, whatever its
// table. The program's environment makes the first call, with a table of
// test classes.
#include "discovery/Registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceFactory.h"
#include "discovery/DiscoveryParts.h"
#include "ports/UsbDriverFactory.h"
#include "support/ProgramWide.h"
#include "tessarine/AcwProtocol.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/FixedFrameProtocol.h"
#include "tessarine/MatchPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

namespace {

using Tessarine::ProtocolBase;
using Tessarine::ProtocolFactory;
using Tessarine::ProtocolType;

// The test environment fills the program-wide parts once before the first test runs, and most
// tests then compare those parts with the table that was handed in. The creation functions make no
// device; they serve as addresses to compare. The one test that calls the registration again on
// the shared parts expects no change, so the tests don't depend on their order. A separate set of
// parts shows that registration is remembered for each set, and the last test checks version rules
// without any parts.
std::shared_ptr<EndDevice> createNothing(const std::shared_ptr<Tessarine::ProtocolHost>&,
                                         DeviceInfoCache&) {
  return nullptr;
}

// Same body as createNothing but a different address, so a row stored with the wrong function can
// be noticed.
std::shared_ptr<EndDevice> createOther(const std::shared_ptr<Tessarine::ProtocolHost>&,
                                       DeviceInfoCache&) {
  return nullptr;
}

DiscoveryParts& parts() { return TestSupport::programWide<DiscoveryParts>(); }

// The belt rows come first, then the others: two and three, which gives the five classes the tests
// count.
const Discovery::DeviceClassTable kTable{
    {{"TestBelt", &createNothing}, {"TestBelt2", &createOther}},
    {{"TestFirst", &createOther}, {"TestSecond", &createNothing}, {"TestThird", &createOther}}};

class RegistrationEnvironment : public testing::Environment {
 public:
  void SetUp() override { Discovery::registerCommunication(parts(), kTable); }
};

// Runs during static initialisation, before the tests start, so no main of its own is needed.
// GoogleTest takes ownership of the environment and deletes it.
const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

// A null layer gives false, so a failed creation shows up as a failed check and not as a crash.
template <typename Layer>
bool isA(const std::unique_ptr<ProtocolBase>& layer) {
  return dynamic_cast<Layer*>(layer.get()) != nullptr;
}

TEST(Registration, RegistersTheEightLayersInOrder) {
  struct LayerRow {
    const char* name;
    ProtocolType type;
    bool (*check)(const std::unique_ptr<ProtocolBase>&);
  };
  const LayerRow table[] = {
      {"BleFrame", ProtocolType::BleFrame, &isA<Tessarine::BleFrameProtocol>},
      {"NSP", ProtocolType::NSP, &isA<Tessarine::NspProtocol>},
      {"CSP", ProtocolType::CSP, &isA<Tessarine::CspProtocol>},
      {"ACWProt", ProtocolType::ACWProt, &isA<Tessarine::AcwProtocol>},
      {"FixedFrame", ProtocolType::FixedFrame, &isA<Tessarine::FixedFrameProtocol>},
      {"SerialFrame", ProtocolType::SerialFrame, &isA<Tessarine::SerialFrameProtocol>},
      {"UsbFrame", ProtocolType::UsbFrame, &isA<Tessarine::UsbFrameProtocol>},
      {"CRC32Protocol", ProtocolType::CRC32Protocol, &isA<Tessarine::CRC32Protocol>},
  };
  const ProtocolFactory& factory = parts().protocols;
  const auto& rows = factory.getProtocols();
  // Must stop the test on a mismatch, because the loop indexes the factory's rows by the table's
  // length.
  ASSERT_EQ(rows.size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(rows[i].name, table[i].name);
    EXPECT_EQ(rows[i].type, table[i].type);
    // Each layer is made twice, by name here and by type at the end of the loop, so both lookups
    // must lead to the same class. A new layer has no neighbours yet.
    const auto byName = factory.createProtocol(table[i].name);
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(table[i].check(byName));
    EXPECT_EQ(std::string(byName->getLayerName()), table[i].name);
    EXPECT_EQ(byName->getUpperLayer(), nullptr);
    EXPECT_EQ(byName->getLowerLayer(), nullptr);
    EXPECT_TRUE(table[i].check(factory.createProtocol(table[i].type)));
  }
}

TEST(Registration, RegistersTheTwoUsbDriversInOrder) {
  const auto& drivers = parts().usbDrivers.getDrivers();
  // Guards the two index accesses below. The exact count of two is checked on the fresh parts.
  ASSERT_GE(drivers.size(), 2u);
  EXPECT_EQ(drivers[0].mName, "QuarnelDriver");
  EXPECT_EQ(drivers[1].mName, "GenericHID");
  EXPECT_TRUE(drivers[0].mCreate);
  EXPECT_TRUE(drivers[1].mCreate);
}

TEST(Registration, HandedClassesAreTheFactorysInTheTableOrder) {
  // The expected order is the belt rows at 0 and 1, then the others at 2 to 4.
  std::vector<Discovery::DeviceClassRow> rows = kTable.belt;
  rows.insert(rows.end(), kTable.others.begin(), kTable.others.end());
  const auto& classes = parts().devices.getDeviceClasses();
  ASSERT_EQ(classes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].className);
    EXPECT_EQ(classes[i].className, rows[i].className);
    EXPECT_EQ(classes[i].createFunction, rows[i].create);
  }
}

TEST(Registration, SecondCallAddsNothing) {
  const std::size_t layers = parts().protocols.getProtocols().size();
  const std::size_t drivers = parts().usbDrivers.getDrivers().size();
  const std::size_t classes = parts().devices.getDeviceClasses().size();
  // Tried with an empty table and then with new names, as the second call must ignore even classes
  // the factory doesn't know.
  Discovery::registerCommunication(parts(), {});
  Discovery::registerCommunication(parts(),
      {{{"LateBelt", &createNothing}}, {{"LateClass", &createNothing}}});
  EXPECT_EQ(parts().protocols.getProtocols().size(), layers);
  EXPECT_EQ(parts().usbDrivers.getDrivers().size(), drivers);
  EXPECT_EQ(parts().devices.getDeviceClasses().size(), classes);
}

// Each start-up's parts are filled anew: a second set gets everything.
TEST(Registration, FreshPartsAreRegisteredAgain) {
  DiscoveryParts fresh;
  Discovery::registerCommunication(fresh, kTable);
  EXPECT_EQ(fresh.protocols.getProtocols().size(), parts().protocols.getProtocols().size());
  EXPECT_EQ(fresh.usbDrivers.getDrivers().size(), 2u);
  // Two belt classes and three others.
  EXPECT_EQ(fresh.devices.getDeviceClasses().size(), 5u);
}

TEST(Registration, VersionRulesCompareInVersionOrder) {
  boost::property_tree::ptree rules;
  rules.put("swVersion", "1.6.10");
  // The operator is an attribute of the rule, so the description's version must be lower than the
  // rule's value.
  rules.put("swVersion.<xmlattr>.op", "lt");
  boost::property_tree::ptree description;
  // As text 1.6.9 sorts after 1.6.10, since 9 is greater than 1; the match holds only if the parts
  // are compared as numbers, 9 below 10.
  description.put("swVersion", "1.6.9");
  EXPECT_TRUE(Tessarine::compareMatchTree(rules, description));
  // put replaces the value already there. Equal versions don't satisfy lt.
  description.put("swVersion", "1.6.10");
  EXPECT_FALSE(Tessarine::compareMatchTree(rules, description));
}

}  // namespace
