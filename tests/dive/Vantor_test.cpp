// The Vantor dive computer: its log header in both versions and its
// gas-change block over images handed in with setExtFlash, and its
// download against the emulated device in process; the checks it shares
// with the other models are rows of DiveModels_test.cpp. Images come from
// the memory-map tables (tools/dive-ring VantorImage), never from the code
// under test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "EmulatedTestModels.h"
#include "VantorImage.h"
#include "dive/upgraded/VantorDevice.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/ProgramWide.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using CspEmu::CspDeviceModel;
using CspEmu::CspInProcess;
using DiveRing::Bytes;
using DiveRing::VantorGas;
using DiveRing::VantorHeader;
using DiveRing::VantorMemory;
using DiveTest::gasStates;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// The class is VantorDevice, but the model name in the device record is "Vantra"; the tests have
// to use that name.
std::unique_ptr<VantorDevice> offline() {
  return DiveTest::offlineDevice<VantorDevice>("Vantra", "12340567");
}

// The dives the device decodes from an image of these dives.
pt::ptree decode(const std::vector<DiveRing::DiveData>& dives) {
  // Everything except the dives keeps its default in the memory, so a test differs from another
  // just by the dives it passes.
  VantorMemory memory;
  memory.dives = dives;
  return DiveTest::decodeImage<VantorDevice>("Vantra", "12340567", memory.image());
}

// The bytes of extra follow the four sample rows of the built dive, which end at 40 s. Event
// blocks passed this way therefore get times of 40 plus their own seconds.
pt::ptree decodeOne(const VantorHeader& header, const DiveRing::DiveData* extra = nullptr) {
  DiveRing::DiveData dive = DiveRing::vantorDive(header);
  if (extra) dive.raw(extra->bytes());
  return DiveTest::onlyDive(decode({dive}));
}

// Returns a reference into the given tree, so the dive must be a variable that lives on; called on
// a temporary such as decodeOne(h), the reference would dangle.
const pt::ptree& firstSample(const pt::ptree& dive) { return dive.get_child("Samples.Sample"); }

// In closed circuit the gas list has twelve entries: oxygen first, then the three diluents, then
// the eight mixtures. Diluent state 3 reads "Diluent", and mixture 0 with state 1 is the "Primary"
// in fifth place. The same results are expected from both header versions.
TEST(VantorHeader, ClosedCircuitDiveWithItsGasesAndStartingSetPoint) {
  for (int version : {1, 2}) {
    VantorHeader h;
    h.version = version;
    h.modeCode = 5;
    h.diluents = {VantorGas{3, 21, 35, 12}, VantorGas{0}, VantorGas{0}};
    h.mixtures[0] = VantorGas{1, 50, 0, 16};
    // The high bit marks a closed-circuit gas and the low bits hold its index. Index 1 is the
    // second diluent, and with oxygen as number 1 and the first diluent as 2 it gets gas number 3.
    h.startGas = 0x81;
    h.startPo2 = 7;
    h.endCns = 4000;
    h.endOtu = 300;
    const pt::ptree dive = decodeOne(h);
    const pt::ptree& diving = dive.get_child("header.Diving");
    EXPECT_EQ(diving.get<std::string>("DiveMode"), "CCR") << version;
    EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel Mixel RGBM");
    EXPECT_EQ(gasStates(diving.get_child("Gases")),
              (std::vector<std::string>{"Oxygen", "Diluent", "Off", "Off", "Primary", "Off", "Off",
                                        "Off", "Off", "Off", "Off", "Off"}));
    // The first listed gas is pure oxygen, which is not among the diluents or mixtures set above.
    // The entry after it is the first diluent, with its 35 % helium as 0.35.
    EXPECT_DOUBLE_EQ(diving.get<double>("Gases.Gas.Oxygen"), 1.0);
    EXPECT_DOUBLE_EQ(std::next(diving.get_child("Gases").begin())->second.get<double>("Helium"),
                     0.35);
    EXPECT_EQ(firstSample(dive).get<int>("Events.GasSwitch.GasNumber"), 3);
    EXPECT_EQ(firstSample(dive).get<std::string>("Events.SetPoint.Type"), "Low");
    // Set points are stored in tenths and written times 10000, so 7 becomes 70000.
    EXPECT_EQ(firstSample(dive).get<int>("Events.SetPoint.PO2"), 70000);
    EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.CNS"), 40);
    EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 40);
    EXPECT_EQ(diving.get_child("EndTissue.Nitrogen").count("Pressure"), 15u);
    EXPECT_EQ(diving.get_child("StartTissue.Helium").count("Pressure"), 15u);
  }
}

