// The Tralox trimix dive computer: its log header over images handed in
// with setExtFlash, and its mixtures, memory reads and download against
// the emulated device in process; the checks it shares with the other
// models are rows of DiveModels_test.cpp. Images come from the memory-map
// tables (tools/dive-ring Tesmo2Image), never from the code under test.
#include <gtest/gtest.h>

#include <filesystem>

#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "EmulatedTestModels.h"
#include "Tesmo2Image.h"
#include "Tesmo2Models.h"
#include "dive/compact/Tralox.h"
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
using DiveRing::TraloxHeader;
using DiveRing::TraloxMemory;
using DiveRing::VantorGas;
using DiveTest::gasStates;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// A device without an emulator link, enough for calls such as toDeviceAlarm that need no image.
// decode() uses the same name and serial, so expected serials hold for both routes.
std::unique_ptr<Tralox> offline() { return DiveTest::offlineDevice<Tralox>("Tralox", "12340569"); }

// Lays the dives out in a Tralox memory image and has the device class decode it. The size check
// pins the image at 32768 bytes, so a layout mistake in the image builder shows up here and not as
// an odd decoding result.
pt::ptree decode(const std::vector<DiveRing::DiveData>& dives) {
  TraloxMemory memory;
  memory.dives = dives;
  const Bytes image = memory.image();
  EXPECT_EQ(image.size(), 32768u);
  return DiveTest::decodeImage<Tralox>("Tralox", "12340569", image);
}

// Builds one dive from the header and decodes it alone. The bytes of extra are appended behind the
// dive's own sample rows, so times inside them count from the end of those rows; a null extra
// leaves just the header and the rows.
pt::ptree decodeOne(const TraloxHeader& header, const DiveRing::DiveData* extra = nullptr) {
  DiveRing::DiveData dive = DiveRing::traloxDive(header);
  if (extra) dive.raw(extra->bytes());
  return DiveTest::onlyDive(decode({dive}));
}

// Collects the child values in document order and ignores their keys, so a comparison also checks
// the order of the tissues. get_value throws when a child is not a whole number, which fails the
// test.
std::vector<int> pressures(const pt::ptree& node) {
  std::vector<int> out;
  for (const auto& [key, value] : node) out.push_back(value.get_value<int>());
  return out;
}

TEST(TraloxHeader, MixedDiveWithHeliumTissuesAndEightGases) {
  TraloxHeader h;
  h.modeCode = 4;
  h.olf = 85;
  h.cns = 12800;
  h.otu = 2560;
  h.rgbmNitrogen = 65535;
  h.rgbmHelium = 13107;
  h.startGas = 2;
  // Nitrogen and helium pressures alternate in one array: compartment i has nitrogen at 2i and
  // helium at 2i + 1. The two number ranges lie far apart, so a swapped or shifted read can't
  // match by accident.
  for (int i = 0; i < 9; ++i) {
    h.tissues[2 * i] = static_cast<std::uint16_t>(700 + i);      // nitrogen
    h.tissues[2 * i + 1] = static_cast<std::uint16_t>(100 + i);  // helium
  }
  h.gases = {VantorGas{1, 21, 35}, VantorGas{2, 50, 0}, VantorGas{0, 18, 45}, VantorGas{3, 10, 70},
             VantorGas{2, 100, 0}, VantorGas{5, 1, 1},  VantorGas{1, 15, 55}, VantorGas{0}};
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& diving = dive.get_child("header.Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Mixed");
  EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel Technical RGBM");
  // States above 2 are left out; state 0 is listed with its values.
  const pt::ptree& gases = diving.get_child("Gases");
  EXPECT_EQ(gasStates(gases), (std::vector<std::string>{"Primary", "Secondary", "Off", "Secondary",
                                                        "Primary", "Off"}));
  for (const auto& [key, gas] : gases) {
    EXPECT_TRUE(gas.get_child_optional("Oxygen"));
    EXPECT_TRUE(gas.get_child_optional("Helium"));
    EXPECT_FALSE(gas.get_child_optional("PO2"));
    EXPECT_FALSE(gas.get_child_optional("UsedPressure"));
  }
  // The third listed gas is the one stored with state 0, 18 % oxygen and 45 % helium. Its helium
  // must come out as 0.45 even though its state reads Off.
  EXPECT_DOUBLE_EQ(std::next(gases.begin(), 2)->second.get<double>("Helium"), 0.45);
  // Stored pressures are multiplied by 100: 700 + i becomes 70000 + 100 * i, giving 70000 to 70800
  // for the nine compartments.
  EXPECT_EQ(pressures(diving.get_child("StartTissue.Nitrogen")),
            (std::vector<int>{70000, 70100, 70200, 70300, 70400, 70500, 70600, 70700, 70800}));
  EXPECT_EQ(pressures(diving.get_child("StartTissue.Helium")),
            (std::vector<int>{10000, 10100, 10200, 10300, 10400, 10500, 10600, 10700, 10800}));
  const pt::ptree& end = diving.get_child("EndTissue");
  EXPECT_DOUBLE_EQ(end.get<double>("OLF"), 0.85);
  // The end values have different scales: 85 becomes 0.85, 12800 / 25600 gives 0.5, and the RGBM
  // values are fractions of 65535, so 13107 gives 0.2.
  EXPECT_DOUBLE_EQ(end.get<double>("CNS"), 0.5);
  EXPECT_DOUBLE_EQ(end.get<double>("OTU"), 30);
  EXPECT_DOUBLE_EQ(end.get<double>("RgbmNitrogen"), 1.0);
  EXPECT_DOUBLE_EQ(end.get<double>("RgbmHelium"), 0.2);
  const pt::ptree& first = dive.get_child("Samples.Sample");
  EXPECT_EQ(first.get<int>("Time"), 0);
  // The header stores the starting gas counted from 0, while the log counts from 1, so a startGas
  // of 2 is gas number 3.
  EXPECT_EQ(first.get<int>("Events.GasSwitch.GasNumber"), 3);
}

