// The 32 KiB dive computers: the first-generation series (Lumar, Tesmo,
// Kalder) and the console series (Ravik3). Their log headers and alarm
// blocks over images handed in with setExtFlash, and their history
// checks, naming and download against the emulated device in process; the
// checks they share with the other models are rows of DiveModels_test.cpp.
// Images come from the memory-map and header tables (tools/dive-ring
// CompactImage), never from the code under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CompactImage.h"
#include "CompactModels.h"
#include "CspConnection.h"
#include "EmulatedTestModels.h"
#include "PlayedModels.h"
#include "dive/compact/FirstGenNerio.h"
#include "dive/compact/SecondGenBig.h"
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
using DiveRing::CompactHeader;
using DiveRing::CompactKind;
using DiveRing::CompactMemory;
using DiveRing::DiveData;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// Stands in for what a query of the device would have delivered. The serial is the one that the
// decoded dives carry, and snprintf cuts a name that is too long while keeping its terminating
// null.
NspExtendedDeviceInfo record(const char* name) {
  NspExtendedDeviceInfo info;
  std::snprintf(info.name, sizeof info.name, "%s", name);
  std::snprintf(info.serial, sizeof info.serial, "12340567");
  return info;
}

// A device over a host on no port, of the class that reads the kind's
// header: everything it decodes comes from the handed-in image.
std::unique_ptr<CompactDiveDevice> offline(CompactKind kind) {
  auto host = std::make_shared<Tessarine::CspHost>();
  switch (kind) {
    case CompactKind::Lumar:
      return std::make_unique<Lumar>(record("Lumar"), host);
    case CompactKind::Console:
      return std::make_unique<Ravik3>(record("Ravik3"), host);
    // First-generation images are read through Tesmo; Kalder belongs to the same series and is
    // checked for its names further down.
    default:
      return std::make_unique<Tesmo>(record("Tesmo"), host);
  }
}

// Runs the whole offline path in the order it needs: build the image, hand it over, load it, then
// parse. The checks are EXPECT and not ASSERT because ASSERT can only be used in a function that
// returns void.
pt::ptree decode(CompactKind kind, const std::vector<DiveData>& dives) {
  CompactMemory memory;
  memory.kind = kind;
  memory.dives = dives;
  const Bytes image = memory.image();
  auto device = offline(kind);
  EXPECT_EQ(device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size())), DR::OK);
  EXPECT_TRUE(device->loadEeprom());
  pt::ptree logs;
  device->ParseLogs(logs);
  return logs;
}

// The header's kind selects both the image's layout and the device class, so the two cannot
// disagree. The extra blocks go behind the dive's own rows. Without a decoded dive the result is
// an empty tree, and a later get on it throws.
pt::ptree decodeOne(const CompactHeader& header, const DiveData* extra = nullptr) {
  DiveData dive = DiveRing::compactDive(header);
  if (extra) dive.raw(extra->bytes());
  const pt::ptree logs = decode(header.kind, {dive});
  EXPECT_EQ(logs.count("log"), 1u);
  return logs.count("log") ? logs.get_child("log") : pt::ptree();
}

// Lists the children in tree order and keeps repeated names, so that a comparison covers the order
// of the entries as well as their presence.
std::vector<std::string> keys(const pt::ptree& tree) {
  std::vector<std::string> out;
  for (const auto& [key, child] : tree) out.push_back(key);
  return out;
}

// A missing "Gases" gives an empty list, which the table of modes below uses for the modes without
// gases. An entry without a "State" throws instead of being passed over.
std::vector<std::string> states(const pt::ptree& diving) {
  std::vector<std::string> out;
  const auto gases = diving.get_child_optional("Gases");
  if (gases)
    for (const auto& [key, gas] : *gases) out.push_back(gas.get<std::string>("State"));
  return out;
}

// Returns a reference into the dive, so the caller has to keep that tree alive. "Samples" must
// have at least one child, because stepping back from the end of an empty tree is undefined.
const pt::ptree& lastSample(const pt::ptree& dive) {
  return std::prev(dive.get_child("Samples").end())->second;
}

// --- Headers ----------------------------------------------------------------------

