// The Tesmo2 dive computer: its log header in both versions and its
// version 2 gas-change block over images handed in with setExtFlash, and
// its free-dive record, mixtures and download against the emulated device
// in process; the checks it shares with the other models are rows of
// DiveModels_test.cpp. Images come from the memory-map tables
// (tools/dive-ring Tesmo2Image), never from the code under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "EmulatedTestModels.h"
#include "Tesmo2Image.h"
#include "Tesmo2Models.h"
#include "dive/upgraded/Tesmo2Device.h"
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
using DiveRing::Tesmo2Header;
using DiveRing::Tesmo2Memory;
using DiveRing::VantorGas;
using DiveTest::gasStates;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// A device with a name and serial number but no link, for tests that hand in an image and call the
// parse methods directly.
std::unique_ptr<Tesmo2Device> offline() {
  return DiveTest::offlineDevice<Tesmo2Device>("Tesmo2", "12340568");
}

// The image must be in place before loadEeprom, which reads from it. The function returns void
// because the ASSERT macros need that; a failed one leaves only this function, and the calling
// test goes on.
void handIn(Tesmo2Device& device, const std::vector<DiveRing::DiveData>& dives) {
  Tesmo2Memory memory;
  memory.dives = dives;
  const Bytes image = memory.image();
  ASSERT_EQ(device.setExtFlash(image.data(), static_cast<std::uint32_t>(image.size())), DR::OK);
  ASSERT_TRUE(device.loadEeprom());
}

// All dives go through one device in a single ParseLogs call, so state left over from one dive
// would show in the next.
pt::ptree decode(const std::vector<DiveRing::DiveData>& dives) {
  auto device = offline();
  handIn(*device, dives);
  pt::ptree logs;
  device->ParseLogs(logs);
  return logs;
}

// The bytes of extra follow the dive's own blocks, so they are parsed after the four sample rows,
// when the dive time stands at 80 s.
pt::ptree decodeOne(const Tesmo2Header& header, const DiveRing::DiveData* extra = nullptr) {
  DiveRing::DiveData dive = DiveRing::tesmo2Dive(header);
  if (extra) dive.raw(extra->bytes());
  return DiveTest::onlyDive(decode({dive}));
}

// Needs at least one sample, since stepping back from the end of an empty tree is undefined. The
// result points into dive, which therefore has to outlive it.
const pt::ptree& lastSample(const pt::ptree& dive) {
  return std::prev(dive.get_child("Samples").end())->second;
}

// The first slice's block body lies right after its 4-byte slice header
// and the block id.
constexpr std::uint32_t kFirstBody = 410 + 4 + 1;

// In version 1 the header's length depends on its number of gas entries at 6 bytes each: 108 bytes
// for two and 114 for three. A wrong length would make the parser read the descriptors from the
// wrong place.
TEST(Tesmo2Header, VersionOneTagsConsumeTheirOwnLengthBeforeTheDescriptors) {
  struct Case {
    int gasEntries;
    std::uint32_t consumed;
    std::size_t gases;
  } cases[] = {{2, 108, 2}, {3, 114, 3}};
  for (const Case& c : cases) {
    Tesmo2Header h;
    h.gasEntries = c.gasEntries;
    h.modeCode = 1;  // EAN: every entry is listed
    // The third entry has state 0. It is still listed when gasEntries is 3, and it is not read at
    // all when gasEntries is 2.
    h.gases = {VantorGas{1, 32, 0, 14}, VantorGas{2, 50, 0, 16}, VantorGas{0}};
    h.descriptors = {DiveRing::descriptor('d', 1, 0x11), DiveRing::descriptor('t', 2, 0x01)};
    auto device = offline();
    handIn(*device, {DiveRing::tesmo2Dive(h)});
    pt::ptree dive;
    // The 6 are two descriptors of 3 bytes each, so two gas entries give 108 + 6 = 114 bytes in
    // all.
    EXPECT_EQ(device->ParseLogHeader(kFirstBody, 400, dive), c.consumed + 6) << c.gasEntries;
    EXPECT_EQ(dive.get_child("header.Diving.Gases").size(), c.gases);

    // Back to the depth descriptor alone for the full decode. The depth of the last row comes out
    // right only if the descriptor was found where the header ends.
    h.descriptors = {DiveRing::descriptor('d', 1, 0x11)};
    const pt::ptree whole = decodeOne(h);
    EXPECT_EQ(whole.get_child("Samples").count("Sample"), 5u);  // the start and four rows
    EXPECT_DOUBLE_EQ(std::prev(whole.get_child("Samples").end())->second.get<double>("Depth"),
                     50.0);  // the last row, 500, through the descriptor's divisor
  }
  Tesmo2Header v2;
  v2.version = 2;
  auto device = offline();
  handIn(*device, {DiveRing::tesmo2Dive(v2)});
  pt::ptree dive;
  // Version 2 takes 122 bytes plus one descriptor of 3.
  EXPECT_EQ(device->ParseLogHeader(kFirstBody, 400, dive), 122u + 3);
  // ParseLogHeader leaves the version in the device, and the later blocks of the dive depend on
  // it; see the gas-change test.
  EXPECT_TRUE(device->headerVersion2());
}

