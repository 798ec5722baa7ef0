// The ACW profile decoder over profiles built from the device's profile
// format (AcwEmu::StoredDive), each decoded from a buffer of its exact size:
// depths in signed feet, events at their times, gas switches, the start
// and end block fields, dive modes by model code, dates, and the profiles
// that are dropped (shape checks to the error log, impossible dates to the
// main log).
#include "dive/acw/AcwProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AcwProfileBuilder.h"
#include "dive/acw/ErrorLog.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using AcwDive::ptree;
using AcwDive::SysData;
using AcwEmu::StoredDive;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;
using Profile = Varkel::DiveProfile::AcwProfile;

// Sets just the two block lengths; the other SysData fields keep whatever the type gives them, and
// no test that decodes a dive sets them.
SysData lengths(std::uint8_t start, std::uint8_t end) {
  SysData sys;
  sys.m_startProfileLen = start;
  sys.m_endProfileLen = end;
  return sys;
}

// Everything one decode leaves behind. When kept is false the log tree may have no header, so
// tests assert kept before they call header(), which throws if the child is missing.
struct Decoded {
  bool kept = false;
  std::unique_ptr<Profile> profile = std::make_unique<Profile>();
  ptree log;

  // The pointers lead into log, so they hold only while this Decoded is alive and its tree
  // unchanged; keep the Decoded in a variable first. A tree without "Samples" gives an empty
  // vector, and children under other keys are passed over, so the indexes count samples alone.
  std::vector<const ptree*> samples() const {
    std::vector<const ptree*> result;
    if (const auto list = log.get_child_optional("Samples"))
      for (const auto& [key, sample] : *list)
        if (key == "Sample") result.push_back(&sample);
    return result;
  }
  const ptree& header() const { return log.get_child("header"); }
};

// Runs fillProfile on raw bytes with block lengths chosen by the caller, so a test can pass
// lengths that don't fit the data. The buffer is freed on return, so whatever the tests read
// afterwards must be held by the tree and the profile themselves. An empty vector still gives a
// non-null pointer, with length 0.
Decoded decode(const std::vector<std::uint8_t>& bytes, std::uint8_t modelCode = 12,
               SysData sys = lengths(14, 5)) {
  Decoded result;
  // An exact-size copy, so a read past the end is caught.
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  // The device tree is handed in by the caller; the serial put here should come back as
  // Device.serial in the log.
  ptree device;
  device.put("serial", "1020304");
  result.kept = AcwDive::fillProfile(modelCode, sys, data.get(),
                                     static_cast<std::uint32_t>(bytes.size()), device,
                                     *result.profile, result.log);
  return result;
}

// Takes the block lengths from the dive itself, so the decoder looks for the end mark where the
// builder put it. Both lengths are narrowed to one byte and must stay below 256.
Decoded decode(const StoredDive& dive, std::uint8_t modelCode = 12) {
  return decode(dive.decoded(), modelCode,
                lengths(static_cast<std::uint8_t>(dive.startLength),
                        static_cast<std::uint8_t>(dive.endLength)));
}

class AcwProfileTest : public ::testing::Test {
 protected:
  // Each test gets an error log of its own, so it can check the file's text, or that the file
  // doesn't exist, without traces of earlier tests.
  void SetUp() override { Varkel::ErrorLogTesting::restart(errorLog().string()); }
  // Runs before the fixture's members are destroyed, so dir still exists when the log is moved
  // away from ErrorLog.txt.
  void TearDown() override { Varkel::ErrorLogTesting::restart((dir.path() / "after").string()); }
  fs::path errorLog() const { return dir.path() / "ErrorLog.txt"; }
  std::string errors() const { return readFile(errorLog()); }

  TempDir dir;
};