// The same field values go into both header layouts and must come out equal, so a wrong offset in
// one version shows. The version is not part of the failure text here.
TEST(VantorHeader, FieldsOfBothVersionsLieAtTheirOffsets) {
  for (int version : {1, 2}) {
    VantorHeader h;
    h.version = version;
    h.modeCode = 1;           // EAN
    h.startTissues[0] = 790;  // first nitrogen pressure
    h.startTissues[1] = 12;   // first helium pressure
    h.startCns = 250;
    h.endRgbmHe = 65535;
    h.startState = 0;
    h.alarmFlags = {0, 0, 0, 0};
    h.timeFromReset = 100;
    const pt::ptree dive = decodeOne(h);
    const pt::ptree& header = dive.get_child("header");
    EXPECT_EQ(header.get<std::string>("DateTime"), "2021-05-06T10:20:30.000");
    EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 25.4);
    EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 1800);
    EXPECT_EQ(header.get<int>("Diving.SurfaceTime"), 5400);
    EXPECT_EQ(header.get<int>("Diving.SurfacePressure"), 101300);
    EXPECT_EQ(header.get<int>("Diving.Conservatism"), 0);
    EXPECT_EQ(header.get<int>("Diving.AlgorithmTransitionDepth"), 20);
    // Scales at work: 250 / 100 gives a CNS of 2.5, tissue pressures 790 and 12 times 100 give
    // 79000 and 1200, and 65535 is the full RGBM value 1.0.
    EXPECT_DOUBLE_EQ(header.get<double>("Diving.StartTissue.CNS"), 2.5);
    EXPECT_EQ(header.get<int>("Diving.StartTissue.Nitrogen.Pressure"), 79000);
    EXPECT_EQ(header.get<int>("Diving.StartTissue.Helium.Pressure"), 1200);
    EXPECT_DOUBLE_EQ(header.get<double>("Diving.EndTissue.RgbmHelium"), 1.0);
    EXPECT_EQ(header.get_optional<int>("Diving.TimeFromReset").has_value(), version == 2);
    // Version 1 has no TimeFromReset, and get would throw on the missing node, so the value is
    // read for version 2 alone. There 100 minutes become 6000 seconds.
    if (version == 2) {
      EXPECT_EQ(header.get<int>("Diving.TimeFromReset"), 6000);
    }
    EXPECT_EQ(firstSample(dive).get<int>("Events.GasSwitch.GasNumber"), 1);
    EXPECT_EQ(dive.get<std::string>("Device.serial"), "12340567");
    EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);  // the start and four rows
  }
}

TEST(VantorHeader, ModesAndTransitionDepths) {
  VantorHeader gauge;
  gauge.modeCode = 2;
  // A transition code is stored on purpose: the depth must stay out of the log because the mode is
  // Gauge, although the header holds a code for it. The tissue nodes still exist but have no
  // children.
  gauge.transitionCode = 16;
  const pt::ptree diving = decodeOne(gauge).get_child("header.Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Gauge");
  EXPECT_EQ(gasStates(diving.get_child("Gases")), (std::vector<std::string>{"Off"}));
  EXPECT_FALSE(diving.get_child_optional("Algorithm"));
  EXPECT_FALSE(diving.get_child_optional("AlgorithmBottomTime"));
  EXPECT_FALSE(diving.get_child_optional("AlgorithmAscentTime"));
  EXPECT_FALSE(diving.get_child_optional("AlgorithmTransitionDepth"));
  EXPECT_TRUE(diving.get_child("StartTissue").empty());
  EXPECT_TRUE(diving.get_child("EndTissue").empty());

  VantorHeader air;  // code 0
  air.tankUsed = 150;
  const pt::ptree airDiving = decodeOne(air).get_child("header.Diving");
  EXPECT_EQ(airDiving.get<std::string>("DiveMode"), "Air");
  EXPECT_EQ(airDiving.get<std::string>("Gases.Gas.Oxygen"), "0.210");
  // The used pressure is the stored value times 10000, so 150 gives 1500000.
  EXPECT_EQ(airDiving.get<int>("Gases.Gas.UsedPressure"), 1500000);

  VantorHeader unknown;
  // Code 5 is closed circuit on this model, so 6 is used to get a code without a mode.
  unknown.modeCode = 6;
  EXPECT_EQ(decodeOne(unknown).get<std::string>("header.Diving.DiveMode"), "Unknow");
}