TEST(FirstGenHeader, AirDiveGivesTheListedTree) {
  // An air dive with otherwise default header values. The two key lists fix the order of the
  // entries too, so moving a put in the decoder fails here even when all values stay right.
  CompactHeader h;
  h.pressure = 150;
  h.olf = 35;
  // Nine tissue values, the first and the last chosen because they are scaled differently: 800 is
  // shifted by 3, 1280 by 6.
  h.tissues = {800, 0, 0, 0, 0, 0, 0, 0, 1280};
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& header = dive.get_child("header");
  EXPECT_EQ(keys(header), (std::vector<std::string>{"DateTime", "Duration", "Depth", "Diving",
                                                    "SampleInterval"}));
  const pt::ptree& diving = header.get_child("Diving");
  EXPECT_EQ(keys(diving),
            (std::vector<std::string>{"DiveMode", "Conservatism", "Altitude", "SurfaceTime",
                                      "NumberInSeries", "Algorithm", "Gases", "StartTissue",
                                      "EndTissue"}));
  EXPECT_EQ(header.get<std::string>("DateTime"), "2012-07-14T09:15:40.000");
  EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 2520);  // 42 minutes
  EXPECT_DOUBLE_EQ(header.get<double>("Depth.Max"), 18.3);
  EXPECT_EQ(header.get<int>("SampleInterval"), 20);
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "Air");
  EXPECT_EQ(diving.get<int>("Conservatism"), 1);
  EXPECT_EQ(diving.get<int>("SurfaceTime"), 3900);  // 1 h 5 min
  EXPECT_EQ(diving.get<int>("NumberInSeries"), 2);
  EXPECT_EQ(diving.get<std::string>("Algorithm"), "Varkel RGBM");
  EXPECT_EQ(diving.get<std::string>("Gases.Gas.State"), "Air");
  EXPECT_EQ(diving.get<std::string>("Gases.Gas.Oxygen"), "0.210");
  // The header's 150 is multiplied by 10,000.
  EXPECT_EQ(diving.get<int>("Gases.Gas.UsedPressure"), 1500000);
  const pt::ptree& nitrogen = diving.get_child("StartTissue.Nitrogen");
  ASSERT_EQ(nitrogen.count("Pressure"), 9u);
  // Worked through: 800 * 100 = 80000, shifted right by 3 is 10000, plus 79000 is 89000. For the
  // last, 128000 shifted right by 6 is 2000, which gives 81000.
  EXPECT_EQ(nitrogen.begin()->second.get_value<int>(), 89000);  // (800 * 100 >> 3) + 79000
  EXPECT_EQ(std::prev(nitrogen.end())->second.get_value<int>(), 81000);  // 1280: shift 6
  EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 0.35);
  EXPECT_EQ(dive.get<std::string>("Device.serial"), "12340567");
  EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);  // the start and four rows
  EXPECT_EQ(dive.get<int>("Samples.Sample.Time"), 0);
}

TEST(FirstGenHeader, NitroxGasesAndTheOffMixture) {
  CompactHeader h;
  h.mode = 1;
  h.pressure = 120;
  // One value for each of three cases: 32 % in the first place is the primary gas, 100 % is taken
  // as switched off, and 50 % in the third place is a secondary gas.
  h.oxygen = {32, 100, 50};
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& diving = dive.get_child("header.Diving");
  EXPECT_EQ(diving.get<std::string>("DiveMode"), "EAN");
  EXPECT_EQ(states(diving), (std::vector<std::string>{"Primary", "Off", "Secondary"}));
  const pt::ptree& gases = diving.get_child("Gases");
  const pt::ptree& primary = gases.begin()->second;
  const pt::ptree& off = std::next(gases.begin())->second;
  EXPECT_DOUBLE_EQ(primary.get<double>("Oxygen"), 0.32);
  // The tank's pressure is attached to the first gas listed: 120 * 10,000.
  EXPECT_EQ(primary.get<int>("UsedPressure"), 1200000);
  EXPECT_EQ(keys(off), (std::vector<std::string>{"State"}));  // 100 %: "Off" without oxygen
  EXPECT_EQ(dive.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 1);

  // With the header's default oxygen values no gas is listed, and the "Gases" node is then left
  // out altogether instead of being written empty. The start sample still names gas 1.
  CompactHeader none;
  none.mode = 1;
  const pt::ptree bare = decodeOne(none);
  EXPECT_FALSE(bare.get_child_optional("header.Diving.Gases"));
  EXPECT_EQ(bare.get<int>("Samples.Sample.Events.GasSwitch.GasNumber"), 1);
}

TEST(LumarHeader, SixtyBytesWithTheLumarDifferences) {
  // Shows where the Lumar departs from the first generation: the duration is already in seconds,
  // the conservatism is shifted down by 2, one oxygen value is read instead of three, and no used
  // pressure is given for air or nitrox.
  CompactHeader h;
  h.kind = CompactKind::Lumar;
  h.mode = 1;
  h.duration = 1500;  // seconds
  h.conservatism = 2;
  h.pressure = 120;
  h.oxygen = {100, 40, 40};  // only the first is read
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& header = dive.get_child("header");
  EXPECT_DOUBLE_EQ(header.get<double>("Duration"), 1500);
  EXPECT_EQ(header.get<int>("Diving.Conservatism"), 0);
  EXPECT_EQ(header.get<std::string>("Diving.Algorithm"), "Varkel RGBM");
  const pt::ptree& diving = header.get_child("Diving");
  EXPECT_EQ(states(diving), (std::vector<std::string>{"Off"}));
  // Unlike the first generation, the Lumar keeps the oxygen value for a gas that is off, so 100 %
  // appears as 1.0.
  EXPECT_DOUBLE_EQ(diving.get<double>("Gases.Gas.Oxygen"), 1.0);
  EXPECT_FALSE(diving.get_child_optional("Gases.Gas.UsedPressure"));
  EXPECT_DOUBLE_EQ(diving.get<double>("EndTissue.OLF"), 0.35);

  CompactHeader air;
  air.kind = CompactKind::Lumar;
  air.conservatism = 0;
  air.pressure = 120;
  const pt::ptree airDive = decodeOne(air);
  // The lowest stored value, 0, comes out as -2, so the number must be handled as signed.
  EXPECT_EQ(airDive.get<int>("header.Diving.Conservatism"), -2);
  EXPECT_EQ(airDive.get<std::string>("header.Diving.Gases.Gas.Oxygen"), "0.210");
  EXPECT_FALSE(airDive.get_child_optional("header.Diving.Gases.Gas.UsedPressure"));

  // Copied from the nitrox header above, so the oxygen values are the only difference, and 36 %
  // turns the state from "Off" to "Primary".
  CompactHeader primary = h;
  primary.oxygen = {36, 0, 0};
  const pt::ptree nitrox = decodeOne(primary);
  EXPECT_EQ(nitrox.get<std::string>("header.Diving.Gases.Gas.State"), "Primary");
  EXPECT_DOUBLE_EQ(nitrox.get<double>("header.Diving.Gases.Gas.Oxygen"), 0.36);
}

