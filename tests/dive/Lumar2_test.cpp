// The Lumar2 and LumarF dive computers: both log header versions over
// images handed in with setExtFlash, and the free-dive record, mixtures,
// factory names and download against the emulated device in process; the
// checks the Lumar2 shares with the other models are rows of
// DiveModels_test.cpp. Images come from the memory-map tables
// (tools/dive-ring TechnicalImage), never from the code under test.
#include <gtest/gtest.h>

#include <filesystem>

#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "TechnicalImage.h"
#include "TechnicalModels.h"
#include "device/DeviceFactory.h"
#include "dive/upgraded/Lumar2Device.h"
#include "registry/DeviceClasses.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using CspEmu::CspDeviceModel;
using CspEmu::CspInProcess;
using DiveRing::Bytes;
using DiveRing::Lumar2Header;
using DiveRing::VantorGas;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// Lays the dives into a memory-map image and lets a Lumar2Device decode it, so the header tests
// work from raw bytes and need no device link.
pt::ptree decode(const std::vector<DiveRing::DiveData>& dives) {
  DiveRing::TechnicalMemory memory;
  memory.common.dives = dives;
  return DiveTest::decodeImage<Lumar2Device>("Lumar2", "12340567", memory.image());
}

// Wraps the header bytes as one dive and takes the single decoded log out again. Whatever a test
// leaves unset keeps the default of Lumar2Header, and that is where expected values such as the
// date come from.
pt::ptree decodeOne(const Lumar2Header& header) {
  return DiveTest::onlyDive(decode({DiveRing::headerDive(header.bytes())}));
}

// Mode 1 is "EAN". The gas reads as state 1, 32 % oxygen, 0 % helium and a limit of 14 tenths of a
// bar, which decodes to a PO2 of 140000 Pa.
Lumar2Header nitrox(int version) {
  Lumar2Header h;
  h.version = version;
  h.modeCode = 1;
  h.gas = VantorGas{1, 32, 0, 14};
  return h;
}

// Each raw value differs from what it decodes to, so a wrong offset or a missing scale shows up.
// The loop runs the same checks for both versions, and only the last block depends on the version.
TEST(Lumar2Header, FieldsOfBothVersionsLieAtTheirOffsets) {
  for (int version : {1, 2}) {
    Lumar2Header h = nitrox(version);
    // Zero-based in the header and one-based in the log, so 2 is reported as GasNumber 3.
    h.startGas = 2;
    h.tankUsed = 150;
    // CNS is a fraction of 25600: 2560 gives 0.1. OTU is scaled so that 25600 is 300, hence 256
    // gives 3.0.
    h.startCns = 2560;
    h.startOtu = 256;
    h.startNitrogen[0] = 790;
    h.startNitrogen[8] = 612;
    h.startRgbm = 65535;
    // OLF takes the greater of the two raw end values over 25600. Here CNS wins: 12800 / 25600 is
    // 0.5, while 3000 would give about 0.12.
    h.endCns = 12800;
    h.endOtu = 3000;
    h.previousDepth = 1234;
    h.daysInSeries = 3;
    // Stored with 2 added so that it stays unsigned: 4 is read back as conservatism 2.
    h.conservatismPlus2 = 4;
    h.altitudeClass = 2;
    const pt::ptree dive = decodeOne(h);
    SCOPED_TRACE(version);
    const pt::ptree& header = dive.get_child("header");
    EXPECT_EQ(header.get<std::string>("DateTime"), "2022-03-04T09:15:45.000");
    EXPECT_FALSE(header.get_child_optional("time"));
    EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 25.4);
    EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 1800);
    EXPECT_DOUBLE_EQ(header.get<double>("Battery"), 3.05);
    EXPECT_EQ(header.get<int>("SampleInterval"), 10);
    const pt::ptree& diving = header.get_child("Diving");
    EXPECT_EQ(diving.get<std::string>("DiveMode"), "EAN");
    EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel Technical RGBM");
    EXPECT_EQ(diving.get<int>("SurfaceTime"), 7800);
    EXPECT_EQ(diving.get<int>("SurfacePressure"), 101300);
    EXPECT_EQ(diving.get<int>("Conservatism"), 2);
    EXPECT_EQ(diving.get<int>("Altitude"), 3000);
    EXPECT_EQ(diving.get<int>("NumberInSeries"), 1);
    EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.CNS"), 0.1);
    EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.OTU"), 3.0);
    EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.RgbmNitrogen"), 1.0);
    EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 0.5);
    std::vector<int> pressures;
    // Only the first and the ninth tissue are set, so the comparison fixes the count, the order
    // and the factor of 100 from the stored unit to pascal.
    for (const auto& [key, p] : diving.get_child("StartTissue.Nitrogen"))
      pressures.push_back(p.get_value<int>());
    EXPECT_EQ(pressures, (std::vector<int>{79000, 0, 0, 0, 0, 0, 0, 0, 61200}));
    EXPECT_FALSE(diving.get_child_optional("StartTissue.Helium"));
    EXPECT_FALSE(diving.get_child_optional("EndTissue.RgbmHelium"));
    const pt::ptree& gas = diving.get_child("Gases.Gas");
    EXPECT_EQ(diving.get_child("Gases").size(), 1u);
    EXPECT_EQ(gas.get<std::string>("State"), "Primary");
    EXPECT_DOUBLE_EQ(gas.get<double>("Oxygen"), 0.32);
    EXPECT_DOUBLE_EQ(gas.get<double>("Helium"), 0.0);  // written also for 0 %
    EXPECT_EQ(gas.get<int>("PO2"), 140000);
    // The used pressure is stored in tenths of a bar: 150 becomes 15 bar, or 1500000 Pa.
    EXPECT_EQ(gas.get<int>("UsedPressure"), 1500000);
    EXPECT_EQ(dive.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 3);
    EXPECT_EQ(dive.get<std::string>("Device.serial"), "12340567");
    EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);  // the start and four rows
    if (version == 2) {
      EXPECT_DOUBLE_EQ(diving.get<double>("PreviousDiveDepth"), 12.34);
      EXPECT_EQ(diving.get<int>("DaysInSeries"), 3);
      EXPECT_EQ(diving.get<int>("TimeFromReset"), 5400);
    } else {
      EXPECT_FALSE(diving.get_child_optional("PreviousDiveDepth"));
      EXPECT_FALSE(diving.get_child_optional("TimeFromReset"));
    }
  }
}