// Mixtures 1 and 2 tie at 35 % helium, and the earlier one must get the used pressure. Had a later
// equal gas replaced it, the mark would stand in third place of the list.
TEST(VantorHeader, UsedPressureGoesToTheFirstMixtureOfMostHelium) {
  VantorHeader h;
  h.modeCode = 4;  // Mixed
  h.tankUsed = 120;
  h.mixtures[0] = VantorGas{1, 21, 0, 14};
  h.mixtures[1] = VantorGas{2, 18, 35, 14};
  h.mixtures[2] = VantorGas{2, 18, 35, 14};
  const pt::ptree gases = decodeOne(h).get_child("header.Diving.Gases");
  std::vector<bool> used;
  for (const auto& [key, gas] : gases)
    used.push_back(gas.get_child_optional("UsedPressure").has_value());
  EXPECT_EQ(used, (std::vector<bool>{false, true, false, false, false, false, false, false}));
  EXPECT_FALSE(gases.begin()->second.get_child_optional("Helium"));  // helium 0 left out
  EXPECT_EQ(gases.begin()->second.get<int>("PO2"), 140000);
}

// Puts the three varying values in the second, fifth and sixth byte. As the cases below show, in
// first the low four bits are the gas index, 0x10 suppresses the gas switch, 0x20 means automatic,
// 0x40 the high set point and 0x80 closed circuit, which brings the set point event.
DiveRing::DiveData gasChange(std::uint8_t first, std::uint8_t po2, std::uint8_t seconds) {
  DiveRing::DiveData block;
  block.raw({6, first, 1, 2, po2, seconds});
  return block;
}

TEST(VantorGasChange, GasSwitchesAndSetPoints) {
  VantorHeader oc;
  oc.modeCode = 1;
  {
    // 0x05 has no flag set, so it is a plain switch to index 5, logged as gas number 6. The po2 of
    // 0 leads to no set point.
    const auto change = gasChange(0x05, 0, 3);
    const pt::ptree dive = decodeOne(oc, &change);
    const pt::ptree& last = std::prev(dive.get_child("Samples").end())->second;
    EXPECT_EQ(last.get<int>("Time"), 43);  // after the four rows, 10 s apart
    EXPECT_EQ(last.get<int>("Events.GasSwitch.GasNumber"), 6);
    EXPECT_FALSE(last.get_child_optional("Events.SetPoint"));
  }
  {
    // 0x15 is index 5 with the 0x10 flag: the switch is suppressed, and without 0x80 the stored
    // po2 of 12 isn't logged either. With nothing to report, the dive keeps its five samples.
    const auto change = gasChange(0x15, 12, 3);
    const pt::ptree dive = decodeOne(oc, &change);
    EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);  // no event, no sample
  }
  {
    // 0x95 adds 0x80 to the previous case. The gas switch stays suppressed, but the set point now
    // appears: low and manual, as 0x40 and 0x20 are clear, with 12 written as 120000.
    const auto change = gasChange(0x95, 12, 3);
    const pt::ptree dive = decodeOne(oc, &change);
    const pt::ptree& last = std::prev(dive.get_child("Samples").end())->second;
    EXPECT_FALSE(last.get_child_optional("Events.GasSwitch"));
    EXPECT_EQ(last.get<std::string>("Events.SetPoint.Type"), "Low");
    EXPECT_EQ(last.get<std::string>("Events.SetPoint.Automatic"), "false");
    EXPECT_EQ(last.get<int>("Events.SetPoint.PO2"), 120000);
  }
  {
    VantorHeader ccr;
    ccr.modeCode = 5;
    const auto change = gasChange(0xE2, 13, 0);  // high, automatic, closed circuit, gas 2
    const pt::ptree dive = decodeOne(ccr, &change);
    const pt::ptree& last = std::prev(dive.get_child("Samples").end())->second;
    EXPECT_EQ(last.get<std::string>("Events.SetPoint.Type"), "High");
    EXPECT_EQ(last.get<std::string>("Events.SetPoint.Automatic"), "true");
    // With 0x82, index 2 counts among the diluents, which start at number 2 behind oxygen, so the
    // switch goes to gas number 4.
    const auto plain = gasChange(0x82, 13, 0);  // closed circuit gas switch
    const pt::ptree again = decodeOne(ccr, &plain);
    EXPECT_EQ(
        std::prev(again.get_child("Samples").end())->second.get<int>("Events.GasSwitch.GasNumber"),
        4);
  }
}