// The expected values are the same for both versions, although the fields lie in headers of
// different length. Three keys exist in version 2 only and are checked at the end.
TEST(Tesmo2Header, FieldsOfBothVersionsLieAtTheirOffsets) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    Tesmo2Header h;
    h.version = version;
    h.modeCode = 0;  // air: tissues and the air gas
    h.tankUsed = 150;
    // CNS counts in parts of 25600, so 12800 is 0.5. OTU puts 300 at that same raw value, so 2560
    // is 30.
    h.startCns = 12800;
    h.startOtu = 2560;
    // Here OTU is the greater end value, so OLF is 5120 / 25600 = 0.2 and not the 0.1 that CNS
    // would give.
    h.endCns = 2560;
    h.endOtu = 5120;
    // The first start tissue and the ninth end tissue are set, so both ends of the nine-value
    // arrays are covered. The stored unit is 100 Pa: 790 becomes 79000.
    h.startTissues[0] = 790;
    h.endTissues[8] = 811;
    h.endRgbm = 65535;
    const pt::ptree dive = decodeOne(h);
    const pt::ptree& header = dive.get_child("header");
    EXPECT_EQ(header.get<std::string>("DateTime"), "2022-07-08T09:15:45.000");
    EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 18.7);
    EXPECT_DOUBLE_EQ(header.get<double>("Depth.Avg"), 9.5);
    EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 2400);
    EXPECT_FALSE(header.get_child_optional("time"));
    EXPECT_EQ(header.get<int>("SampleInterval"), 20);
    const pt::ptree& diving = header.get_child("Diving");
    EXPECT_EQ(diving.get<int>("SurfaceTime"), 7500);
    EXPECT_EQ(diving.get<std::string>("DiveMode"), "Air");
    EXPECT_EQ(diving.get<int>("Conservatism"), 1);
    EXPECT_EQ(diving.get<int>("Altitude"), 1500);
    EXPECT_EQ(diving.get<int>("NumberInSeries"), 2);
    EXPECT_EQ(diving.get<int>("SurfacePressure"), 100900);
    EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel Technical RGBM");
    EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.CNS"), 0.5);
    EXPECT_DOUBLE_EQ(diving.get<double>("StartTissue.OTU"), 30);
    // OLF belongs to the end tissue only; the start carries CNS and OTU separately.
    EXPECT_FALSE(diving.get_child_optional("StartTissue.OLF"));
    EXPECT_EQ(diving.get<int>("StartTissue.Nitrogen.Pressure"), 79000);
    EXPECT_EQ(diving.get_child("StartTissue.Nitrogen").count("Pressure"), 9u);
    EXPECT_EQ(std::prev(diving.get_child("EndTissue.Nitrogen").end())->second.get_value<int>(),
              81100);
    EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 0.2);  // the greater, 5120
    EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.RgbmNitrogen"), 1.0);
    EXPECT_FALSE(diving.get_child_optional("EndTissue.Helium"));
    EXPECT_EQ(gasStates(diving.get_child("Gases")), (std::vector<std::string>{"Air"}));
    EXPECT_EQ(diving.get<std::string>("Gases.Gas.Oxygen"), "0.210");
    // In air mode the one gas listed also receives the used pressure: 150 tenths of a bar are
    // 1500000 Pa.
    EXPECT_EQ(diving.get<int>("Gases.Gas.UsedPressure"), 1500000);
    // Comparing with the version checks both directions: the key has to be there in version 2 and
    // must be absent in version 1.
    EXPECT_EQ(diving.get_optional<int>("DaysInSeries").has_value(), version == 2);
    EXPECT_EQ(diving.get_optional<double>("PreviousDiveDepth").has_value(), version == 2);
    EXPECT_EQ(diving.get_optional<int>("TimeFromReset").has_value(), version == 2);
    if (version == 2) {
      EXPECT_EQ(diving.get<int>("DaysInSeries"), 3);
      EXPECT_DOUBLE_EQ(diving.get<double>("PreviousDiveDepth"), 12.34);
      EXPECT_EQ(diving.get<int>("TimeFromReset"), 2700);
    }
    EXPECT_EQ(dive.get<std::string>("Device.serial"), "12340568");
  }
}

