// The Kalder2 dive computer: its 184-byte log header over images handed
// in with setExtFlash, and its eight gases and download against the
// emulated device in process; the checks it shares with the other models
// are rows of DiveModels_test.cpp. Images come from the memory-map tables
// (tools/dive-ring TechnicalImage), never from the code under test.
#include <gtest/gtest.h>

#include <filesystem>

#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "TechnicalImage.h"
#include "TechnicalModels.h"
#include "dive/upgraded/Kalder2Device.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using DiveRing::Bytes;
using DiveRing::Kalder2Header;
using DiveRing::VantorGas;
using DR = DeviceResult;
using TestSupport::LogCapture;

// Builds a new TechnicalMemory on each call, so nothing from one decode reaches the next. The
// result holds every dive passed in; decodeOne narrows it to one.
pt::ptree decode(const std::vector<DiveRing::DiveData>& dives) {
  DiveRing::TechnicalMemory memory;
  memory.common.dives = dives;
  return DiveTest::decodeImage<Kalder2Device>("", "12340567", memory.image());
}

// Serialises the header as it stands at the call, so a test can change a field and decode the same
// object again.
pt::ptree decodeOne(const Kalder2Header& header) {
  return DiveTest::onlyDive(decode({DiveRing::headerDive(header.bytes())}));
}

// Gives one flag per gas in tree order, so a single vector comparison checks both how many gases
// were written and which of them carries the pressure.
std::vector<bool> usedPressures(const pt::ptree& gases) {
  std::vector<bool> out;
  for (const auto& [key, gas] : gases)
    out.push_back(gas.get_child_optional("UsedPressure").has_value());
  return out;
}

// Gases 1 and 2 tie at 35 percent helium and the earlier one must win. Gas 3 has more, 70, but its
// state 5 keeps it out of the output and out of the choice.
TEST(Kalder2Header, UsedPressureGoesToTheFirstGasOfMostHelium) {
  Kalder2Header h;
  h.modeCode = 4;  // mixed gas
  h.tankUsed = 120;
  h.gases[0] = VantorGas{1, 21, 10, 14};
  h.gases[1] = VantorGas{2, 18, 35, 14};
  h.gases[2] = VantorGas{2, 15, 35, 12};
  h.gases[3] = VantorGas{5, 10, 70, 12};  // left out, helium or not
  pt::ptree dive = decodeOne(h);
  const pt::ptree& diving = dive.get_child("header.Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Mixed");
  const pt::ptree& gases = diving.get_child("Gases");
  // Eight gases less gases[3], so the positions after it move up by one in the decoded list.
  EXPECT_EQ(gases.size(), 7u);
  EXPECT_EQ(usedPressures(gases),
            (std::vector<bool>{false, true, false, false, false, false, false}));
  // tankUsed 120 is scaled by 10000 to 1200000.
  EXPECT_EQ(std::next(gases.begin())->second.get<int>("UsedPressure"), 1200000);
  EXPECT_DOUBLE_EQ(std::next(gases.begin())->second.get<double>("Helium"), 0.35);
  EXPECT_EQ(dive.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 1);

  // With helium all zero every gas ties, so the pressure falls to the first one. The list still
  // has seven entries.
  for (VantorGas& gas : h.gases) gas.helium = 0;
  EXPECT_EQ(usedPressures(decodeOne(h).get_child("header.Diving.Gases")),
            (std::vector<bool>{true, false, false, false, false, false, false}));
  // Turning the first gas off leaves no pressure anywhere: it is not handed on to the next gas.
  h.gases[0].state = 0;
  const pt::ptree offFirst = decodeOne(h).get_child("header.Diving.Gases");
  EXPECT_EQ(usedPressures(offFirst),
            (std::vector<bool>{false, false, false, false, false, false, false}));
  std::vector<std::string> keys;
  // Collecting every key proves that an off gas writes its State and nothing else.
  for (const auto& [key, value] : offFirst.begin()->second) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"State"}));
  EXPECT_EQ(offFirst.begin()->second.get<std::string>("State"), "Off");
  // Helium 0 has no "Helium" key.
  EXPECT_FALSE(std::next(offFirst.begin())->second.get_child_optional("Helium"));
}