// The limit is 48 hours. 2879 minutes is the last value written, as 2879 * 60 = 172740 seconds;
// from 2880 on the key is left out altogether.
TEST(Lumar2Header, TimeFromResetUpTo2879Minutes) {
  for (std::uint16_t minutes : {2879, 2880}) {
    Lumar2Header h = nitrox(2);
    h.timeFromReset = minutes;
    const auto value = decodeOne(h).get_optional<int>("header.Diving.TimeFromReset");
    EXPECT_EQ(value.has_value(), minutes == 2879);
    if (value) {
      EXPECT_EQ(*value, 172740);
    }
  }
}

// The mode decides whether tissues and gases are written at all, and the gas state then decides
// which keys the gas gets. The keys are compared in order, so a reordering of the output fails
// too.
TEST(Lumar2Header, ModesAndTheirGases) {
  struct Case {
    int version;
    std::uint8_t mode;
    // The fifth and sixth cases differ only in version: for a gas of state 0, version 1 still
    // writes its contents, while version 2 writes nothing but "State". State 3 in the last case
    // leaves out "Gases" even in EAN mode.
    VantorGas gas;
    const char* diveMode;
    bool tissues;
    std::vector<std::string> gasKeys;  // empty: no "Gases"
  } cases[] = {
      {1, 2, {1, 32, 0, 14}, "Gauge", false, {"State"}},
      {1, 0, {1, 32, 0, 14}, "Air", true, {"State", "Oxygen"}},
      {2, 3, {1, 32, 0, 14}, "Free", false, {}},
      {1, 4, {1, 32, 0, 14}, "Unknow", false, {}},
      {1, 1, {0, 32, 10, 14}, "EAN", true, {"State", "Oxygen", "Helium", "PO2"}},
      {2, 1, {0, 32, 10, 14}, "EAN", true, {"State"}},
      {1, 1, {3, 32, 10, 14}, "EAN", true, {}},
  };
  for (const Case& c : cases) {
    Lumar2Header h;
    h.version = c.version;
    h.modeCode = c.mode;
    h.gas = c.gas;
    const pt::ptree diving = decodeOne(h).get_child("header.Diving");
    SCOPED_TRACE(std::to_string(c.version) + " " + c.diveMode + " " + std::to_string(c.gas.state));
    EXPECT_EQ(diving.get<std::string>("DiveMode"), c.diveMode);
    EXPECT_EQ(diving.get_child_optional("Algorithm").has_value(), c.tissues);
    // get_child throws when the node is absent, so this also requires StartTissue to exist in each
    // mode, if only as an empty node.
    EXPECT_EQ(diving.get_child("StartTissue").empty(), !c.tissues);
    EXPECT_EQ(diving.get_child("EndTissue").empty(), !c.tissues);
    const auto gases = diving.get_child_optional("Gases");
    ASSERT_EQ(gases.has_value(), !c.gasKeys.empty());
    // Free and unknown modes end here, as they have no "Gases" node to look into.
    if (!gases) continue;
    std::vector<std::string> keys;
    for (const auto& [key, value] : gases->get_child("Gas")) keys.push_back(key);
    EXPECT_EQ(keys, c.gasKeys);
  }
  Lumar2Header air;
  air.modeCode = 0;
  const pt::ptree gas = decodeOne(air).get_child("header.Diving.Gases.Gas");
  EXPECT_EQ(gas.get<std::string>("State"), "Air");
  // Compared as text on purpose: a numeric comparison would also accept "0.21" and miss a change
  // in the written form.
  EXPECT_EQ(gas.get<std::string>("Oxygen"), "0.210");
}