TEST(Tesmo2Header, TimeFromResetAndModes) {
  // 48 hours is the first value left out: 2879 minutes are written as 172740 seconds, 2880 are not
  // written.
  for (const auto& [minutes, written] : {std::pair<int, bool>{2879, true}, {2880, false}}) {
    Tesmo2Header h;
    h.version = 2;
    h.timeFromReset = static_cast<std::uint16_t>(minutes);
    const auto value = decodeOne(h).get_optional<int>("header.Diving.TimeFromReset");
    EXPECT_EQ(value.has_value(), written) << minutes;
    if (value) {
      EXPECT_EQ(*value, 172740);
    }
  }

  // Tissues go with air and EAN only. EAN lists each header entry, state 0 as "Off"; air and gauge
  // list a single gas, and the remaining modes list none.
  struct Mode {
    std::uint8_t code;
    const char* name;
    std::vector<std::string> gases;
    bool tissues;
  } modes[] = {{0, "Air", {"Air"}, true},
               {1, "EAN", {"Primary", "Off", "Off"}, true},
               {2, "Gauge", {"Off"}, false},
               {3, "Free", {}, false},
               {4, "Unknow", {}, false}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    Tesmo2Header h;
    h.modeCode = m.code;
    // With state 1 in the first entry, the "Air" and "Off" expected for air and gauge must come
    // from the mode and not from this entry's state.
    h.gases[0] = VantorGas{1, 21, 0, 14};
    const pt::ptree diving = decodeOne(h).get_child("header.Diving");
    EXPECT_EQ(diving.get<std::string>("DiveMode"), m.name);
    const auto gases = diving.get_child_optional("Gases");
    // A missing "Gases" node counts as an empty list here, which is what the free and unknown
    // modes expect.
    EXPECT_EQ(gases ? gasStates(*gases) : std::vector<std::string>{}, m.gases);
    EXPECT_EQ(diving.get_child_optional("Algorithm").has_value(), m.tissues);
    EXPECT_EQ(diving.get_child("StartTissue").empty(), !m.tissues);
  }
}