TEST(CompactHeaders, StartFlagsGoThroughTheCommonAlarmTable) {
  // Bit 0 of the third flag byte is alarm 16: "PO2 Low" in the common
  // table (the Lumar reads three flag bytes), and the start state at 57.
  CompactHeader lumar;
  lumar.kind = CompactKind::Lumar;
  // The table for start flags is not the one for alarm blocks: as a block in the samples, id 16 is
  // "Max.Depth" for this model, while as a start flag it is "PO2 Low".
  lumar.alarmFlags = {0, 0, 1};
  lumar.startState = 4;  // "Dive Active"
  const pt::ptree start = decodeOne(lumar).get_child("Samples.Sample");
  EXPECT_EQ(start.get<std::string>("Events.Alarm.Type"), "PO2 Low");
  EXPECT_EQ(start.get<std::string>("Events.Alarm.Active"), "false");
  EXPECT_EQ(start.get<std::string>("Events.State.Type"), "Dive Active");

  // Two flag bytes for the first generation: the third is the start state.
  CompactHeader first;
  // Bit 0 of the first byte is alarm 0, the safety stop. As only two flag bytes are read here, a
  // start state of 1 has to appear as a state and must not be taken for alarm 16.
  first.alarmFlags = {1, 0, 0};
  first.startState = 1;
  const pt::ptree firstStart = decodeOne(first).get_child("Samples.Sample");
  EXPECT_EQ(firstStart.get<std::string>("Events.Notify.Type"), "Safety Stop");
  EXPECT_EQ(firstStart.get<std::string>("Events.State.Type"), "Below Surface");
  EXPECT_FALSE(firstStart.get_child_optional("Events.Alarm"));
}

TEST(CompactHeaders, ModesTissuesAndGaugePressures) {
  // One row per combination of model and mode. The four flags say which parts of the tree are
  // expected, so a new mode needs a row here and not a test of its own.
  struct Case {
    CompactKind kind;
    std::uint8_t mode, pressurePresent;
    // 0xFFFF means that there is no value: the gauge row that has the pressure marked as present
    // but holds 0xFFFF expects no used pressure. The console gives none in gauge mode at all,
    // though it does for air.
    std::uint16_t pressure;
    const char* name;
    std::vector<std::string> gases;
    bool algorithm, startTissue, endTissue, usedPressure;
  } cases[] = {
      {CompactKind::FirstGen, 2, 1, 80, "Gauge", {"Off"}, false, false, false, true},
      {CompactKind::FirstGen, 2, 0, 80, "Gauge", {"Off"}, false, false, false, false},
      {CompactKind::FirstGen, 2, 1, 0xFFFF, "Gauge", {"Off"}, false, false, false, false},
      {CompactKind::FirstGen, 3, 0, 80, "Free", {}, false, false, false, false},
      {CompactKind::FirstGen, 4, 0, 80, "Unknow", {}, false, false, false, false},
      {CompactKind::FirstGen, 255, 0, 80, "Unknow", {}, false, false, false, false},
      {CompactKind::FirstGen, 0, 0, 0xFFFF, "Air", {"Air"}, true, true, true, false},
      {CompactKind::Lumar, 2, 1, 80, "Gauge", {"Off"}, false, false, false, true},
      {CompactKind::Lumar, 3, 0, 80, "Free", {}, false, false, false, false},
      {CompactKind::Console, 2, 1, 80, "Gauge", {"Off"}, false, false, false, false},
      {CompactKind::Console, 3, 0, 80, "Unknow", {}, false, false, false, false},
      {CompactKind::Console, 0, 1, 80, "Air", {"Air"}, false, true, false, true},
  };
  for (const Case& c : cases) {
    CompactHeader h;
    h.kind = c.kind;
    h.mode = c.mode;
    h.pressurePresent = c.pressurePresent;
    h.pressure = c.pressure;
    // Held by value on purpose: decodeOne returns a temporary tree, and a reference to its child
    // would dangle after this statement.
    const pt::ptree diving = decodeOne(h).get_child("header.Diving");
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(diving.get<std::string>("DiveMode"), c.name);
    EXPECT_EQ(states(diving), c.gases);
    EXPECT_EQ(diving.get_child_optional("Algorithm").has_value(), c.algorithm);
    // The tissue nodes exist in every row, and get_child throws without them. What changes with
    // the mode is whether they have children.
    EXPECT_EQ(!diving.get_child("StartTissue").empty(), c.startTissue);
    EXPECT_EQ(!diving.get_child("EndTissue").empty(), c.endTissue);
    EXPECT_EQ(diving.get_child_optional("Gases.Gas.UsedPressure").has_value(), c.usedPressure);
  }
}