TEST_F(AcwProfileTest, DepthBytesAreSignedFeet) {
  StoredDive dive;
  // Each byte is a change from the last depth, not a depth: 0 - 1 = -1 ft, -1 + 123 = 122 ft, 122
  // - 60 = 62 ft.
  dive.depth(-1).depth(0x7B).depth(-60);
  const Decoded d = decode(dive);
  ASSERT_TRUE(d.kept);
  const auto samples = d.samples();
  // Three depth bytes make four samples, because the walk starts with one at time 0 and depth 0
  // that no byte stands for.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0]->get<int>("Time"), 0);
  EXPECT_EQ(samples[0]->get<int>("Depth"), 0);
  EXPECT_EQ(samples[1]->get<int>("Time"), 20);
  EXPECT_FLOAT_EQ(samples[1]->get<float>("Depth"), -0.3048f);
  EXPECT_EQ(samples[2]->get<int>("Time"), 40);
  EXPECT_FLOAT_EQ(samples[2]->get<float>("Depth"), 122 * 0.3048f);
  EXPECT_FLOAT_EQ(samples[3]->get<float>("Depth"), 62 * 0.3048f);

  const auto& h = d.profile->header;
  EXPECT_EQ(h.duration, 4u * 20u);
  EXPECT_EQ(h.maxDepth, 3719u) << "122 ft = 3718.56 cm, half up";
  // Of the depths 0, -1, 122 and 62 ft just the last two count, so 2 * 20 s = 40 s. The tree's
  // Duration below is this dive time, not the 80 s of h.duration.
  EXPECT_EQ(h.diveTime, 40u) << "only the samples at 1 ft or more";
  ASSERT_EQ(d.profile->depth.size(), 4u);
  EXPECT_TRUE(d.profile->depth.isActive());
  EXPECT_DOUBLE_EQ(d.profile->depth.at(1), -0.3048);
  EXPECT_DOUBLE_EQ(d.profile->depth.at(2), 122 * 0.3048);
  EXPECT_EQ(d.profile->second.size(), 0u);
  EXPECT_EQ(d.header().get<int>("Duration"), 40);
  // Comes from the rounded centimetres, 3719 / 100, and not from the exact 37.1856 m.
  EXPECT_DOUBLE_EQ(d.header().get<double>("Depth.Max"), 37.19);
}

TEST_F(AcwProfileTest, EventsAtTheirTimes) {
  StoredDive dive;
  dive.depth(10);
  // Nine event bytes between two depth bytes. An event takes no time of its own, so all of them
  // fall on the time of the next depth sample.
  for (const std::uint8_t byte :
       {StoredDive::kAscentSpeed, StoredDive::kBookmark, StoredDive::kBelowSurface, StoredDive::kDeco,
        StoredDive::kCeilingBroken, StoredDive::kSafetyStopBroken, StoredDive::kNothing, StoredDive::kNothing2,
        StoredDive::kBookmark})
    dive.event(byte);
  dive.depth(5);
  const Decoded d = decode(dive);
  ASSERT_TRUE(d.kept);
  const auto samples = d.samples();
  // The start sample, the first depth, seven events and the last depth. The two "nothing" bytes
  // leave no sample, which is why nine events give seven.
  ASSERT_EQ(samples.size(), 1u + 1u + 7u + 1u);

  const struct {
    const char* path;
    const char* type;
    const char* active;
  } expected[] = {
      {"Alarm", "Ascent Speed", "true"},
      {"Bookmark", nullptr, nullptr},
      {"State", "Below Surface", "false"},
      {"Notify", "Deco", "true"},
      {"Alarm", "Ceiling Broken", "true"},
      {"Alarm", "Mandatory Safety Stop Broken", "true"},
      {"Bookmark", nullptr, nullptr},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Indexes 0 and 1 are the start sample and the first depth, so the events begin at 2.
    const ptree& sample = *samples[2 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(sample.get<int>("Time"), 40) << "after one depth sample: two intervals";
    EXPECT_FALSE(sample.get_child_optional("Depth"));
    const ptree& event = sample.get_child(std::string("Events.") + expected[i].path);
    if (expected[i].type) {
      EXPECT_EQ(event.get<std::string>("Type"), expected[i].type);
      EXPECT_EQ(event.get<std::string>("Active"), expected[i].active);
    } else {
      EXPECT_TRUE(event.empty());
    }
  }
  // The second depth shares the events' time, and its 5 ft add to the 10 ft from before them:
  // events in between don't disturb the running depth.
  EXPECT_EQ(samples[9]->get<int>("Time"), 40);
  EXPECT_FLOAT_EQ(samples[9]->get<float>("Depth"), 15 * 0.3048f);

  // The binary profile keeps one alarm list for what the tree splits into Alarm, State and Notify.
  // Bookmarks are left out of it, so the codes run from 17 to 21 without a gap.
  ASSERT_EQ(d.profile->alarms.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.profile->alarms.at(i)->code, 17 + i);
    EXPECT_EQ(d.profile->alarms.at(i)->time, 40u);
  }
  ASSERT_EQ(d.profile->bookmarks.size(), 2u);
  // A bookmark's value is its running number within the dive, counted from 1.
  EXPECT_EQ(d.profile->bookmarks.at(0)->value, 1u);
  EXPECT_EQ(d.profile->bookmarks.at(1)->value, 2u);
}