// The used pressure goes to the gas with the most helium, and that search covers the unlisted
// entries as well. If an unlisted entry wins, no gas in the log gets the value.
TEST(Tesmo2Header, NitroxGasesAndTheUsedPressure) {
  Tesmo2Header h;
  h.modeCode = 1;
  h.tankUsed = 120;
  // The start gas becomes a switch event in the first sample, at time 0, with the index counted
  // from one: 1 is written as 2.
  h.startGas = 1;
  h.gases = {VantorGas{1, 32, 0, 14}, VantorGas{2, 21, 10, 16}, VantorGas{7, 50, 30, 16}};
  const pt::ptree dive = decodeOne(h);
  EXPECT_EQ(dive.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 2);
  EXPECT_EQ(dive.get<int>("Samples.Sample.Time"), 0);
  const pt::ptree gases = dive.get_child("header.Diving.Gases");
  // The third entry (state 7) is not listed, but holds the most helium.
  ASSERT_EQ(gasStates(gases), (std::vector<std::string>{"Primary", "Secondary"}));
  const pt::ptree& primary = gases.begin()->second;
  EXPECT_DOUBLE_EQ(primary.get<double>("Oxygen"), 0.32);
  EXPECT_DOUBLE_EQ(primary.get<double>("Helium"), 0.0);  // written also when 0
  EXPECT_EQ(primary.get<int>("PO2"), 140000);
  for (const auto& [key, gas] : gases) EXPECT_FALSE(gas.get_child_optional("UsedPressure"));

  // The same entry with a state that is listed: it still has the most helium, 30 %, and now shows
  // the pressure, 120 tenths of a bar as 1200000 Pa.
  h.gases[2].state = 2;
  const pt::ptree again = decodeOne(h).get_child("header.Diving.Gases");
  EXPECT_EQ(std::prev(again.end())->second.get<int>("UsedPressure"), 1200000);
  // 65535 marks a used pressure that is not known, so the key is left out for every gas, the one
  // with the most helium included.
  h.tankUsed = 65535;
  const pt::ptree none = decodeOne(h).get_child("header.Diving.Gases");
  for (const auto& [key, gas] : none) EXPECT_FALSE(gas.get_child_optional("UsedPressure"));
}

TEST(Tesmo2GasChange, VersionTwoAppendsASampleVersionOneTakesTheBaseBlock) {
  DiveRing::DiveData change;
  // The 6 is the block id. Of 0x12 only the low bits are the gas index, 2, written as GasNumber 3;
  // the last byte is the time in seconds since the current dive time.
  change.raw({6, 0x12, 0, 0, 0, 30});
  Tesmo2Header v2;
  v2.version = 2;
  const pt::ptree dive = decodeOne(v2, &change);
  // The start, four rows and the sample added for the change.
  EXPECT_EQ(dive.get_child("Samples").count("Sample"), 6u);
  EXPECT_EQ(lastSample(dive).get<int>("Time"), 110);  // the fourth row at 80 s, then 30
  EXPECT_EQ(lastSample(dive).get<int>("Events.GasSwitch.GasNumber"), 3);

  // At the current time it still makes a sample of its own.
  DiveRing::DiveData now;
  // Index 1 with no time passed. The sample count still rises to 6, so the event is not merged
  // into the row at 80 s.
  now.raw({6, 0x01, 0, 0, 0, 0});
  const pt::ptree same = decodeOne(v2, &now);
  EXPECT_EQ(same.get_child("Samples").count("Sample"), 6u);
  EXPECT_EQ(lastSample(same).get<int>("Time"), 80);
  EXPECT_EQ(lastSample(same).get<int>("Events.GasSwitch.GasNumber"), 2);

  // Version 1: the base 4-byte block (gas index, three bytes, seconds).
  DiveRing::DiveData base;
  base.gasChange(2, 30).gasChange(0, 5);
  const pt::ptree v1 = decodeOne(Tesmo2Header(), &base);
  // Each of the two changes adds a sample to the five of the dive. The last one has index 0, hence
  // gas number 1.
  EXPECT_EQ(v1.get_child("Samples").count("Sample"), 7u);
  EXPECT_EQ(lastSample(v1).get<int>("Events.GasSwitch.GasNumber"), 1);

  // A version 2 dive after a version 1 dive (and back) takes its own form.
  const pt::ptree logs = decode({DiveRing::tesmo2Dive(Tesmo2Header()).raw(base.bytes()),
                                 DiveRing::tesmo2Dive(v2).raw(change.bytes())});
  // Both dives were decoded by one device. The second must be read by the version 2 rule, giving
  // gas 3 from 0x12, so the version has to be taken anew from each header.
  ASSERT_EQ(logs.count("log"), 2u);
  EXPECT_EQ(lastSample(std::prev(logs.end())->second).get<int>("Events.GasSwitch.GasNumber"), 3);

  auto device = offline();
  pt::ptree empty;
  handIn(*device, {DiveRing::tesmo2Dive(v2)});
  pt::ptree parsed;
  // Parsed for its effect on the device: ParseGasChange needs to know that this is version 2. The
  // header's output goes to a tree of its own so that the other stays without samples.
  ASSERT_GT(device->ParseLogHeader(kFirstBody, 400, parsed), 0u);
  // The return value is the number of bytes used, all 5 of the block. Of 0x62, again, only the low
  // bits count, which gives index 2.
  EXPECT_EQ(device->ParseGasChange(kFirstBody, 5, empty), 5u);
  // No samples yet: the block makes the first (the tag's first byte 0x62 as
  // the block).
  EXPECT_EQ(empty.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 3);
}