TEST(ConsoleHeader, NitroxWithoutOlfOrAlgorithm) {
  CompactHeader h;
  h.kind = CompactKind::Console;
  h.mode = 1;
  h.pressure = 100;
  // The first place is unused, so the list starts with the second. The state follows the place and
  // not the order of listing: 28 % stays "Secondary" although it is the first gas shown, and it
  // carries the pressure.
  h.oxygen = {0, 28, 100};
  h.olf = 80;
  const pt::ptree dive = decodeOne(h);
  const pt::ptree& diving = dive.get_child("header.Diving");
  EXPECT_EQ(keys(diving),
            (std::vector<std::string>{"DiveMode", "Conservatism", "Altitude", "SurfaceTime",
                                      "NumberInSeries", "Gases", "StartTissue", "EndTissue"}));
  EXPECT_EQ(states(diving), (std::vector<std::string>{"Secondary", "Off"}));
  EXPECT_EQ(diving.get<int>("Gases.Gas.UsedPressure"), 1000000);
  // The header was given an OLF of 80, yet the console's end tissue stays empty, and "Algorithm"
  // is missing from the keys above.
  EXPECT_TRUE(diving.get_child("EndTissue").empty());
  EXPECT_EQ(diving.get_child("StartTissue.Nitrogen").count("Pressure"), 9u);
}

// The result of ParseLogHeader is the number of bytes it used, with 0 for a header that is too
// short. The length is checked before anything is put into the tree, so a refused header leaves no
// half-filled dive behind.
TEST(CompactHeaders, AHeaderOneByteShortReturnsZeroAndAddsNothing) {
  for (CompactKind kind : {CompactKind::FirstGen, CompactKind::Lumar, CompactKind::Console}) {
    CompactHeader h;
    h.kind = kind;
    CompactMemory memory;
    memory.kind = kind;
    memory.dives = {DiveRing::compactDive(h)};
    const Bytes image = memory.image();
    auto device = offline(kind);
    device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
    ASSERT_TRUE(device->loadEeprom());
    const std::uint32_t size = static_cast<std::uint32_t>(CompactHeader::sizeOf(kind));
    pt::ptree tree;
    // The header body lies after the slice header and the block id.
    EXPECT_EQ(device->ParseLogHeader(415, size - 1, tree), 0u);
    EXPECT_TRUE(tree.empty());
    // One descriptor takes 3 bytes, so a header with one uses exactly size + 3.
    EXPECT_EQ(device->ParseLogHeader(415, size + 3, tree), size + 3);  // one descriptor
  }
}

// --- Alarms -----------------------------------------------------------------------

struct AlarmRow {
  // A row's position in its table is the alarm's id, so rows must not be reordered or left out.
  const char* group;
  const char* name;
  bool both;  // reported at the end too, with "Active"
};

// Puts each alarm of the table behind the rows of an otherwise plain dive, once as its start and
// once as its end, and looks at the last sample of the result.
void checkAlarmTable(CompactKind kind, const std::vector<AlarmRow>& table) {
  for (std::size_t id = 0; id < table.size(); ++id) {
    const AlarmRow& row = table[id];
    // The top bit of the id byte marks the end of an alarm: id 5 is sent as 0x05 when it starts
    // and as 0x85 when it ends.
    for (std::uint8_t end : {0, 0x80}) {
      DiveData alarm;
      alarm.alarm(static_cast<std::uint8_t>(id | end), 3);
      CompactHeader h;
      h.kind = kind;
      const pt::ptree dive = decodeOne(h, &alarm);
      const pt::ptree& last = lastSample(dive);
      SCOPED_TRACE("alarm " + std::to_string(id) + (end ? " ended" : ""));
      if (end && !row.both) {
        // An alarm that is only reported at its start adds nothing when it ends, so the count
        // stays at the start sample plus four rows.
        EXPECT_EQ(dive.get_child("Samples").count("Sample"), 5u);
        continue;
      }
      // Four rows at 20 s each end at 80 s, and the alarm's own offset of 3 s is added to that.
      // The alarm therefore gets a sample of its own.
      EXPECT_EQ(last.get<int>("Time"), 83);  // the last row at 80, 3 s later
      EXPECT_EQ(last.get<std::string>(std::string(row.group) + ".Type"), row.name);
      const auto active = last.get_optional<std::string>(std::string(row.group) + ".Active");
      // "Active" is present only for alarms that also report their end; the others are single
      // events without a state.
      EXPECT_EQ(active.has_value(), row.both);
      if (active) {
        EXPECT_EQ(*active, end ? "false" : "true");
      }
    }
  }
}

// Ids 0 to 12, which mean the same in all three kinds. The tests below append the rows from 13 on,
// where the tables part.
const std::vector<AlarmRow> kCommonRows = {
    {"Events.Notify", "Safety Stop", true},
    {"Events.Warning", "Mandatory Safety Stop", true},
    {"Events.Notify", "Deep Stop", true},
    {"Events.Notify", "Deco", true},
    {"Events.Alarm", "Ascent Speed", true},
    {"Events.Alarm", "Ceiling Broken", true},
    {"Events.Alarm", "Mandatory Safety Stop Broken", true},
    {"Events.Notify", "Below Floor", true},
    {"Events.Notify", "Dive Time", false},
    {"Events.Warning", "Max.Depth", true},
    {"Events.Warning", "OLF80%", false},
    {"Events.Warning", "OLF100%", false},
    {"Events.Alarm", "PO2 High", true},
};

TEST(FirstGenAlarms, TheFirstGenerationTable) {
  std::vector<AlarmRow> rows = kCommonRows;
  // These are ids 13 to 18. Some names come twice, such as "Dive Time" for 8 and 15 and
  // "Max.Depth" for 9 and 16, so a name cannot be turned back into its id.
  rows.insert(rows.end(), {{"Events.Warning", "Air Time", true},
                           {"Events.Notify", "RGBM Dive", false},
                           {"Events.Notify", "Dive Time", false},
                           {"Events.Warning", "Max.Depth", true},
                           {"Events.Notify", "Depth", false},
                           {"Events.Notify", "Surface Time", false}});
  checkAlarmTable(CompactKind::FirstGen, rows);
  checkAlarmTable(CompactKind::Lumar, rows);
}