// Degrees become radians, so 90 gives half of pi. Headings 0 and 65535 are logged as a bookmark
// without a heading.
TEST(VantorBookmark, HeadingInWholeDegrees) {
  struct Case {
    std::uint16_t heading;
    std::optional<double> radians;
  } cases[] = {{90, 1.5707963267948966}, {0, std::nullopt}, {65535, std::nullopt}};
  for (const Case& c : cases) {
    DiveRing::DiveData mark;
    mark.bookmark(1, 5, c.heading);
    const pt::ptree dive = decodeOne(VantorHeader(), &mark);
    const pt::ptree& last = std::prev(dive.get_child("Samples").end())->second;
    EXPECT_EQ(last.get<int>("Time"), 45);
    EXPECT_TRUE(last.get_child_optional("Events.Bookmark"));
    const auto heading = last.get_optional<double>("Heading");
    EXPECT_EQ(heading.has_value(), c.radians.has_value()) << c.heading;
    // Both sides are tested because the EXPECT above doesn't stop the test, and reading an empty
    // optional would be undefined.
    if (heading && c.radians) {
      EXPECT_NEAR(*heading, *c.radians, 1e-9);
    }
  }
}

TEST(VantorGasChange, WithoutADiveModeTheDiveIsDroppedAndTheOthersStay) {
  auto device = offline();
  pt::ptree noMode;
  // The tree has a sample but no DiveMode. One sample is put in beforehand so that the count at
  // the end shows that ParseGasChange added none.
  noMode.add_child("Samples.Sample", pt::ptree()).put("Time", 0);
  VantorMemory memory;
  DiveRing::DiveData dive;
  dive.raw({0x05, 1, 2, 0, 0});
  memory.dives = {dive};
  const Bytes image = memory.image();
  device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
  // The image has to be loaded before ParseGasChange is called directly, since that call reads the
  // block by its position in memory.
  ASSERT_TRUE(device->loadEeprom());
  // The block body lies right after the first slice's header.
  EXPECT_EQ(device->ParseGasChange(414, 5, noMode), 0u);
  EXPECT_EQ(noMode.get_child("Samples").count("Sample"), 1u);
}

TEST(VantorGasChange, GasNumbers) {
  auto device = offline();
  // With 8 as third argument, closed-circuit index 1 becomes 1 + 2 = 3 and open-circuit index 0
  // becomes 0 + 5 = 5, behind oxygen and three diluents. With 4 or 3 the number is the index plus
  // 1, even when the closed-circuit flag is set.
  EXPECT_EQ(device->GasNumber(1, true, 8), 3u);
  EXPECT_EQ(device->GasNumber(0, false, 8), 5u);
  EXPECT_EQ(device->GasNumber(5, false, 4), 6u);
  EXPECT_EQ(device->GasNumber(0, true, 3), 1u);
}

// --- Against the emulated device --------------------------------------------

class VantorDeviceTest : public DiveTest::CspDeviceTest<VantorDevice> {
 protected:
  explicit VantorDeviceTest(const VantorMemory& memory = VantorMemory())
      : DiveTest::CspDeviceTest<VantorDevice>(DiveTest::vantraTestModel(memory)) {}
};