// Most ids tested here pass through unchanged, but 13 becomes 12 and 26 becomes 14. Ids without a
// counterpart give kNoDeviceAlarm and not 0, because 0 is a valid result.
TEST(Tesmo2Device, AlarmIds) {
  auto device = offline();
  EXPECT_EQ(device->toDeviceAlarm(0), 0u);
  EXPECT_EQ(device->toDeviceAlarm(9), 9u);
  EXPECT_EQ(device->toDeviceAlarm(13), 12u);
  EXPECT_EQ(device->toDeviceAlarm(26), 14u);
  EXPECT_EQ(device->toDeviceAlarm(22), 22u);
  EXPECT_EQ(device->toDeviceAlarm(25), 25u);
  EXPECT_EQ(device->toDeviceAlarm(34), DiveAbs::kNoDeviceAlarm);
  EXPECT_EQ(device->toDeviceAlarm(35), DiveAbs::kNoDeviceAlarm);
  // 12 is a device id, reached from 13, but as an input it has no counterpart. Passing unknown ids
  // through unchanged would confuse the two.
  EXPECT_EQ(device->toDeviceAlarm(12), DiveAbs::kNoDeviceAlarm);
}

TEST(Tesmo2Device, BothClassNamesCreateATesmo2) {
  std::vector<std::string> found;
  for (const auto& row : Registry::deviceClasses()) {
    const std::string name = row.className;
    if (name != "Tesmo2Device" && name != "BriscaZenk") continue;
    // The device record is put into the cache by hand, as the new host has no device from which it
    // could be read.
    DeviceInfoCache cache;
    cache.mInfo =
        std::make_shared<NspExtendedDeviceInfo>(DiveTest::deviceRecord("Tesmo2", "12340568"));
    cache.mValid = true;
    const auto device = row.create(std::make_shared<Tessarine::CspHost>(), cache);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getClassName(), "Tesmo2Device");
    EXPECT_EQ(device->getDeviceFamily(), "Tesmo2");
    found.push_back(name);
  }
  // Without this check the loop would pass silently if a name were missing from the registry. It
  // also fixes the order of the two rows and that each occurs once.
  EXPECT_EQ(found, (std::vector<std::string>{"Tesmo2Device", "BriscaZenk"}));
}

// --- Against the emulated device --------------------------------------------