TEST(ConsoleAlarms, TheConsoleTable) {
  std::vector<AlarmRow> rows = kCommonRows;
  // Only ids 13 to 15 follow for the console, and 13 and 14 already differ from the first
  // generation's.
  rows.insert(rows.end(), {{"Events.Warning", "Tank Pressure", true},
                           {"Events.Warning", "Max.Depth", true},
                           {"Events.Notify", "Depth", false}});
  checkAlarmTable(CompactKind::Console, rows);
}

TEST(CompactAlarms, IdsBeyondTheTableAreLoggedAndTheDiveStillParses) {
  struct Case {
    // The first id behind each table: 13 common rows plus 6 make 19, and 13 plus 3 make 16. The
    // largest id tried, 127, is the most that fits beside the end bit.
    CompactKind kind;
    std::uint8_t first;
  } cases[] = {{CompactKind::FirstGen, 19}, {CompactKind::Lumar, 19}, {CompactKind::Console, 16}};
  for (const Case& c : cases) {
    for (int id : {static_cast<int>(c.first), 27, 100, 127}) {
      // Created anew for each id, so the count below starts from nothing.
      LogCapture log;
      DiveData alarm;
      alarm.alarm(static_cast<std::uint8_t>(id), 3).alarm(static_cast<std::uint8_t>(id | 0x80), 4);
      DiveRing::DiveData more;
      more.samples(5, 1, {0x10, 0x00});  // a row after the alarms: the dive goes on
      alarm.raw(more.bytes());
      CompactHeader h;
      h.kind = c.kind;
      const pt::ptree dive = decodeOne(h, &alarm);
      // Four rows, the start and the one extra row make six. The unknown alarms add no sample, and
      // their length is still passed over correctly, or the row behind them would be lost.
      EXPECT_EQ(dive.get_child("Samples").count("Sample"), 6u) << id;
      // Logged once for the start and once for the end. Both lines show the same number because
      // the end bit is removed before it is printed.
      EXPECT_EQ(log.count("Unknow alarm ID: " + std::to_string(id)), 2u) << id;
    }
  }
}

// --- Memory image -----------------------------------------------------------------

TEST(CompactImage, ConfigurationsAndSizes) {
  // The three kinds share one memory layout. The log area runs from 400 to 400 + 32366 = 32766,
  // two bytes short of the end of the 32 KiB, so the ring must wrap there and not at 32768.
  for (CompactKind kind : {CompactKind::FirstGen, CompactKind::Lumar, CompactKind::Console}) {
    auto device = offline(kind);
    const DiveAbs::Config& config = device->GetDeviceConfig();
    EXPECT_EQ(config.name, device->getDeviceFamily());
    EXPECT_EQ(config.memorySize, 32768u);
    EXPECT_EQ(config.logAreaStart, 400);
    EXPECT_EQ(config.logAreaSize, 32366);
    EXPECT_EQ(config.unused0, 35);
    EXPECT_EQ(config.unused1, 120);
    EXPECT_EQ(config.unused2, 333);
    EXPECT_EQ(device->getRamSize(), 32768u);
    EXPECT_EQ(device->getEepromSize(), 32768u);
    EXPECT_EQ(device->getFlashSize(), 0u);
    // No external flash is reported although images are handed in through setExtFlash; on these
    // models that call supplies the whole memory.
    EXPECT_EQ(device->getExtFlashSize(), 0u);
    EXPECT_EQ(device->getProtocol(), Tessarine::ProtocolType::CSP);
    EXPECT_EQ(device->getClassName(), device->getDeviceFamily());
    pt::ptree plans;
    EXPECT_EQ(device->loadPlans(plans), DR::NOT_IMPLEMENTED);
    EXPECT_EQ(device->savePlans(plans), DR::NOT_IMPLEMENTED);
    EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
  }
  // Over a host alone nothing was queried: the Lumar is valid all the same.
  EXPECT_TRUE(Lumar(std::make_shared<Tessarine::CspHost>(), false).isValid());
  EXPECT_FALSE(Tesmo(std::make_shared<Tessarine::CspHost>(), false).isValid());
  EXPECT_FALSE(Ravik3(std::make_shared<Tessarine::CspHost>(), false).isValid());
  // Kalder must answer with its own name in both places, even though it is of the same series as
  // Tesmo.
  Kalder kalder(record("Kalder"), std::make_shared<Tessarine::CspHost>());
  EXPECT_EQ(kalder.getClassName(), "Kalder");
  EXPECT_EQ(std::string(kalder.GetDeviceConfig().name), "Kalder");
}

// A dive that fills most of the ring and wraps round its end, decoded
// whole.
TEST(CompactImage, ADiveAcrossTheRingsEndIsDecoded) {
  CompactHeader h;
  DiveRing::RingImageBuilder ring(DiveRing::compactLayout());
  // 32766 is the end of the log area, so the dive begins 20 bytes before it and the rest continues
  // at 400. A reader that ran on past the end would pick up foreign bytes in the middle of the
  // header.
  ring.startAt(32766 - 20);
  ring.addDive(DiveRing::compactDive(h));
  CompactMemory memory;
  Bytes image = memory.image();
  const Bytes area = ring.logArea();
  // The ring builder yields only the log area. The rest of the image comes from CompactMemory, and
  // the area is laid over it at its start address.
  std::copy(area.begin(), area.end(), image.begin() + 400);
  auto device = offline(CompactKind::FirstGen);
  device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
  ASSERT_TRUE(device->loadEeprom());
  pt::ptree logs;
  device->ParseLogs(logs);
  ASSERT_EQ(logs.count("log"), 1u);
  EXPECT_EQ(logs.get_child("log.Samples").count("Sample"), 5u);
}