// --- Against the emulated device --------------------------------------------

class Lumar2DeviceTest : public DiveTest::CspDeviceTest<Lumar2Device> {
 protected:
  // The model is a parameter so that a derived fixture can alter the emulated memory before the
  // link to it is built.
  explicit Lumar2DeviceTest(CspDeviceModel model = CspEmu::lumar2Model())
      : DiveTest::CspDeviceTest<Lumar2Device>(std::move(model)) {}

  // Sends gases through saveMixtures; the 6 bytes the device got.
  Bytes saved(const pt::ptree& gases) {
    link.emulator().clearRequests();
    EXPECT_EQ(device->saveMixtures(gases), DR::OK);
    // Read from the emulator's state and not through loadMixtures, so a matching mistake in
    // writing and reading cannot cancel out.
    return link.emulator().state().ocMixtures;
  }
};

// Builds the tree that saveMixtures takes. Oxygen is a fraction and PO2 is in pascal, so 0.32 and
// 140000 arrive in the device as 32 and 14.
pt::ptree gasList(std::initializer_list<std::pair<const char*, double>> gases) {
  pt::ptree list;
  for (const auto& [state, oxygen] : gases) {
    // add_child appends, where put_child would replace the "Gas" already there and leave the list
    // with one entry.
    pt::ptree& gas = list.add_child("Gas", pt::ptree());
    // A null state gives a gas without the "State" key, which is a case of its own for
    // saveMixtures.
    if (state) gas.put("State", state);
    gas.put("Oxygen", oxygen);
    gas.put("Helium", 0.0);
    gas.put("PO2", 140000);
  }
  return list;
}

class BadFreeDiveTest : public Lumar2DeviceTest {
 protected:
  // Static because it is called for the base constructor's argument, before any part of the
  // fixture exists.
  static CspDeviceModel model() {
    CspDeviceModel m = CspEmu::lumar2Model();
    // Flipping one bit makes the byte wrong whatever its value was, so the test still holds if the
    // model's record changes.
    m.eeprom[144] ^= 1;  // the free-dive check byte
    return m;
  }
  BadFreeDiveTest() : Lumar2DeviceTest(model()) {}
};

// The record itself with a wrong check byte: zeros, and still true; an
// unanswered read is false (the history trees: DiveModels_test.cpp).
TEST_F(BadFreeDiveTest, WrongCheckByteGivesZerosAndTrue) {
  Varkel::DiveComputer::FreeDiveHistory free;
  // Starts at a value other than zero, so the zero below proves that the call cleared the field.
  free.deepestTime = 7;
  EXPECT_TRUE(device->getFreeDiveHistory(free));
  EXPECT_EQ(free.deepestTime, 0u);
  EXPECT_EQ(free.deepestDepth, 0.0);
  EXPECT_EQ(free.totalTime, 0u);
  EXPECT_EQ(free.numberOfDives, 0u);

  CspEmu::CspBehaviour silent;
  // Id 5 is the read behind the record. Without an answer there is nothing to check, and that is
  // reported as false, unlike a bad check byte.
  silent.unansweredIds = {5};
  link.emulator().setBehaviour(silent);
  EXPECT_FALSE(device->getFreeDiveHistory(free));
}

TEST_F(Lumar2DeviceTest, SaveMixturesSendsTheFirstTakenGas) {
  // The model keeps one mixture, so the second Primary is dropped.
  EXPECT_EQ(saved(gasList({{"Primary", 0.32}, {"Primary", 0.5}})), (Bytes{1, 32, 0, 14, 0, 0}));
  // None of these states is taken, and the device gets state 0 with air, 21 % and 1.4 bar, instead
  // of an empty write.
  EXPECT_EQ(saved(gasList({{"Off", 0.32}, {"Diluent", 0.4}, {"CCR", 0.5}})),
            (Bytes{0, 21, 0, 14, 0, 0}));
  // The gas without a state is passed over. 0.29 must arrive as 29: in double arithmetic 0.29 *
  // 100 falls just below it, and cutting off the fraction would give 28.
  EXPECT_EQ(saved(gasList({{nullptr, 0.4}, {"Secondary", 0.29}})), (Bytes{2, 29, 0, 14, 0, 0}));
}