class VantorDownloadTest : public VantorDeviceTest {
 protected:
  static VantorMemory memory() {
    VantorMemory m;
    for (int i = 0; i < 3; ++i) {
      VantorHeader h;
      // The versions run 1, 2, 1, so a single download has to cope with both header layouts side
      // by side. The minutes keep the start times apart.
      h.version = 1 + i % 2;
      h.minute = static_cast<std::uint8_t>(10 + i);
      m.dives.push_back(DiveRing::vantorDive(h));
    }
    return m;
  }
  VantorDownloadTest() : VantorDeviceTest(memory()) {}
};

TEST_F(VantorDownloadTest, WithoutALibraryInItsContextTheDownloadFails) {
  // Replaces the fixture's context with one that keeps the data directory but has a null library.
  // The capture starts before the download so that it sees the message.
  device->setContext(DeviceContext{data, nullptr, {}, {}});
  TestSupport::LogCapture log;
  EXPECT_EQ(device->loadDiveLogs(), DR::ERROR);
  EXPECT_TRUE(log.contains("no log library to store the dives in"));
}

TEST_F(VantorDownloadTest, DownloadStoresEachDiveOnceAndDumpsTheImage) {
  expectDownloadStoresEachDiveOnce("12340567", 3, "log-12340567-2021-05-06T10_11_30.xml");
  // The dump holds the complete 65536-byte memory, written next to the logs in the data directory.
  EXPECT_EQ(fs::file_size(data / "dumpee.bin"), 65536u);

  expectUnreadableMemoryFailsTheDownload("12340567", 3);
  EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
}

}  // namespace

namespace {

// The emulator's own Vantra: its image read through the CSP commands, its
// writes recorded.
TEST(EmulatedVantra, ServesItsImageAndRecordsWrites) {
  // Declared first and so destroyed last: the directory outlives the link and the device that work
  // with it.
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  TestSupport::programWide<Holvine::LogLibrary>().load(data);

  CspInProcess link(CspEmu::vantraModel());
  // The cache starts empty, so the device has to get its identity over the link; isQueried() and
  // the name below confirm that it did.
  DeviceInfoCache cache;
  VantorDevice device(link.host().shared_from_this(), cache);
  device.setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
  ASSERT_TRUE(device.isQueried());
  EXPECT_EQ(device.getName(), "Vantra");

  pt::ptree settings;
  ASSERT_EQ(device.loadSettings(settings), DR::OK);
  EXPECT_EQ(settings.get<std::string>("zml.DeviceSettings.PersonalInfo"), "Demo Diver");
  ASSERT_EQ(device.loadDiveLogs(), DR::OK);
  const pt::ptree logs = TestSupport::programWide<Holvine::LogLibrary>().getDeviceLogs("12340567");
  EXPECT_EQ(logs.count("Log"), 4u);

  link.emulator().clearRequests();
  ASSERT_EQ(device.setDateAndTime(boost::gregorian::date(2026, 12, 31),
                                  boost::posix_time::time_duration(13, 14, 15)),
            DR::OK);
  settings.put("zml.DeviceSettings.PersonalInfo", "New Name");
  ASSERT_EQ(device.saveSettings(settings), DR::OK);
  // A copy of the emulator's state, taken after both writes. Writes are looked up from the end
  // because earlier calls may have recorded some too.
  const CspDeviceModel state = link.emulator().state();
  // Stops the test before the index size() - 2 could wrap around on a shorter list.
  ASSERT_GE(state.writes.size(), 2u);
  EXPECT_EQ(state.writes[state.writes.size() - 2].id, 16);
  // The year goes out high byte first: 0x07 * 256 + 0xEA = 1792 + 234 = 2026. This write stands
  // second to last, so saving the settings must have added exactly one write.
  EXPECT_EQ(state.writes[state.writes.size() - 2].payload, (Bytes{0x07, 0xEA, 12, 31, 13, 14, 15}));
  EXPECT_EQ(state.writes.back().id, 6);
  // The name is read up to its zero byte. "New Name" is shorter than "Demo Diver", so the
  // comparison also fails if the tail of the old name is left behind it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&state.eeprom[360])), "New Name");
}

}  // namespace