// --- Against the emulated device --------------------------------------------------

class CompactDeviceTest : public ::testing::Test {
 protected:
  // The log library is shared by the whole program. Loading it from a new, empty directory keeps
  // the dives of earlier tests out of the counts.
  void SetUp() override {
    data = dir.path() / "data";
    fs::create_directories(data);
    TestSupport::programWide<Holvine::LogLibrary>().load(data);
  }

  template <typename Model>
  std::shared_ptr<Model> attach(CompactKind kind, std::uint8_t code,
                                CompactMemory memory = CompactMemory()) {
    // Has to exist before the device, which talks through this link's host. Attaching again in the
    // same test replaces the link, so a device from an earlier call should no longer be used.
    link = std::make_unique<CspInProcess>(DiveTest::compactTestModel(kind, code, memory));
    auto device = std::make_shared<Model>(link->host().shared_from_this(), cache);
    device->setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
    // The device is queried while it is being constructed; without an answer here the later checks
    // would fail for unrelated reasons.
    EXPECT_TRUE(device->isQueried());
    return device;
  }

  // Counts the requests with this command id that the emulator has recorded since its list was
  // last cleared. Id 5 is the memory read.
  std::size_t requestsOf(std::uint8_t id) {
    std::size_t n = 0;
    for (const auto& frame : link->emulator().requests()) n += frame.id == id;
    return n;
  }

  TempDir dir;
  fs::path data;
  std::unique_ptr<CspInProcess> link;
  // Handed to every device that a test attaches, so a test that attaches several in turn has to
  // think of what the earlier one left in it.
  DeviceInfoCache cache;
};

// The settings and history themselves: DiveModels_test.cpp.
TEST_F(CompactDeviceTest, TesmoHasNoFreeDiveHistoryToClear) {
  auto device = attach<Tesmo>(CompactKind::FirstGen, 15);
  // Clearing the free-dive history is refused as unsupported, not reported as a failure, while
  // resetting the normal history works on the same device.
  EXPECT_EQ(device->clearFreeDiveHistory(), DR::NOT_SUPPORTED);
  EXPECT_EQ(device->resetHistory(), DR::OK);
}

// The free-dive history it reports: DiveModels_test.cpp.
TEST_F(CompactDeviceTest, LumarClearsItsFreeDiveHistory) {
  auto device = attach<Lumar>(CompactKind::Lumar, 18);
  // Drops the requests made while attaching, so that the single one counted below comes from the
  // clearing itself.
  link->emulator().clearRequests();
  EXPECT_EQ(device->clearFreeDiveHistory(), DR::OK);
  EXPECT_EQ(requestsOf(64), 1u);
}

// The check byte is an XOR over the record that starts at 0 for the first generation and at 6 for
// the console. Each kind is also given the other's start value, by adding 6 or taking 6 away, and
// must refuse it.
TEST_F(CompactDeviceTest, HistoryChecksStartAtZeroOrSix) {
  struct Case {
    CompactKind kind;
    std::uint8_t code;
    int delta;  // added to the check byte the builder computes
    bool accepted;
  } cases[] = {
      {CompactKind::FirstGen, 15, 0, true},  {CompactKind::FirstGen, 15, 6, false},
      {CompactKind::FirstGen, 15, 1, false}, {CompactKind::Console, 20, 0, true},
      {CompactKind::Console, 20, -6, false},
  };
  for (const Case& c : cases) {
    CompactMemory memory;
    memory.historyMaxDepth = memory.historyTotalMinutes = memory.historyDives = 0;
    memory.historyCheckDelta = c.delta;  // the bytes are 0: the check is the start value
    memory.historyByte7 = 0x5A;          // read, not used
    std::shared_ptr<CompactDiveDevice> device;
    if (c.kind == CompactKind::Console)
      device = attach<Ravik3>(c.kind, c.code, memory);
    else
      device = attach<Tesmo>(c.kind, c.code, memory);
    Varkel::DiveComputer::DiveHistory history;
    // A value that neither outcome can produce, which shows that the structure is overwritten.
    history.numberOfDives = 99;
    // A refused record is no error: the call succeeds and gives zeros. At this point an accepted
    // record of zeros looks just the same, so this step alone cannot tell the two apart.
    EXPECT_TRUE(device->getDiveHistory(history));
    EXPECT_EQ(history.numberOfDives, 0u);
    // A record that passes its check is read: put a real one behind it.
    link->emulator().update([&](CspDeviceModel& model) {
      // The number of dives is at 394 and the check at 396. Changing the number from 0 to 5 and
      // applying the same 5 to the check by XOR keeps a right check right and a wrong one wrong.
      model.eeprom[394] = 5;
      model.eeprom[396] = static_cast<std::uint8_t>(model.eeprom[396] ^ 5);
    });
    EXPECT_TRUE(device->getDiveHistory(history));
    // Now the two cases part: 5 dives if the start value was the right one, still 0 if not.
    EXPECT_EQ(history.numberOfDives, c.accepted ? 5u : 0u) << c.delta;
    pt::ptree tree;
    ASSERT_EQ(device->loadHistory(tree), DR::OK);
    EXPECT_EQ(tree.get<int>("zml.Histories.History.Logs"), c.accepted ? 5 : 0);
    EXPECT_EQ(tree.get<double>("zml.Histories.History.MaxDepth"), 0);
  }
}