TEST_F(Lumar2DeviceTest, GasStateThreeIsNamedCcr) {
  // Written as raw bytes, because saveMixtures does not take a "CCR" gas and so could not put
  // state 3 into the device.
  ASSERT_EQ(device->writeMixtures(Bytes{3, 21, 0, 14, 0, 0}.data(), 6), DR::OK);
  pt::ptree ccr;
  ASSERT_EQ(device->loadMixtures(ccr), DR::OK);
  EXPECT_EQ(ccr.get<std::string>("Gas.State"), "CCR");  // this model's name of state 3
}

// The factory's names of the class give the same device.
std::shared_ptr<EndDevice> made(const char* name, CspInProcess& link, DeviceInfoCache& cache) {
  // Fills a factory from the whole registry, so a class name missing there shows up as a device
  // that cannot be created.
  DeviceFactory factory;
  for (const auto& row : Registry::deviceClasses())
    factory.addDeviceClass(row.className, row.create);
  return factory.create(name, link.host().shared_from_this(), cache);
}

TEST_F(Lumar2DeviceTest, EveryFactoryNameGivesALumar2) {
  for (const char* name : {"Lumar2Device", "NerioProd", "TulloZenk", "TulloZenkRental"}) {
    const auto device = made(name, link, cache);
    ASSERT_TRUE(std::dynamic_pointer_cast<Lumar2Device>(device)) << name;
    EXPECT_EQ(device->getDeviceFamily(), "Lumar2") << name;
    // The class name is the device's own, not the name it was created by: "NerioProd" also reports
    // "Lumar2Device".
    EXPECT_EQ(device->getClassName(), "Lumar2Device") << name;
  }
  const auto rental = made("TulloZenkRental", link, cache);
  pt::ptree plans;
  ASSERT_EQ(rental->loadPlans(plans), DR::OK);
  EXPECT_EQ(plans.get<std::string>("zml.Plans.Plan.Device.Name"), "Lumar2");
  pt::ptree other = plans;
  other.put("zml.Plans.Plan.Device.Name", "LumarF");
  // Clears the request log so that ids() holds only what savePlans sends. It has to stay empty,
  // because plans of another device are refused before anything reaches the link.
  link.emulator().clearRequests();
  EXPECT_EQ(rental->savePlans(other), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(rental->savePlans(plans), DR::OK);
}

// The mirror image of the rental check above: this class reports its own family, writes that name
// into settings and plans, and refuses plans named "Lumar2".
TEST_F(Lumar2DeviceTest, LumarFNamesItselfAndWantsItsOwnPlans) {
  const auto edition = made("LumarFDevice", link, cache);
  ASSERT_TRUE(std::dynamic_pointer_cast<LumarFDevice>(edition));
  EXPECT_EQ(edition->getClassName(), "LumarFDevice");
  EXPECT_EQ(edition->getDeviceFamily(), "LumarF");
  pt::ptree settings, plans;
  ASSERT_EQ(edition->loadSettings(settings), DR::OK);
  EXPECT_EQ(settings.get<std::string>("zml.DeviceSettings.Device.Name"), "LumarF");
  EXPECT_EQ(settings.get_child("zml.DeviceHistory.Histories").count("History"), 2u);
  ASSERT_EQ(edition->loadPlans(plans), DR::OK);
  EXPECT_EQ(plans.get<std::string>("zml.Plans.Plan.Device.Name"), "LumarF");
  pt::ptree lumar2 = plans;
  lumar2.put("zml.Plans.Plan.Device.Name", "Lumar2");
  link.emulator().clearRequests();
  EXPECT_EQ(edition->savePlans(lumar2), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(edition->savePlans(plans), DR::OK);
  // Accepted plans do cause requests, which shows that the empty list two lines earlier comes from
  // the refusal.
  EXPECT_FALSE(ids().empty());
}

TEST_F(Lumar2DeviceTest, DownloadStoresEachDiveOnce) {
  // The file name is built from the serial number and the dive's start time, with the colons of
  // the time replaced by underscores.
  expectDownloadStoresEachDiveOnce("12340567", 4, "log-12340567-2022-01-02T09_15_45.xml");
  EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
}

}  // namespace