// An event ahead of any depth byte falls one interval after the start: 20 s, or 0 s when the
// interval is 0. In the second case the tree has just the start sample and the depth, while the
// alarm record is still there with time 0.
TEST_F(AcwProfileTest, EventAsFirstByteIsInTheTreeOnlyWithAnInterval) {
  for (const std::uint8_t interval : {20, 0}) {
    SCOPED_TRACE(int(interval));
    StoredDive dive;
    dive.interval = interval;
    dive.event(StoredDive::kDeco).depth(3);
    const Decoded d = decode(dive);
    ASSERT_TRUE(d.kept);
    ASSERT_EQ(d.profile->alarms.size(), 1u) << "the record is kept either way";
    EXPECT_EQ(d.profile->alarms.at(0)->time, interval);
    const auto samples = d.samples();
    ASSERT_EQ(samples.size(), interval ? 3u : 2u);
    if (interval) {
      EXPECT_EQ(samples[1]->get<int>("Time"), 20);
      EXPECT_EQ(samples[1]->get<std::string>("Events.Notify.Type"), "Deco");
    }
  }
}

TEST_F(AcwProfileTest, GasSwitchesAreNumberedTwoThenThreeAndAThirdIsIgnored) {
  // Has to exist before decode runs, since the message is logged during the walk.
  LogCapture log;
  StoredDive dive;
  dive.oxygen = 32;
  // The depths run 30, 20, 10 and 0 ft, with a switch after each of the first three. Each switch
  // is followed by an oxygen byte that the walk must consume even when it ignores the switch;
  // taken as a depth change, the 5 would leave the dive at 5 ft instead of 0.
  dive.depth(30).gasSwitch(50).depth(-10).gasSwitch(80).depth(-10).gasSwitch(5).depth(-10);
  const Decoded d = decode(dive);
  ASSERT_TRUE(d.kept);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Broken log, more than 3 mixtures"));
  const auto samples = d.samples();
  std::vector<int> numbers;
  for (const ptree* sample : samples)
    if (const auto number = sample->get_optional<int>("Events.GasSwitch.GasNumber"))
      numbers.push_back(*number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3})) << "1 is the start gas of a nitrox dive";
  EXPECT_FLOAT_EQ(samples.back()->get<float>("Depth"), 0.0f)
      << "the third switch's oxygen byte (5) is no depth change";
  // This list holds the switches made during the dive, so the start gas isn't in it, while the
  // header's mixtures below have all three with the start gas at index 0.
  ASSERT_EQ(d.profile->gases.size(), 2u);
  EXPECT_EQ(d.profile->gases.at(0)->value, 50u);
  EXPECT_EQ(d.profile->gases.at(0)->time, 40u);

  const auto& mix = d.profile->header.gases.mixtures;
  EXPECT_EQ(mix[0].oxygen, 32u);
  EXPECT_EQ(mix[1].oxygen, 50u);
  EXPECT_EQ(mix[2].oxygen, 80u);
  EXPECT_EQ(mix[1].state, 1u);

  std::vector<double> oxygen;
  // The tree lists the gases in mixture order and gives oxygen as a fraction, so 32 percent
  // becomes 0.32.
  for (const auto& [key, gas] : d.header().get_child("Diving.Gases")) {
    EXPECT_EQ(key, "Gas");
    EXPECT_EQ(gas.get<std::string>("State"), "Primary");
    oxygen.push_back(gas.get<double>("Oxygen"));
  }
  ASSERT_EQ(oxygen.size(), 3u);
  EXPECT_DOUBLE_EQ(oxygen[0], 0.32);
  EXPECT_DOUBLE_EQ(oxygen[1], 0.5);
  EXPECT_DOUBLE_EQ(oxygen[2], 0.8);
}