TEST_F(CompactDeviceTest, UnansweredReadsAreFailuresNotZeros) {
  auto device = attach<Kalder>(CompactKind::FirstGen, 14);
  CspEmu::CspBehaviour silent;
  silent.unansweredIds = {5};
  link->emulator().setBehaviour(silent);
  // Each read waits out its retries: one history and one settings load.
  pt::ptree tree;
  // No answer is told apart from a bad check: a refused record gives OK with zeros, a read that is
  // not answered gives ERROR.
  EXPECT_EQ(device->loadHistory(tree), DR::ERROR);
  pt::ptree settings;
  EXPECT_EQ(device->loadSettings(settings), DR::ERROR);
}

// Settings without "zml.DeviceSettings" are the settings themselves; the
// personal text is cut to 39 characters before the history at 390 (the
// write of a "zml" tree: DiveModels_test.cpp).
TEST_F(CompactDeviceTest, SettingsWritesAWholeTreesPersonalTextCutShort) {
  auto device = attach<Ravik3>(CompactKind::Console, 20);
  pt::ptree top;
  // Longer than the field, which lies from 350 to 389. An uncut text of 45 would run over the
  // history that begins at 390.
  top.put("PersonalInfo", std::string(45, 'x'));
  EXPECT_EQ(device->saveSettings(top), DR::OK);
  const Bytes eeprom = link->emulator().state().eeprom;
  // Read as a C string, so the check also needs the null to be in place at 389, directly behind
  // the 39th character.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&eeprom[350])), std::string(39, 'x'));
  // 3456 is 13 * 256 + 128, and the low byte comes first, so 128 is expected here.
  EXPECT_EQ(eeprom[390], 3456 & 0xFF);  // the history after it untouched
}

// The console's empty free-dive entry is written as plain zeros (which
// entries its settings and history list: DiveModels_test.cpp).
TEST_F(CompactDeviceTest, ConsoleSettingsCarryAnEmptyFreeHistory) {
  auto device = attach<Ravik3>(CompactKind::Console, 20);
  pt::ptree settings;
  ASSERT_EQ(device->loadSettings(settings), DR::OK);
  const pt::ptree& histories = settings.get_child("zml.DeviceHistory.Histories");
  ASSERT_EQ(histories.count("History"), 2u);
  // The second entry is the free-dive one. Its values are compared as text below, because a depth
  // written as "0.0" would pass a numeric comparison.
  const pt::ptree& free = std::next(histories.begin())->second;
  for (const char* key : {"TotalTime", "Logs", "LongestDive.Time", "LongestDive.Depth",
                          "DeepestDive.Time", "DeepestDive.Depth"})
    EXPECT_EQ(free.get<std::string>(key), "0") << key;
}

// One class serves several model codes, and the code decides the name. Only the first three rows
// replace the friendly name as well; the other two must leave it alone.
TEST_F(CompactDeviceTest, ConsoleModelCodesNameTheDevice) {
  struct Case {
    std::uint8_t code;
    const char* name;
    const char* friendly;  // null: the catalogue's, untouched
  } cases[] = {{16, "Brisca2", "Varkel Brisca 2"},
               {17, "Ravik2", "Varkel Ravik 2"},
               {19, "Brisca Lite", "Varkel Brisca Lite"},
               {20, "Ravik3", nullptr},
               {18, "Lumar", nullptr}};
  for (const Case& c : cases) {
    auto device = attach<Ravik3>(CompactKind::Console, c.code);
    // Set before start(), because it is start() that may overwrite it. In the rows with a null the
    // text given here has to survive.
    device->setFriendlyName("From the catalogue");
    device->start();
    EXPECT_EQ(device->getName(), c.name) << int(c.code);
    EXPECT_EQ(device->getFriendlyName(), c.friendly ? c.friendly : "From the catalogue");
    // Starting from -1 shows that the 0 expected for the major number was really written by the
    // call.
    int major = -1, minor = -1, patch = -1;
    ASSERT_TRUE(device->getHardwareVersion(&major, &minor, &patch));
    EXPECT_EQ(major, 0) << int(c.code);
    pt::ptree settings;
    ASSERT_EQ(device->loadSettings(settings), DR::OK);
    EXPECT_EQ(settings.get<std::string>("zml.DeviceSettings.Device.Name"), c.name);
    // Emptied so that nothing kept for this device is used for the next model code.
    cache = DeviceInfoCache();
  }
}