TEST(TraloxHeader, FieldsAtTheirOffsets) {
  TraloxHeader h;
  h.surfaceHours = 1;
  h.surfaceMinutes = 45;
  h.conservatismPlus2 = 4;
  h.altitudeClass = 2;
  h.numberInSeries = 3;
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& header = dive.get_child("header");
  EXPECT_EQ(header.get<std::string>("DateTime"), "2023-03-04T11:12:13.000");
  EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 3300);  // 55 minutes
  EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 45.6);
  EXPECT_DOUBLE_EQ(header.get<double>("Depth.Avg"), 21.0);
  EXPECT_EQ(header.get<int>("SampleInterval"), 10);
  EXPECT_FALSE(header.get_child_optional("time"));
  EXPECT_FALSE(header.get_child_optional("Battery"));
  const pt::ptree& diving = header.get_child("Diving");
  // Surface time is written in seconds: (1 * 60 + 45) * 60 = 6300. Below it, the stored
  // conservatism of 4 loses its offset of 2, and altitude class 2 becomes 3000.
  EXPECT_EQ(diving.get<int>("SurfaceTime"), 6300);
  EXPECT_EQ(diving.get<int>("Conservatism"), 2);
  EXPECT_EQ(diving.get<int>("Altitude"), 3000);
  EXPECT_EQ(diving.get<int>("NumberInSeries"), 3);
  for (const char* key : {"SurfacePressure", "DaysInSeries", "PreviousDiveDepth"})
    EXPECT_FALSE(diving.get_child_optional(key)) << key;
  EXPECT_EQ(dive.get<std::string>("Device.serial"), "12340569");
  EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);  // the start and four rows
}