TEST_F(AcwProfileTest, StartAndEndBlockFields) {
  StoredDive dive;
  dive.surfaceHours = 3;
  dive.surfaceMinutes = 15;
  dive.numberInSeries = 4;
  // Temperatures are two's complement degrees Celsius: 0xFE is -2 and 0xF6 is -10. The tree has
  // them in kelvin, so -2 + 273.15 = 271.15.
  dive.tempStart = 0xFE;
  dive.tempMaxDepth = 0xF6;
  dive.tempEnd = 25;
  // Pressures are stored in steps of 2 bar: 100 is 200 bar in the header and 20000000 Pa in the
  // tree. The used pressure is 200 - 60 = 140 bar.
  dive.startPressure = 100;
  dive.endPressure = 30;
  // Unlike the temperatures this byte is a sign bit and a magnitude: 0x85 is -5, where two's
  // complement would give -123. Doubled it is -10 in the header, and 65526 in the tree.
  dive.maxOlf = 0x85;
  dive.depth(10);
  const Decoded d = decode(dive);
  ASSERT_TRUE(d.kept);
  const ptree& h = d.header();
  EXPECT_DOUBLE_EQ(h.get<double>("Diving.TempAtStart"), 271.15);
  EXPECT_DOUBLE_EQ(h.get<double>("Diving.TempAtMaxDepth"), 263.15);
  EXPECT_DOUBLE_EQ(h.get<double>("Diving.TempAtEnd"), 298.15);
  EXPECT_EQ(h.get<int>("Diving.SurfaceTime"), (3 * 60 + 15) * 60);
  EXPECT_EQ(h.get<int>("Diving.NumberInSeries"), 4);
  EXPECT_EQ(h.get<int>("Diving.MaxOLF"), 65536 - 10) << "-5 doubled, as 16-bit two's complement";
  EXPECT_EQ(h.get<int>("SampleInterval"), 20);
  EXPECT_EQ(h.get<std::string>("DateTime"), "2024-05-06T10:20:00");
  EXPECT_FALSE(h.get_child_optional("time"));
  EXPECT_EQ(h.get<std::string>("Diving.DiveMode"), "Air");
  EXPECT_EQ(h.get<std::string>("Diving.Algorithm"), "Varkel RGBM");
  const ptree& gas = h.get_child("Diving.Gases.Gas");
  EXPECT_EQ(gas.get<std::string>("State"), "Air");
  // Compared as text, because the three decimals are part of the expected output; read as a
  // number, 0.21 would pass as well.
  EXPECT_EQ(gas.get<std::string>("Oxygen"), "0.210");
  EXPECT_EQ(gas.get<long>("StartPressure"), 20000000);
  EXPECT_EQ(gas.get<long>("EndPressure"), 6000000);
  EXPECT_EQ(gas.get<long>("UsedPressure"), 14000000);
  EXPECT_TRUE(h.get_child("Diving.StartTissue").empty());
  EXPECT_EQ(d.log.get<std::string>("Device.serial"), "1020304");

  // A ptree keeps its children in insertion order, so these lists pin the order of the elements as
  // well as their presence. A field added to the header or moved within it must be changed here
  // too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : h) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"DateTime", "Duration", "SampleInterval", "Depth",
                                            "Diving"}));
  keys.clear();
  for (const auto& [key, value] : h.get_child("Diving")) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "O2PercentageAtStart", "TempAtStart", "TempAtMaxDepth", "TempAtEnd",
                      "MaxOLF", "DiveMode", "Conservatism", "Altitude", "SurfaceTime",
                      "NumberInSeries", "Algorithm", "Gases", "StartTissue"}));

  const auto& header = d.profile->header;
  EXPECT_EQ(header.startPressure, 200u);
  EXPECT_EQ(header.endPressure, 60u);
  EXPECT_EQ(header.tempStart, -2);
  EXPECT_EQ(header.maxOlf, -10);
  EXPECT_EQ(header.surfaceTime, 3u * 3600u + 15u * 60u);
}