// Nitrogen and helium alternate in the tissue arrays: index 0 is nitrogen, index 1 helium, and the
// ninth helium lands at 1 + 2 * 8 = 17.
TEST(Kalder2Header, AirDiveWithNitrogenAndHeliumTissues) {
  Kalder2Header h;
  h.modeCode = 0;
  h.tankUsed = 150;
  h.startTissues[0] = 790;  // first nitrogen
  h.startTissues[1] = 12;   // first helium
  h.endTissues[17] = 33;    // last helium
  // The largest 16-bit value, which must decode to exactly 1.0.
  h.startRgbmHe = 65535;
  h.endCns = 12800;
  h.endOtu = 3000;
  // Set to a nonzero gas on purpose: an air dive must still produce no GasSwitch event.
  h.startGas = 4;
  h.surfacePressure = 990;
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& header = dive.get_child("header");
  // The date, depth and surface time are not set above; they come from the defaults of
  // Kalder2Header, so changing those defaults breaks these checks.
  EXPECT_EQ(header.get<std::string>("DateTime"), "2022-03-04T09:15:45.000");
  EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 25.4);
  const pt::ptree& diving = header.get_child("Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Air");
  EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel Technical RGBM");
  EXPECT_EQ(diving.get<int>("SurfacePressure"), 99000);
  EXPECT_EQ(diving.get<int>("SurfaceTime"), 7800);
  for (const char* tissue : {"StartTissue", "EndTissue"}) {
    EXPECT_EQ(diving.get_child(std::string(tissue) + ".Nitrogen").count("Pressure"), 9u);
    EXPECT_EQ(diving.get_child(std::string(tissue) + ".Helium").count("Pressure"), 9u);
  }
  // Tissue pressures are scaled by 100, as the surface pressure is: 790 gives 79000 and 12 gives
  // 1200.
  EXPECT_EQ(diving.get<int>("StartTissue.Nitrogen.Pressure"), 79000);
  EXPECT_EQ(diving.get<int>("StartTissue.Helium.Pressure"), 1200);
  // The nine values share the key "Pressure", so the last is reached by position instead of by
  // path.
  EXPECT_EQ(std::prev(diving.get_child("EndTissue.Helium").end())->second.get_value<int>(), 3300);
  EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.RgbmHelium"), 1.0);
  EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 0.5);
  EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.CNS"), 0.5);
  EXPECT_EQ(diving.get_child("Gases").size(), 1u);
  EXPECT_EQ(diving.get<std::string>("Gases.Gas.State"), "Air");
  // Compared as text, which pins the three decimals as well as the value.
  EXPECT_EQ(diving.get<std::string>("Gases.Gas.Oxygen"), "0.210");
  EXPECT_EQ(diving.get<int>("Gases.Gas.UsedPressure"), 1500000);
  EXPECT_FALSE(dive.get_child_optional("Samples.Sample.Events.GasSwitch"));
  EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);
}

TEST(Kalder2Header, FreeAndUnknownModes) {
  Kalder2Header free;
  free.modeCode = 3;
  const pt::ptree diving = decodeOne(free).get_child("header.Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Free");
  // get_child throws when the node is missing, so the tissue nodes must be present yet empty,
  // whereas Gases must be absent altogether.
  EXPECT_TRUE(diving.get_child("StartTissue").empty());
  EXPECT_TRUE(diving.get_child("EndTissue").empty());
  EXPECT_FALSE(diving.get_child_optional("Gases"));
  Kalder2Header unknown;
  unknown.modeCode = 5;
  unknown.altitudeClass = 3;
  const pt::ptree other = decodeOne(unknown).get_child("header.Diving");
  EXPECT_EQ(other.get<std::string>("DiveMode"), "Unknow");
  EXPECT_EQ(other.get<int>("Altitude"), 0);
  EXPECT_FALSE(other.get_child_optional("Gases"));
}

// --- Against the emulated device --------------------------------------------

class Kalder2DeviceTest : public DiveTest::CspDeviceTest<Kalder2Device> {
 protected:
  Kalder2DeviceTest() : DiveTest::CspDeviceTest<Kalder2Device>(CspEmu::kalder2Model()) {}
};

// The plans' eight gases go back as the device's eight mixtures (the rest
// of the plans' round trip: DiveModels_test.cpp).
TEST_F(Kalder2DeviceTest, SavedPlansWriteAllEightMixtures) {
  pt::ptree plans;
  ASSERT_EQ(device->loadPlans(plans), DR::OK);
  ASSERT_EQ(device->savePlans(plans), DR::OK);
  // Eight mixtures of six bytes each.
  EXPECT_EQ(link.emulator().state().ocMixtures.size(), 48u);
}

// Only the three "Primary" gases are written, packed into the first slots: inputs 0, 2 and 4
// become entries 0, 1 and 2.
TEST_F(Kalder2DeviceTest, SaveMixturesFillsTakenGasesInOrder) {
  pt::ptree gases;
  for (const char* state : {"Primary", "Diluent", "Primary", "Off", "Primary"}) {
    pt::ptree& gas = gases.add_child("Gas", pt::ptree());
    gas.put("State", state);
    gas.put("Oxygen", 0.32);
    gas.put("Helium", 0.1);
    gas.put("PO2", 140000);
  }
  // A gas without even a State must take no slot.
  gases.add_child("Gas", pt::ptree());
  // Drops earlier requests so that the id check at the end sees only what saveMixtures sends.
  link.emulator().clearRequests();
  ASSERT_EQ(device->saveMixtures(gases), DR::OK);
  Bytes expected;
  for (int i = 0; i < 8; ++i) {
    // Oxygen 0.32 becomes 32, helium 0.1 becomes 10 and PO2 140000 becomes 14. The five slots left
    // over are still written, with a first byte of 0 and 21 percent oxygen.
    const Bytes entry = i < 3 ? Bytes{1, 32, 10, 14, 0, 0} : Bytes{0, 21, 0, 14, 0, 0};
    expected.insert(expected.end(), entry.begin(), entry.end());
  }
  EXPECT_EQ(link.emulator().state().ocMixtures, expected);
  EXPECT_EQ(ids(), (std::vector<std::uint8_t>{49}));  // no diluents
}

TEST_F(Kalder2DeviceTest, DownloadStoresEachDiveOnce) {
  expectDownloadStoresEachDiveOnce("12340567", 4);
}

}  // namespace