// Runs one dive per mode code and checks which parts of the log depend on the mode. Code 5 stands
// for the codes without a mode of their own; the text "Unknow" is what the log carries, so the
// spelling is part of the expectation.
TEST(TraloxHeader, ModesAndTheAirGas) {
  struct Mode {
    std::uint8_t code;
    const char* name;
    std::vector<std::string> gases;
    bool algorithm;
  } modes[] = {{0, "Air", {"Air"}, true},
               {1, "EAN", std::vector<std::string>(8, "Off"), true},
               {2, "Gauge", {"Off"}, false},
               {3, "Free", {}, false},
               {5, "Unknow", {}, false}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    TraloxHeader h;
    h.modeCode = m.code;
    const pt::ptree dive = decodeOne(h);
    const pt::ptree& diving = dive.get_child("header.Diving");
    EXPECT_EQ(diving.get<std::string>("DiveMode"), m.name);
    const auto gases = diving.get_child_optional("Gases");
    // A missing Gases node counts as an empty list here, so modes 3 and 5 pass whether the node is
    // absent or has no gases.
    EXPECT_EQ(gases ? gasStates(*gases) : std::vector<std::string>{}, m.gases);
    EXPECT_EQ(diving.get_child_optional("Algorithm").has_value(), m.algorithm);
    // The StartTissue node has to exist in each mode, since get_child throws without it. In modes
    // without an algorithm it is present but empty.
    EXPECT_EQ(diving.get_child("StartTissue").empty(), !m.algorithm);
    // Only a dive of more than air starts with a timed sample.
    EXPECT_EQ(dive.get_child("Samples.Sample").get_child_optional("Time").has_value(), m.code == 1);
  }
  TraloxHeader air;
  air.tankUsed = 65535;  // every stored value is written
  const pt::ptree gas = decodeOne(air).get_child("header.Diving.Gases.Gas");
  // Oxygen is read as text, so the trailing zero of "0.210" is checked too. The used pressure is
  // the stored value times 10000: 65535 gives 655350000.
  EXPECT_EQ(gas.get<std::string>("Oxygen"), "0.210");
  EXPECT_EQ(gas.get<long>("UsedPressure"), 655350000L);
  EXPECT_FALSE(gas.get_child_optional("Helium"));
}

TEST(TraloxHeader, BaseGasChangeAndBookmarkBlocks) {
  TraloxHeader h;
  h.modeCode = 4;
  DiveRing::DiveData blocks;
  blocks.gasChange(1, 5).bookmark(1, 6, 90);
  const pt::ptree dive = decodeOne(h, &blocks);
  const pt::ptree& samples = dive.get_child("Samples");
  const pt::ptree& last = std::prev(samples.end())->second;
  // Both blocks count their seconds from the last sample row at 40 s: the gas change lands at 40 +
  // 5 = 45 and the bookmark at 40 + 6 = 46. They don't add up, which would put the bookmark at 51.
  EXPECT_EQ(last.get<int>("Time"), 46);
  EXPECT_TRUE(last.get_child_optional("Events.Bookmark"));
  const pt::ptree& switched = std::prev(samples.end(), 2)->second;
  EXPECT_EQ(switched.get<int>("Time"), 45);
  EXPECT_EQ(switched.get<int>("Events.GasSwitch.GasNumber"), 2);
}

TEST(TraloxDevice, AlarmIdsAndTheRegisteredClass) {
  auto device = offline();
  EXPECT_EQ(device->toDeviceAlarm(26), 14u);
  EXPECT_EQ(device->toDeviceAlarm(25), 25u);
  EXPECT_EQ(device->toDeviceAlarm(34), DiveAbs::kNoDeviceAlarm);
  EXPECT_EQ(device->toDeviceAlarm(35), DiveAbs::kNoDeviceAlarm);

  // The loop skips rows of other classes, so a registry without a Tralox row would run no check at
  // all. The flag turns that case into a failure.
  bool registered = false;
  for (const auto& row : Registry::deviceClasses()) {
    if (std::string(row.className) != "Tralox") continue;
    DeviceInfoCache cache;
    cache.mInfo =
        std::make_shared<NspExtendedDeviceInfo>(DiveTest::deviceRecord("Tralox", "12340569"));
    cache.mValid = true;
    const auto made = row.create(std::make_shared<Tessarine::CspHost>(), cache);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getClassName(), "Tralox");
    registered = true;
  }
  EXPECT_TRUE(registered);
}

// --- Against the emulated device --------------------------------------------

class TraloxDeviceTest : public DiveTest::CspDeviceTest<Tralox> {
 protected:
  // The default argument is needed because gtest creates fixtures without arguments: tests on this
  // class get a default memory, while TraloxDownloadTest passes one filled with dives.
  explicit TraloxDeviceTest(const TraloxMemory& memory = TraloxMemory())
      : DiveTest::CspDeviceTest<Tralox>(DiveTest::traloxTestModel(memory)) {}
};