TEST_F(AcwProfileTest, EndPressureAboveStartLeavesOutTheUsedPressure) {
  // Oxygen 0 gives an air gas and 36 a nitrox gas, and the rule must hold for both. With 40 bar at
  // the start and 42 at the end the difference would be -2 bar, so the element is left out while
  // both pressures stay.
  for (const std::uint8_t oxygen : {0, 36}) {
    StoredDive dive;
    dive.oxygen = oxygen;
    dive.startPressure = 20;
    dive.endPressure = 21;
    dive.depth(10);
    const Decoded d = decode(dive);
    ASSERT_TRUE(d.kept);
    const ptree& gas = d.header().get_child("Diving.Gases.Gas");
    EXPECT_FALSE(gas.get_child_optional("UsedPressure")) << int(oxygen);
    EXPECT_EQ(gas.get<long>("StartPressure"), 4000000);
    EXPECT_EQ(gas.get<long>("EndPressure"), 4200000);
  }
}

TEST_F(AcwProfileTest, YearsBelowNinetyAreThisCentury) {
  const struct {
    std::uint8_t year;
    const char* text;
  } cases[] = {{89, "2089-05-06T10:20:00"}, {90, "1990-05-06T10:20:00"},
               {0, "2000-05-06T10:20:00"},  {99, "1999-05-06T10:20:00"},
               {255, "1980-01-01T10:20:00"}};
  for (const auto& c : cases) {
    StoredDive dive;
    dive.year = c.year;
    const Decoded d = decode(dive);
    ASSERT_TRUE(d.kept);
    EXPECT_EQ(d.header().get<std::string>("DateTime"), c.text) << int(c.year);
  }
}

TEST_F(AcwProfileTest, DayBeyondTheMonthsEndRunsOnIntoTheNextMonth) {
  const struct {
    std::uint8_t year, month, day;
    // A day up to 31 is accepted in any month and the excess is carried over: April 31 becomes May
    // 1, and February 29 becomes March 1 in 2023 but stays in the leap year 2024. Day 32 is
    // refused instead, as the test of impossible dates shows.
    const char* text;
  } cases[] = {{24, 4, 31, "2024-05-01T10:20:00"},
               {23, 2, 29, "2023-03-01T10:20:00"},
               {24, 2, 29, "2024-02-29T10:20:00"},
               {24, 12, 31, "2024-12-31T10:20:00"}};
  for (const auto& c : cases) {
    StoredDive dive;
    dive.year = c.year;
    dive.month = c.month;
    dive.day = c.day;
    const Decoded d = decode(dive);
    ASSERT_TRUE(d.kept);
    EXPECT_EQ(d.header().get<std::string>("DateTime"), c.text);
  }
}

TEST_F(AcwProfileTest, ConservatismAndAltitudeFromTheFlags) {
  const struct {
    std::uint8_t flags;
    // The low four bits hold conservatism * 3 + altitude: 5 is 1 and 2, 8 is 2 and 2. A 9 would
    // mean conservatism 3, which is out of range, and both fall back to 0. The bits of 0x30 don't
    // count, so 0x35 reads like 5.
    int conservatism, altitude;
  } cases[] = {{5, 1, 2}, {0, 0, 0}, {9, 0, 0}, {8, 2, 2}, {1, 0, 1}, {0x35, 1, 2}};
  for (const auto& c : cases) {
    StoredDive dive;
    dive.flags = c.flags;
    const Decoded d = decode(dive);
    ASSERT_TRUE(d.kept);
    EXPECT_EQ(d.header().get<int>("Diving.Conservatism"), c.conservatism) << int(c.flags);
    EXPECT_EQ(d.header().get<int>("Diving.Altitude"), c.altitude) << int(c.flags);
  }
}