class Tesmo2DeviceTest : public DiveTest::CspDeviceTest<Tesmo2Device> {
 protected:
  // Takes the memory as a parameter, so a derived fixture can supply its own dives before the
  // emulated device is built from it.
  explicit Tesmo2DeviceTest(const Tesmo2Memory& memory = Tesmo2Memory())
      : DiveTest::CspDeviceTest<Tesmo2Device>(DiveTest::tesmo2TestModel(memory)) {}
};

// Gives the free-dive record known values. The duration is split over three fields, so 0 h, 1 min
// and 30 s must be put together again as 90 s.
struct FreeDives {
  static Tesmo2Memory memory(int checkDelta) {
    Tesmo2Memory m;
    m.freeDives.deepestDepth = 1234;
    m.freeDives.deepestHours = 0;
    m.freeDives.deepestMinutes = 1;
    m.freeDives.deepestSeconds = 30;
    m.freeDives.checkDelta = checkDelta;
    return m;
  }
};

// The deepest free dive as the record holds it (a wrong check byte:
// DiveModels_test.cpp).
TEST(Tesmo2FreeDives, TheRecordsDeepestDive) {
  // Builds its own link, since the fixture above would start with the default memory and not with
  // this record.
  CspInProcess link(DiveTest::tesmo2TestModel(FreeDives::memory(0)));
  DeviceInfoCache cache;
  Tesmo2Device tesmo(link.host().shared_from_this(), cache);
  pt::ptree history;
  ASSERT_EQ(tesmo.loadHistory(history), DR::OK);
  const pt::ptree& histories = history.get_child("zml.Histories");
  // The histories are told apart by position: scuba comes first, free diving second.
  const pt::ptree& scuba = histories.begin()->second;
  const pt::ptree& free = std::next(histories.begin())->second;
  EXPECT_EQ(scuba.get<int>("Logs"), 9);  // unaffected
  // Stored in hundredths of a metre: 1234 is 12.34 m.
  EXPECT_DOUBLE_EQ(free.get<double>("DeepestDive.Depth"), 12.34);
  EXPECT_EQ(free.get<int>("DeepestDive.Time"), 90);
  EXPECT_EQ(free.get<int>("Logs"), 17);
  EXPECT_EQ(free.get<int>("TotalTime"), 4321);
}

// Mixtures left unused are written as state 0, air, 1.4 bar.
TEST_F(Tesmo2DeviceTest, MixturesInTheOrderOfTheirStates) {
  // The device keeps three mixtures of 6 bytes, and the write always covers all 18. Primary and
  // Secondary gases fill the places from the front, the others are passed over, and a fourth
  // usable gas is dropped.
  struct Case {
    std::vector<const char*> states;  // null: a gas without "State"
    Bytes written;
  } cases[] = {
      {{"Primary", "Off", "Secondary", "Secondary"},
       {1, 20, 0, 14, 0, 0, 2, 22, 0, 14, 0, 0, 2, 23, 0, 14, 0, 0}},
      {{"Diluent", "Primary", "Secondary"},
       {1, 21, 0, 14, 0, 0, 2, 22, 0, 14, 0, 0, 0, 21, 0, 14, 0, 0}},
      {{nullptr, "Air", "Primary"}, {1, 22, 0, 14, 0, 0, 0, 21, 0, 14, 0, 0, 0, 21, 0, 14, 0, 0}},
      {{"Primary", "Primary", "Primary", "Primary", "Primary"},
       {1, 20, 0, 14, 0, 0, 1, 21, 0, 14, 0, 0, 1, 22, 0, 14, 0, 0}},
  };
  for (const Case& c : cases) {
    pt::ptree gases;
    // Oxygen counts up from 20 % with the position in the list, so the written bytes tell which
    // gas landed where. In the first case "Off" would have been 21, and the result goes from 20 to
    // 22.
    int oxygen = 20;
    for (const char* state : c.states) {
      pt::ptree& gas = gases.add_child("Gas", pt::ptree());
      if (state) gas.put("State", state);
      gas.put("Oxygen", oxygen++ / 100.0);
      gas.put("Helium", 0);
      gas.put("PO2", 140000);
    }
    ASSERT_EQ(device->saveMixtures(gases), DR::OK);
    EXPECT_EQ(link.emulator().state().ocMixtures, c.written);
  }
}