TEST_F(TraloxDeviceTest, OffGasesDropOutAndGasesWithoutAStateArePassedOver) {
  pt::ptree plans;
  ASSERT_EQ(device->loadPlans(plans), DR::OK);
  // gases refers into plans, so each edit below is seen by saveMixtures(gases) and by
  // savePlans(plans) alike.
  pt::ptree& gases = plans.get_child("zml.Plans.Plan.Diving.Gases");
  gases.begin()->second.put("State", "Off");
  std::next(gases.begin(), 3)->second.erase("State");
  ASSERT_EQ(device->saveMixtures(gases), DR::OK);
  const Bytes written = link.emulator().state().ocMixtures;
  // An entry takes six bytes, beginning with state, oxygen and helium in percent, and PO2 in
  // tenths. The six remaining gases close up without gaps, and two entries of state 0 with 21 %
  // oxygen fill the table to eight.
  const Bytes expected = {2,  50, 0, 16, 0,  0,  2, 29, 0, 14,  0, 0,  2, 58, 0, 14,
                          0,  0,  1, 10, 70, 12, 0, 0,  2, 100, 0, 16, 0, 0,  1, 18,
                          45, 13, 0, 0,  0,  21, 0, 14, 0, 0,   0, 21, 0, 14, 0, 0};
  EXPECT_EQ(written, expected);

  // Clearing the requests first lets the empty ids() below prove that a rejected save sends
  // nothing. The first gas goes back to Primary because an Off gas would drop out, and the oxygen
  // fraction 2.6 would mean 260 %.
  link.emulator().clearRequests();
  gases.begin()->second.put("State", "Primary");
  gases.begin()->second.put("Oxygen", "2.6");
  EXPECT_EQ(device->saveMixtures(gases), DR::NOT_VALID_DATA);
  EXPECT_EQ(device->savePlans(plans), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());
  pt::ptree other = plans;
  other.put("zml.Plans.Plan.Device.Name", "Tesmo2");
  EXPECT_EQ(device->savePlans(other), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());
}

TEST_F(TraloxDeviceTest, MemoryIsReadOnEveryLoadAndNoDumpIsWritten) {
  // Counts the requests with id 5 since the last clearRequests, adding 1 for each match.
  const auto reads = [this] {
    std::size_t n = 0;
    for (const auto& frame : link.emulator().requests()) n += frame.id == 5;
    return n;
  };
  link.emulator().clearRequests();
  ASSERT_TRUE(device->loadEeprom());
  const std::size_t first = reads();
  // The whole-number division gives 130, a lower bound for reading 32768 bytes in pieces of up to
  // 252.
  EXPECT_GE(first, 32768u / 252);
  EXPECT_EQ(device->GetMemoryPointer()[350], 'T');
  // A change on the device is seen by the next load.
  std::uint8_t name[] = {'Q'};
  ASSERT_EQ(device->writeEeprom(350, name, 1), DR::OK);
  ASSERT_TRUE(device->loadEeprom());
  // The count runs on from the first load, so a load answered from memory kept in the device
  // object would leave it at first.
  EXPECT_GT(reads(), first);
  EXPECT_EQ(device->GetMemoryPointer()[350], 'Q');
  EXPECT_TRUE(fs::is_empty(data));
}

class TraloxDownloadTest : public TraloxDeviceTest {
 protected:
  // Three dives in modes 0, 2 and 4 at minutes 10, 11 and 12, so their start times differ and each
  // gets its own log file. The method is static because it is called for the base constructor's
  // argument, before the fixture exists.
  static TraloxMemory memory() {
    TraloxMemory m;
    for (int i = 0; i < 3; ++i) {
      TraloxHeader h;
      h.modeCode = static_cast<std::uint8_t>(i * 2);
      h.minute = static_cast<std::uint8_t>(10 + i);
      m.dives.push_back(DiveRing::traloxDive(h));
    }
    return m;
  }
  TraloxDownloadTest() : TraloxDeviceTest(memory()) {}
};

TEST_F(TraloxDownloadTest, DownloadStoresEachDiveOnce) {
  // The named file belongs to the second dive, the one at minute 11.
  expectDownloadStoresEachDiveOnce("12340569", 3, "log-12340569-2023-03-04T11_11_13.xml");
  EXPECT_FALSE(fs::exists(data / "dumpee.bin"));

  expectUnreadableMemoryFailsTheDownload("12340569", 3);
  EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
}

// The emulator's own Tralox (what csp-emulator --play tralox serves).
TEST(EmulatedTralox, ServesItsImageAndPlans) {
  DiveTest::expectEmulatedModelServesImageAndPlans<Tralox>(CspEmu::traloxModel(), "Tralox",
                                                           "12340569", 4);
}

}  // namespace