TEST_F(AcwProfileTest, DiveModeByModelCode) {
  const struct {
    std::uint8_t model, oxygen, flags;
    const char* mode;
    // Model 5 ignores oxygen: flag 0x40 makes it Free, otherwise Gauge. For the other models here
    // a non-zero oxygen means EAN whatever the flag says. With oxygen 0 and no flag they are Air;
    // with the flag model 12 is Gauge and model 3 is Free.
    const char* gasState;  // null: no gas
  } cases[] = {
      {5, 0, 0x00, "Gauge", "Off"},   {5, 32, 0x40, "Free", nullptr},
      {5, 32, 0x00, "Gauge", "Off"},  {12, 32, 0x00, "EAN", "Primary"},
      {12, 0, 0x40, "Gauge", "Off"},  {12, 0, 0x00, "Air", "Air"},
      {3, 0, 0x40, "Free", nullptr},  {4, 21, 0x40, "EAN", "Primary"},
      {3, 0, 0x00, "Air", "Air"},     {22, 40, 0x40, "EAN", "Primary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.oxygen) + "/" +
                 std::to_string(c.flags));
    StoredDive dive;
    dive.oxygen = c.oxygen;
    dive.flags = c.flags;
    dive.depth(10);
    const Decoded d = decode(dive, c.model);
    ASSERT_TRUE(d.kept);
    const ptree& h = d.header();
    EXPECT_EQ(h.get<std::string>("Diving.DiveMode"), c.mode);
    // The algorithm is named just for the modes that have one, so Gauge and Free must lack the
    // element altogether.
    const bool rgbm = std::string(c.mode) == "Air" || std::string(c.mode) == "EAN";
    EXPECT_EQ(h.get_optional<std::string>("Diving.Algorithm").has_value(), rgbm);
    if (c.gasState) {
      EXPECT_EQ(h.get<std::string>("Diving.Gases.Gas.State"), c.gasState);
    } else {
      EXPECT_FALSE(h.get_child_optional("Diving.Gases"));
    }
    if (std::string(c.mode) == "EAN") {
      EXPECT_DOUBLE_EQ(h.get<double>("Diving.Gases.Gas.Oxygen"), c.oxygen / 100.0);
      // A nitrox dive announces its start gas as a switch to gas 1 on the sample at time 0.
      EXPECT_EQ(d.samples()[0]->get<int>("Events.GasSwitch.GasNumber"), 1);
    }
  }
}

TEST_F(AcwProfileTest, FurtherOxygenValueOfModelsTenAndEleven) {
  const struct {
    std::uint8_t model, flags;
    // Model 10 uses the stored 45 when flag 0x10 is set and 100 when it isn't, and model 11
    // without the flag gives 100 too. Model 12 takes the stored byte without looking at the flag.
    std::uint32_t value;
  } cases[] = {{10, 0x10, 45}, {10, 0x00, 100}, {11, 0x00, 100}, {12, 0x00, 45}};
  for (const auto& c : cases) {
    StoredDive dive;
    dive.flags = c.flags;
    dive.furtherOxygen = 45;
    const Decoded d = decode(dive, c.model);
    ASSERT_TRUE(d.kept);
    EXPECT_EQ(d.profile->header.furtherOxygen, c.value) << int(c.model);
  }
}

TEST_F(AcwProfileTest, ImpossibleDatesAndSeriesNumbersAreTrash) {
  // Starts from a dive that decodes and changes one field, so each case can be refused for that
  // field alone.
  const auto with = [](auto change) {
    StoredDive dive;
    change(dive);
    return dive;
  };
  const StoredDive cases[] = {
      with([](StoredDive& d) { d.month = 0; }),          with([](StoredDive& d) { d.month = 13; }),
      with([](StoredDive& d) { d.day = 0; }),            with([](StoredDive& d) { d.day = 32; }),
      with([](StoredDive& d) { d.hour = 24; }),          with([](StoredDive& d) { d.minute = 60; }),
      with([](StoredDive& d) { d.numberInSeries = 0; }), with([](StoredDive& d) { d.numberInSeries = 122; }),
  };
  for (const StoredDive& dive : cases) {
    // A fresh capture for each case, so the message of an earlier one can't satisfy the check.
    LogCapture log;
    EXPECT_FALSE(decode(dive).kept);
    EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Trash skipped from the last profile"));
  }
  EXPECT_FALSE(fs::exists(errorLog())) << "trash goes to the main log only";
  // The highest series number still accepted; with 0 and 122 refused above, the range is 1 to 121.
  EXPECT_TRUE(decode(with([](StoredDive& d) { d.numberInSeries = 121; })).kept);
}