TEST_F(Tesmo2DeviceTest, FailedMixtureCommandsAreReported) {
  CspEmu::CspBehaviour unreadMixtures;
  // 48 is the command that reads the mixtures and 49 the one that writes them, so each half of the
  // test fails one direction.
  unreadMixtures.unansweredIds = {48};
  link.emulator().setBehaviour(unreadMixtures);
  pt::ptree unread;
  EXPECT_EQ(device->loadMixtures(unread), DR::ERROR);

  CspEmu::CspBehaviour unanswered;
  unanswered.unansweredIds = {49};
  link.emulator().setBehaviour(unanswered);
  pt::ptree gases;
  gases.put("Gas.State", "Primary");
  gases.put("Gas.Oxygen", 0.21);
  gases.put("Gas.Helium", 0);
  EXPECT_NE(device->saveMixtures(gases), DR::OK);
}

// The mixture set keeps a state beyond the names as it is (its name in the
// gas list: DiveModels_test.cpp).
TEST_F(Tesmo2DeviceTest, MixtureSetKeepsTheDevicesStatesAndZerosTheRest) {
  // Written as raw bytes because no state name leads to 7. The array has 18 elements, and those
  // not listed are zero, so the second and third mixture are empty.
  device->writeMixtures(std::array<std::uint8_t, 18>{7, 21}.data(), 18);
  Varkel::DiveProfile::MixtureSet set;
  ASSERT_TRUE(device->getMixtures(set));
  EXPECT_EQ(set.mixtures[0].state, 7u);
  // The set has room for eight mixtures and the device holds three, so index 3 is the first beyond
  // them and 7 the last.
  EXPECT_EQ(set.mixtures[3].oxygen, 0u);  // the five the device does not keep are zero
  EXPECT_EQ(set.mixtures[7].po2Limit, 0u);
}

class Tesmo2DownloadTest : public Tesmo2DeviceTest {
 protected:
  static Tesmo2Memory memory() {
    Tesmo2Memory m;
    // The versions alternate 1, 2, 1, and the first dive has one gas entry fewer, so the download
    // meets headers of different lengths in one image.
    for (int i = 0; i < 3; ++i) {
      Tesmo2Header h;
      h.version = 1 + i % 2;
      h.gasEntries = i == 0 ? 2 : 3;
      // A separate minute for each dive keeps the file names distinct, as they are built from the
      // start time.
      h.minute = static_cast<std::uint8_t>(10 + i);
      m.dives.push_back(DiveRing::tesmo2Dive(h));
    }
    return m;
  }
  Tesmo2DownloadTest() : Tesmo2DeviceTest(memory()) {}
};

TEST_F(Tesmo2DownloadTest, DownloadStoresEachDiveOnceAndDumpsTheImage) {
  // The file named here is the second dive, at minute 11, which is the version 2 one.
  expectDownloadStoresEachDiveOnce("12340568", 3, "log-12340568-2022-07-08T09_11_45.xml");
  // The dump holds the whole 64 KiB image, not just the part taken up by the three dives.
  EXPECT_EQ(fs::file_size(data / "dumpee.bin"), 65536u);

  expectUnreadableMemoryFailsTheDownload("12340568", 3);
  EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
}

// The emulator's own Tesmo2 (what csp-emulator --play tesmo2 serves).
TEST(EmulatedTesmo2, ServesItsImageAndPlans) {
  // Runs on the emulator's own model and not on tesmo2TestModel, so changes to the test memory do
  // not reach this check.
  DiveTest::expectEmulatedModelServesImageAndPlans<Tesmo2Device>(CspEmu::tesmo2Model(), "Tesmo2",
                                                                 "12340568", 4);
}

}  // namespace