TEST_F(CompactDeviceTest, DownloadStoresEachDiveOnceReadsAgainAndWritesNoDump) {
  CompactMemory memory;
  for (int i = 0; i < 3; ++i) {
    CompactHeader h;
    h.kind = CompactKind::Lumar;
    // Gives each dive a start time of its own, at minutes 10, 11 and 12. The time is part of the
    // stored file's name, as in the check for the second dive below.
    h.minute = static_cast<std::uint8_t>(10 + i);
    memory.dives.push_back(DiveRing::compactDive(h));
  }
  auto device = attach<Lumar>(CompactKind::Lumar, 18, memory);
  Holvine::LogLibrary& library = TestSupport::programWide<Holvine::LogLibrary>();
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_EQ(library.getDeviceLogs("12340567").count("Log"), 3u);
  EXPECT_TRUE(fs::exists(data / "log-12340567-2012-07-14T09_11_40.xml"));
  EXPECT_FALSE(fs::exists(data / "dumpee.bin"));
  for (const auto& entry : fs::directory_iterator(data))
    EXPECT_NE(entry.path().extension(), ".bin") << entry.path();

  // The device gets a fourth dive: the next download reads it afresh.
  CompactHeader fourth;
  fourth.kind = CompactKind::Lumar;
  fourth.minute = 50;
  // attach() took a copy and set the kind only there, so this one still needs it before image() is
  // called on it directly.
  memory.kind = CompactKind::Lumar;
  memory.dives.push_back(DiveRing::compactDive(fourth));
  const Bytes grown = memory.image();
  link->emulator().update([&](CspDeviceModel& model) { model.eeprom = grown; });
  // Remembered because the growth of this number is the proof that the second download went back
  // to the device instead of decoding the image it already had.
  const std::size_t reads = requestsOf(5);
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);
  EXPECT_GT(requestsOf(5), reads);
  EXPECT_EQ(library.getDeviceLogs("12340567").count("Log"), 4u);
  // Dives that are already stored are recognised: a repeated download succeeds and the count stays
  // at four.
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);  // nothing new
  EXPECT_EQ(library.getDeviceLogs("12340567").count("Log"), 4u);

  CspEmu::CspBehaviour silent;
  silent.unansweredIds = {5};
  link->emulator().setBehaviour(silent);
  LogCapture log;
  // The exception from the failed read does not leave loadDiveLogs: it is logged and turned into
  // ERROR, and the dives stored before are kept.
  EXPECT_EQ(device->loadDiveLogs(), DR::ERROR);
  EXPECT_TRUE(
      log.contains("loadExerciseLogs: failed with exception: failed to read device memory"));
  EXPECT_EQ(library.getDeviceLogs("12340567").count("Log"), 4u);
}

TEST_F(CompactDeviceTest, HandedInImageIsDecodedWithoutAnyDeviceRead) {
  auto device = attach<Tesmo>(CompactKind::FirstGen, 15);
  CompactMemory memory;
  memory.dives = {DiveRing::compactDive(CompactHeader())};
  const Bytes image = memory.image();
  ASSERT_EQ(device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size())), DR::OK);
  // Cleared after the image is handed over, so the zero below covers exactly the loading. The one
  // dive stored must therefore come from the image and not from the emulated memory.
  link->emulator().clearRequests();
  ASSERT_EQ(device->loadDevice(), DR::OK);
  EXPECT_EQ(requestsOf(5), 0u);
  EXPECT_EQ(TestSupport::programWide<Holvine::LogLibrary>().getDeviceLogs("12340567").count("Log"), 1u);
}

TEST(EmulatedCompactModels, EachServesItsImageThroughTheCommands) {
  struct Case {
    const char* played;
    const char* name;
  } cases[] = {{"lumar", "Lumar"}, {"tesmo", "Tesmo"},     {"kalder", "Kalder"},
               {"ravik3", "Ravik3"}, {"ravik2", "Ravik2"}, {"brisca2", "Brisca2"},
               {"brisca-lite", "Brisca Lite"}};
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    // Loaded from a new directory on every pass. The dives are looked up under the same serial for
    // each model, so a library carried over would spoil the count of four.
    TestSupport::programWide<Holvine::LogLibrary>().load(data);
    const CspEmu::PlayedModel* played = CspEmu::findPlayedModel(c.played);
    ASSERT_NE(played, nullptr) << c.played;
    // Asks the played model for four dives, the number expected in the library at the end.
    CspInProcess link(played->make(4));
    DeviceInfoCache cache;
    std::shared_ptr<EndDevice> device;
    // Chosen by model code, with everything but 18, 15 and 14 going to Ravik3. That class
    // therefore has to report "Ravik2", "Brisca2" and "Brisca Lite" as names while its family
    // stays "Ravik3".
    const std::string family = played->modelCode == 18   ? "Lumar"
                               : played->modelCode == 15 ? "Tesmo"
                               : played->modelCode == 14 ? "Kalder"
                                                         : "Ravik3";
    if (family == "Lumar") device = Lumar::create(link.host().shared_from_this(), cache);
    if (family == "Tesmo") device = Tesmo::create(link.host().shared_from_this(), cache);
    if (family == "Kalder") device = Kalder::create(link.host().shared_from_this(), cache);
    if (family == "Ravik3") device = Ravik3::create(link.host().shared_from_this(), cache);
    device->setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
    // Comes before the name is checked, since the name that belongs to the model code is expected
    // only after start().
    device->start();
    EXPECT_EQ(device->getName(), c.name);
    EXPECT_EQ(device->getDeviceFamily(), family);
    pt::ptree settings;
    ASSERT_EQ(device->loadSettings(settings), DR::OK) << c.played;
    EXPECT_EQ(settings.get<std::string>("zml.DeviceSettings.PersonalInfo"), "Demo Diver");
    ASSERT_EQ(device->loadDiveLogs(), DR::OK);
    const pt::ptree logs = TestSupport::programWide<Holvine::LogLibrary>().getDeviceLogs("12340567");
    EXPECT_EQ(logs.count("Log"), 4u) << c.played;
  }
}

}  // namespace