TEST_F(AcwProfileTest, BadShapesGoToTheErrorLogAndAreDropped) {
  StoredDive good;
  good.depth(10).depth(5);
  std::vector<std::uint8_t> noMark = good.decoded();
  // Five bytes from the end is where the end block, and so the mark, begins with lengths(14, 5).
  noMark[noMark.size() - 5] = 0x7B;
  // The log line spells out the condition, names included, so renaming a variable or rewording the
  // check in the decoder means changing this text too. For the empty profile 0 >= 19 is already
  // false, and the index, which would lie before the buffer, is never evaluated.
  const std::string shapeCheck =
      "VERIFY(profileLen >= sysData.m_startProfileLen + sysData.m_endProfileLen && "
      "profileData[profileLen - sysData.m_endProfileLen] == DIVE_END_MARK) failed";
  // The lengths have to be checked before the shape: with an end length of 0 the shape check would
  // index profileData[profileLen], one past the end.
  const std::string lengthCheck =
      "VERIFY(sysData.m_startProfileLen >= 14 && sysData.m_endProfileLen >= 5) failed";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SysData sys;
    std::string line;
  } cases[] = {
      {"no end mark", noMark, lengths(14, 5), shapeCheck},
      {"shorter than its blocks", std::vector<std::uint8_t>(18, 0x80), lengths(14, 5), shapeCheck},
      {"empty", {}, lengths(14, 5), shapeCheck},
      {"start block too short for its fields", good.decoded(), lengths(13, 5), lengthCheck},
      {"end block too short for its fields", good.decoded(), lengths(14, 4), lengthCheck},
      {"no blocks at all", good.decoded(), lengths(0, 0), lengthCheck},
      {"longer than the device's buffer", std::vector<std::uint8_t>(8193, 0x80), lengths(14, 5),
       shapeCheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one growing log and several expect the same line, so the search starts where
    // the log ended before this decode.
    const std::size_t before = errors().size();
    const Decoded d = decode(c.bytes, 12, c.sys);
    EXPECT_FALSE(d.kept);
    EXPECT_NE(errors().find(c.line, before), std::string::npos) << errors();
    EXPECT_FALSE(d.log.get_child_optional("header"));
  }
}

TEST_F(AcwProfileTest, WalkStopsAtTheEndMark) {
  // A gas switch just before the end block: its oxygen byte would be the
  // end mark.
  StoredDive trailing;
  // Appends the switch byte without its oxygen byte, so the next byte is the end mark. The walk
  // must not take that as oxygen, and the switch leaves neither a gas record nor a sample.
  trailing.depth(10).event(StoredDive::kGasSwitch);
  Decoded d = decode(trailing);
  ASSERT_TRUE(d.kept);
  EXPECT_EQ(d.profile->gases.size(), 0u);
  EXPECT_EQ(d.samples().size(), 2u);

  // An end mark among the samples ends the walk there.
  StoredDive early;
  early.depth(10).event(StoredDive::kEndMark).depth(20).gasSwitch(50);
  d = decode(early);
  ASSERT_TRUE(d.kept);
  EXPECT_EQ(d.samples().size(), 2u);
  // 10 ft is 304.8 cm, rounded to 305. Had the walk gone on past the mark, the next depth would
  // have been 30 ft, about 914 cm.
  EXPECT_EQ(d.profile->header.maxDepth, 305u);

  // A longer end block: the mark is where the lengths put it, and its
  // further bytes are never walked.
  StoredDive longEnd;
  // With these lengths the samples begin at byte 20 and the mark lies nine bytes from the end. Two
  // samples, the start and 7 ft, show that the extra bytes of neither block were taken for depths.
  longEnd.endLength = 9;
  longEnd.startLength = 20;
  longEnd.depth(7);
  d = decode(longEnd);
  ASSERT_TRUE(d.kept);
  EXPECT_EQ(d.samples().size(), 2u);
  EXPECT_DOUBLE_EQ(d.header().get<double>("Diving.TempAtEnd"), 22 + 273.15);
}

// The 16-bit fields are stored high byte first, and the members don't follow the order of the
// bytes: m_fifth comes from bytes 0 and 1, m_fourth from 6 and 7, m_sixth from 8 and 9. The two
// lengths are bytes 4 and 5, taken as they are.
TEST(AcwSysData, FieldsFromTheElevenBytes) {
  const std::uint8_t bytes[11] = {0x12, 0x34, 30, 0xAA, 14, 5, 0x56, 0x78, 0x9A, 0xBC, 0xEE};
  const SysData sys = SysData::fromBytes(bytes);
  EXPECT_EQ(sys.m_startProfileLen, 14);
  EXPECT_EQ(sys.m_endProfileLen, 5);
  EXPECT_EQ(sys.m_third, 113);
  EXPECT_EQ(sys.m_fourth, 0x5678);
  EXPECT_EQ(sys.m_fifth, 0x1234);
  EXPECT_EQ(sys.m_sixth, 0x9ABC);
}

}  // namespace
