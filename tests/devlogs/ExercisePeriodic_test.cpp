// Periodic records of exercise logs made by the exercise fixtures: values
// by the built-in sample definitions in internal units, no-value codes and
// limits, record bounds, counter wraps and records without a time, rule
// outputs, precision and savemax, and a whole synthetic exercise through
// both container kinds. The built-in definitions of the fixture are also
// compared with the device catalogue's log options. A tree log's samples,
// built in place, are compared whole with those the container's setters
// build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/DeviceCatalogue.h"
#include "devlogs/EpisodicFixture.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemExerciseParser.h"
#include "support/LogCapture.h"

namespace {

using namespace ExerciseFixture;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Logging::PMemExerciseParser;
using TestSupport::LogCapture;
namespace pt = boost::property_tree;

// A parser over the options with its own log of the kind.
struct ParserRun {
  // Builds the log first and hands it to the parser, so a test can read the results through log
  // while the parser writes to it. The last parser argument, "p", is the prefix that shows up as
  // "[p]" in the expected messages.
  explicit ParserRun(const pt::ptree& options,
                     LogContainer::ContainerType kind = LogContainer::CONTAINER_PTREE)
      : log(LogContainerFactory::create(kind)), parser(options, log, false, "p") {}
  void feed(const Bytes& block) {
    parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  }
  // Before the first record has been taken the log has no "Samples" at all, so this asks for the
  // property first and reports 0.
  std::size_t samples() {
    return log->hasProperty("Samples") ? log->getArray("Samples")->size() : 0;
  }
  std::shared_ptr<LogContainer> sample(std::size_t i) {
    return log->getArray("Samples")->getContainer(i);
  }
  // Must stay declared before parser: members are initialised in declaration order, and the
  // parser's constructor is given this log.
  std::shared_ptr<LogContainer> log;
  PMemExerciseParser parser;
};

// One value of the given sample id and width in a record of its own.
std::shared_ptr<LogContainer> oneValue(ParserRun& run, unsigned id, std::size_t width,
                                       std::uint64_t bits) {
  // Each descriptor is id, offset in the record, width in bytes. Here the one value starts at byte
  // 0 and fills the record.
  run.feed(
      descriptorsBlock({{static_cast<std::uint16_t>(id), 0, static_cast<std::uint16_t>(width)}}));
  run.feed(PeriodicRecord(width).put(0, width, bits).block());
  // A record whose only value is dropped still adds a sample, so the last index is the record just
  // fed. With no sample at all, the subtraction would wrap around.
  return run.sample(run.samples() - 1);
}

// One row of the value table: the raw value to put into a record, and what the sample must hold
// under key afterwards. An empty message means that the log is not checked.
struct ValueCase {
  const char* name;
  unsigned id;
  std::size_t width;
  // Raw value as it lies in the record. A negative number is given in two's complement of its own
  // width: -1001 in two bytes is 64535.
  std::uint64_t bits;
  const char* key;
  double expected;  // NAN: the value is dropped
  const char* message;
};

class BuiltinValue : public ::testing::TestWithParam<ValueCase> {};

// Runs each row against both container kinds, with a fresh log capture and parser for each, so a
// message from one kind cannot satisfy the check for the other. "SampleType" is expected even
// where the value itself is dropped.
TEST_P(BuiltinValue, DecodesInInternalUnits) {
  const ValueCase& c = GetParam();
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    LogCapture log;
    ParserRun run(builtinLogOptions(), kind);
    const auto sample = oneValue(run, c.id, c.width, c.bits);
    EXPECT_EQ(sample->getString("SampleType"), "periodic");
    // NaN compares unequal even to itself, so a dropped value can only be recognised with isnan.
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(sample->hasProperty(c.key));
    } else {
      ASSERT_TRUE(sample->hasProperty(c.key));
      // The tolerance is relative above 1 and absolute below it: about 1e-4 for a pressure of
      // 101320, but 1e-9 for a charge of 0.55.
      EXPECT_NEAR(sample->getDouble(c.key), c.expected,
                  1e-9 * std::max(1.0, std::fabs(c.expected)));
    }
    if (*c.message) {
      EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
  }
}

constexpr double kDropped = NAN;
const double kPi = std::acos(-1.0);

// Expected values are raw value times scale, then converted by unit. Speed 500 becomes 5.0; HR 120
// per minute becomes 2.0 per second; temperature 215 is 21.5 degrees Celsius, so 294.65 K;
// latitude 600000000 is 60 degrees, stored in radians. Limits apply before the unit conversion:
// 1000000000 is reported as 100 against 90, in degrees. SizeMismatch describes a two-byte type
// with four bytes and must lose the value rather than read part of it. The row names become test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Definitions, BuiltinValue,
    ::testing::Values(
        ValueCase{"SpeedNoValue", 4, 2, 65535, "Speed", kDropped, ""},
        ValueCase{"Speed", 4, 2, 500, "Speed", 5.0, ""},
        ValueCase{"HRNoValue", 5, 1, 255, "HR", kDropped, ""},
        ValueCase{"HR", 5, 1, 120, "HR", 2.0, ""},
        ValueCase{"Latitude", 1, 4, 600000000, "Latitude", 60 * kPi / 180, ""},
        ValueCase{"LatitudePastLimit", 1, 4, 1000000000, "Latitude", kDropped,
                  "[p] PMemExerciseParser::processPeriodic: value Latitude is outside unit type "
                  "max limit (actual: 100.000000, limit: 90.000000)"},
        ValueCase{"LongitudeNegative", 2, 4, static_cast<std::uint32_t>(-1200000000), "Longitude",
                  -120 * kPi / 180, ""},
        ValueCase{"TemperatureBelowLimit", 15, 2, static_cast<std::uint16_t>(-1001), "Temperature",
                  kDropped, "outside unit type min limit"},
        ValueCase{"Temperature", 15, 2, 215, "Temperature", 294.65, ""},
        ValueCase{"TimeInSeconds", 6, 4, 12345, "Time", 12.345, ""},
        ValueCase{"Distance", 3, 4, 4242, "Distance", 4242, ""},
        ValueCase{"AltitudeNegative", 12, 2, static_cast<std::uint16_t>(-1000), "Altitude", -1000,
                  ""},
        ValueCase{"Pressure", 13, 2, 10132, "AbsPressure", 101320, ""},
        ValueCase{"Energy", 14, 2, 100, "EnergyConsumption", 697.8, ""},
        ValueCase{"Battery", 16, 1, 55, "BatteryCharge", 0.55, ""},
        ValueCase{"Heading", 18, 2, 9000, "GPSHeading", kPi / 2, ""},
        ValueCase{"HDOPNoUnit", 19, 1, 7, "GpsHDOP", 7, ""},
        ValueCase{"Cadence", 26, 1, 90, "Cadence", 1.5, ""},
        ValueCase{"VerticalSpeed", 25, 2, static_cast<std::uint16_t>(-150), "VerticalSpeed", -1.5,
                  ""},
        ValueCase{"Power", 31, 2, 250, "BikePower", 250, ""},
        ValueCase{"SizeMismatch", 4, 4, 500, "Speed", kDropped,
                  "PMem: Data type Speed has invalid type/size (uint16 (2), size should be 4)"},
        ValueCase{"BufferSkipped", 22, 16, 0, "SNR", kDropped, ""},
        ValueCase{"UnknownId", 77, 1, 1, "x", kDropped,
                  "[p] PMemExerciseParser::processPeriodic: no descriptor found for data id 77"}),
    [](const auto& info) { return std::string(info.param.name); });

// A value that does not fit costs only itself: HR at byte 0 of the same record is still decoded,
// and the sample is still made.
TEST(Periodic, ValueBeyondTheRecordIsDropped) {
  LogCapture log;
  ParserRun run(builtinLogOptions());
  // Offset 0xFFFF probes the end computation: 65535 + 4 is 65539, which in 16 bits would wrap to 3
  // and seem to fit the 4-byte record.
  run.feed(descriptorsBlock({{5, 0, 1}, {3, 2, 4}, {6, 0xFFFF, 4}}));
  run.feed(PeriodicRecord(4).put(0, 1, 120).block());  // Distance would end at byte 6
  ASSERT_EQ(run.samples(), 1u);
  const auto sample = run.sample(0);
  EXPECT_DOUBLE_EQ(sample->getDouble("HR"), 2.0);
  EXPECT_FALSE(sample->hasProperty("Distance"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "value Distance at offset 2 (4 bytes) lies beyond the record of 4 bytes"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "value Time at offset 65535"));
}

// Without descriptors there is no layout to read a record by, so it makes no sample, not even an
// empty one, and processPeriodic logs nothing about it.
TEST(Periodic, RecordsBeforeDescriptorsAreIgnored) {
  LogCapture log;
  ParserRun run(builtinLogOptions());
  run.feed(PeriodicRecord(4).block());
  EXPECT_EQ(run.samples(), 0u);
  EXPECT_TRUE(log.lines().empty() || !log.contains("processPeriodic"));
}

// Collects the corrected times in container order. Every sample must have a "Time", which also
// holds for records without a time value, since they are given the time before.
std::vector<double> timesOf(ParserRun& run) {
  std::vector<double> times;
  for (std::size_t i = 0; i < run.samples(); ++i) times.push_back(run.sample(i)->getDouble("Time"));
  return times;
}

// Four bytes of time only. Under a layout that also has HR at offset 4, the HR value lies past the
// end and is dropped, while the time is still read.
Bytes timeRecord(std::uint32_t ms) { return PeriodicRecord(4).put(0, 4, ms).block(); }
// HR sits at offset 4, where the mixed layout has it. Bytes 0 to 3 carry no time; the descriptors
// fed before this record must therefore leave Time out.
Bytes hrOnlyRecord() { return PeriodicRecord(5).put(4, 1, 120).block(); }

// A time lower than the one before counts as a wrap, and each wrap adds 131072 s. So 2000 ms after
// 131070 s gives 2 + 131072 = 131074, and after the second wrap 1000 ms gives 1 + 2 * 131072 =
// 262145.
TEST(Periodic, CounterWrapsAreCounted) {
  LogCapture log;
  ParserRun run(builtinLogOptions());
  run.feed(descriptorsBlock({{6, 0, 4}}));
  run.feed(timeRecord(131070000));
  run.feed(timeRecord(2000));
  EXPECT_TRUE(run.parser.timestampOverflow());
  EXPECT_EQ(log.count("New periodic timestamp overflow (1.)"), 1u);
  run.feed(timeRecord(3000));
  // Still within the first wrap: 131071 + 131072 = 262143. It brings the counter close to its end
  // again, so that the next low value is a second wrap.
  run.feed(timeRecord(131071000));
  run.feed(timeRecord(1000));  // a second wrap
  EXPECT_EQ(timesOf(run), (std::vector<double>{131070, 131074, 131075, 262143, 262145}));
  EXPECT_EQ(log.count("New periodic timestamp overflow"), 2u);
  EXPECT_DOUBLE_EQ(run.parser.lastPeriodicTime(), 262145);
}

TEST(Periodic, TimesOfAnyRangeAreCorrectedWithoutOverflow) {
  // A host catalogue may give "Time" another type: huge and odd values are
  // still counted in whole wraps.
  ParserRun run(logOptions("2.0", {SampleDefinition{6, "Time", "double", "msec"}}));
  run.feed(descriptorsBlock({{6, 0, 8}}));
  // 1e300 ms is 1e297 s, far more wraps than 32 bits can count. The steps back to 1000 and to
  // -5000 then need that count, and infinity offers no time to compare.
  for (double ms : {1e300, 1000.0, -5000.0, std::numeric_limits<double>::infinity(), 2000.0})
    run.feed(PeriodicRecord(8).putDouble(0, ms).block());
  const std::vector<double> times = timesOf(run);
  ASSERT_EQ(times.size(), 5u);
  EXPECT_DOUBLE_EQ(times[0], 1e297);
  // The largest unsigned 32-bit count times 131072 s is about 5.63e14. A count held at the signed
  // end would reach only about 2.8e14 and fail here.
  EXPECT_GT(times[1], 5e14);             // the wrap count is held at its 32-bit end
  EXPECT_DOUBLE_EQ(times[3], times[2]);  // no number: kept at the time before
  // Near 5.6e14 neighbouring doubles are 1/16 s apart, so the few seconds between -5000 ms and
  // 2000 ms still show.
  EXPECT_GT(times[4], times[2]);
}

// Both NaN and an infinity are refused by the same check, hence the count of 2. The records still
// make samples, only without "Speed".
TEST(Periodic, ValuesThatAreNoNumberAreDropped) {
  LogCapture log;
  ParserRun run(logOptions("2.0", {SampleDefinition{40, "Speed", "float", "m/s"}}));
  run.feed(descriptorsBlock({{40, 0, 4}}));
  run.feed(PeriodicRecord(4).putFloat(0, std::numeric_limits<float>::quiet_NaN()).block());
  run.feed(PeriodicRecord(4).putFloat(0, -std::numeric_limits<float>::infinity()).block());
  EXPECT_FALSE(run.sample(0)->hasProperty("Speed"));
  EXPECT_FALSE(run.sample(1)->hasProperty("Speed"));
  EXPECT_EQ(log.count("value Speed is not a finite number"), 2u);
}

TEST(Periodic, RecordWithoutTimeIsNoWrap) {
  // A record without a time value stands at the time of the record before
  // it; the samples after it keep their own times.
  LogCapture log;
  ParserRun run(builtinLogOptions());
  run.feed(descriptorsBlock({{6, 0, 4}, {5, 4, 1}}));
  run.feed(timeRecord(10000));
  // Descriptors replace the layout in force, so from here on records have no Time.
  run.feed(descriptorsBlock({{5, 4, 1}}));
  run.feed(hrOnlyRecord());
  run.feed(descriptorsBlock({{6, 0, 4}, {5, 4, 1}}));
  run.feed(timeRecord(11000));
  // If the missing time were taken as 0, it would look like a step back from 10 s, and both later
  // samples would move up by 131072 s.
  EXPECT_EQ(timesOf(run), (std::vector<double>{10, 10, 11}));
  EXPECT_FALSE(run.parser.timestampOverflow());
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "periodic record without Time, kept at 10.000000"));

  // After a wrap the count stays for the records that follow.
  ParserRun wrapped(builtinLogOptions());
  wrapped.feed(descriptorsBlock({{6, 0, 4}}));
  wrapped.feed(timeRecord(131070000));
  wrapped.feed(timeRecord(2000));
  wrapped.feed(descriptorsBlock({{5, 4, 1}}));
  wrapped.feed(hrOnlyRecord());
  wrapped.feed(descriptorsBlock({{6, 0, 4}}));
  wrapped.feed(timeRecord(3000));
  // The record without time repeats the corrected 131074, not the raw 2 s, and 3000 ms then gives
  // 3 + 131072 = 131075 without another wrap.
  EXPECT_EQ(timesOf(wrapped), (std::vector<double>{131070, 131074, 131074, 131075}));
}

// The definition's fields go by position: id, name, type, unit, scale, two limits, no-value code.
// The code here is the lowest int32, which the raw bits 0x80000000 stand for.
SampleDefinition rule(unsigned id, const std::string& name) {
  return {id, name, "int32", "", "", "", "", "-2147483648"};
}

struct RuleCase {
  const char* name;
  // 10 and 100 act as divisors and give text with one or two decimals: 123 becomes "12.3" or
  // "1.23". The other formats tested leave the integer as it is.
  std::int8_t format;
  // False leaves slot 3 without an app, though the app itself is still handed to the parser.
  bool stored;
  const char* text;  // "" = integer 123
};

class RuleOutput : public ::testing::TestWithParam<RuleCase> {};

// The number at the end of "RuleOutput3" picks the slot, and the app in that slot receives the
// value under "AppsData". The sample never gets a key named after the rule output itself.
TEST_P(RuleOutput, GoesToTheAppOfItsSlot) {
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    ParserRun run(logOptions("2.0", {rule(102, "RuleOutput3")}), kind);
    auto app = std::make_unique<PMemExerciseParser::AppData>();
    app->ruleId = 40;
    app->format = GetParam().format;
    // The pointer is taken before ownership moves to the parser. The slot refers to the app
    // without owning it, so storeAppData must come before setRuleSlot.
    PMemExerciseParser::AppData* raw = app.get();
    run.parser.storeAppData(std::move(app));
    if (GetParam().stored) run.parser.setRuleSlot(3, raw);
    const auto sample = oneValue(run, 102, 4, 123);
    EXPECT_FALSE(sample->hasProperty("RuleOutput3"));
    // With no app in the slot the value is dropped whole: neither a plain key nor an empty
    // "AppsData" may appear.
    if (!GetParam().stored) {
      EXPECT_FALSE(sample->hasProperty("AppsData"));
      continue;
    }
    // The number is 1 for the only app with output, neither its slot 3 nor its rule id 40.
    EXPECT_EQ(sample->getUint("AppsData.AppData.AppNumber"), 1u);
    if (*GetParam().text) {
      EXPECT_EQ(sample->getString("AppsData.AppData.Value"), GetParam().text);
    } else {
      EXPECT_EQ(sample->getInt("AppsData.AppData.Value"), 123);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RuleOutput,
                         ::testing::Values(RuleCase{"OneDecimal", 10, true, "12.3"},
                                           RuleCase{"TwoDecimals", 100, true, "1.23"},
                                           RuleCase{"Integer", 1, true, ""},
                                           RuleCase{"Time", -2, true, ""},
                                           RuleCase{"UnknownScaler", 7, true, ""},
                                           RuleCase{"EmptySlot", 1, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rule-like name that leads to no slot falls back to a plain sample value under its own name. A
// digit outside the slots logs two errors, first the slot and then the name; "RuleOutputX" has no
// number to try and logs only the second.
TEST(Periodic, RuleNamesOutsideTheSlotsArePlainValues) {
  LogCapture log;
  ParserRun run(logOptions("2.0", {rule(107, "RuleOutput7"), rule(108, "RuleOutputX")}));
  auto sample = oneValue(run, 107, 4, 5);
  EXPECT_DOUBLE_EQ(sample->getDouble("RuleOutput7"), 5);
  const auto errors = log.linesAt(LOG_LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("invalid rule slot: RuleOutput7"), std::string::npos);
  EXPECT_NE(errors[1].find("possibly invalid rule name: RuleOutput7"), std::string::npos);
  // Clears the two errors above, so that the next count covers the second name alone.
  log.clear();
  sample = oneValue(run, 108, 4, 6);
  EXPECT_DOUBLE_EQ(sample->getDouble("RuleOutputX"), 6);
  EXPECT_EQ(log.linesAt(LOG_LEVEL_ERROR).size(), 1u);
  EXPECT_TRUE(log.contains("possibly invalid rule name: RuleOutputX"));
  // The no-value code of rule outputs.
  sample = oneValue(run, 107, 4, 0x80000000u);
  EXPECT_FALSE(sample->hasProperty("RuleOutput7"));
}

TEST(Periodic, DefinitionOptionsOfAHostCatalogue) {
  SampleDefinition precise{40, "Precise", "float", "", "", "", "", ""};
  precise.precision = "2";
  SampleDefinition shifted{41, "Shifted", "int8", "", "0.5", "", "", ""};
  shifted.offset = "10";
  SampleDefinition peak{42, "Peak", "double", "bpm", "", "", "", ""};
  peak.saveMax = "MaxHR";
  SampleDefinition wordy{43, "Wordy", "uint8", "", "x", "", "", ""};
  wordy.precision = "y";
  const SampleDefinition noValue{44, "Bare", "uint8", "", "", "", "", ""};
  // noValue must stay last in this list, because the next line strips the "value" node from the
  // last definition.
  pt::ptree options = logOptions("2.0", {precise, shifted, peak, wordy, noValue});
  options.get_child("training.periodic").back().second.erase("value");
  LogCapture log;
  ParserRun run(options);
  // The five values lie back to back: 4 + 1 + 8 + 1 + 1 bytes make the 15-byte record.
  run.feed(descriptorsBlock({{40, 0, 4}, {41, 4, 1}, {42, 5, 8}, {43, 13, 1}, {44, 14, 1}}));
  PeriodicRecord record(15);
  record.putFloat(0, 2.5f)
      .put(4, 1, static_cast<std::uint8_t>(-4))
      .putDouble(5, 180.0)
      .put(13, 1, 3);
  run.feed(record.block());
  // Only the peak is rewritten; the other bytes keep their values. The second peak is lower than
  // the first, so a maximum that merely kept the latest value would be noticed.
  record.putDouble(5, 120.0);
  run.feed(record.block());
  const auto sample = run.sample(0);
  // A precision turns the value into text with that many decimals, so it is read back as a string.
  EXPECT_EQ(sample->getString("Precise"), "2.50");
  // The offset is added before scaling: (-4 + 10) * 0.5 = 3. The other order would give 8.
  EXPECT_DOUBLE_EQ(sample->getDouble("Shifted"), 3.0);
  EXPECT_DOUBLE_EQ(sample->getDouble("Peak"), 3.0);
  EXPECT_DOUBLE_EQ(sample->getDouble("Wordy"), 3.0);  // a scale and precision that are no numbers
  EXPECT_FALSE(sample->hasProperty("Bare"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "did not get value for Bare"));
  // The maximum goes to the log itself, not to the sample, in internal units: 180 per minute is
  // 3.0, and the later 2.0 does not replace it.
  EXPECT_DOUBLE_EQ(run.log->getDouble("MaxHR"), 3.0);
  EXPECT_DOUBLE_EQ(run.sample(1)->getDouble("Peak"), 2.0);
}

// A limit that is no number and a definition without a name surface as property tree exceptions.
// They come from the record, not from building the parser or feeding descriptors, which is why
// only the record stands inside EXPECT_THROW. A unit that is not known, "watt", is no error: the 9
// stays 9.
TEST(Periodic, CatalogueErrorsPassOut) {
  SampleDefinition badLimit{50, "Bad", "uint8", "", "", "low", "", ""};
  ParserRun run(logOptions("2.0", {badLimit}));
  run.feed(descriptorsBlock({{50, 0, 1}}));
  EXPECT_THROW(run.feed(PeriodicRecord(1).block()), pt::ptree_bad_data);
  pt::ptree nameless = logOptions("2.0", {SampleDefinition{51, "N", "uint8"}});
  nameless.get_child("training.periodic").front().second.erase("name");
  ParserRun second(nameless);
  second.feed(descriptorsBlock({{51, 0, 1}}));
  EXPECT_THROW(second.feed(PeriodicRecord(1).block()), pt::ptree_bad_path);
  ParserRun third(logOptions("2.0", {SampleDefinition{52, "Odd", "uint8", "watt"}}));
  third.feed(descriptorsBlock({{52, 0, 1}}));
  third.feed(PeriodicRecord(1).put(0, 1, 9).block());
  EXPECT_DOUBLE_EQ(third.sample(0)->getDouble("Odd"), 9.0);
}

TEST(Periodic, SyntheticExerciseIsTheSameInBothKinds) {
  const std::vector<Bytes> blocks = syntheticExercise(120);
  const Bytes slice = storedSlice(blocks);
  const pt::ptree options = builtinLogOptions();
  auto tree = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  auto json = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  // The last argument chooses the layout: with true the samples stand under "zml.DeviceLog", with
  // false, as in the tree comparison below, at the top of the log.
  ASSERT_TRUE(PMemExerciseParser::parseSlice(tree, slice.data(), slice.size(), options, "", true));
  ASSERT_TRUE(PMemExerciseParser::parseSlice(json, slice.data(), slice.size(), options, "", true));
  const auto a = tree->getArray("zml.DeviceLog.Samples");
  const auto b = json->getArray("zml.DeviceLog.Samples");
  // The sizes are asserted, not just expected, since the loop indexes both arrays by the size of
  // the first.
  ASSERT_EQ(a->size(), 120u);
  ASSERT_EQ(b->size(), 120u);
  // A step of 17 visits 0, 17 and so on up to 119, so the first and the last of the 120 samples
  // are both compared.
  for (std::size_t i = 0; i < a->size(); i += 17) {
    for (const char* key : {"Latitude", "Longitude", "Distance", "Speed", "HR", "Time", "Altitude",
                            "Temperature", "Cadence"}) {
      EXPECT_DOUBLE_EQ(a->getContainer(i)->getDouble(key), b->getContainer(i)->getDouble(key))
          << key << " " << i;
    }
  }
  EXPECT_DOUBLE_EQ(a->getContainer(119)->getDouble("Time"), 119.0);
  EXPECT_NEAR(a->getContainer(0)->getDouble("Speed"), 3.0, 1e-12);
  EXPECT_EQ(tree->getString("zml.DeviceLog.Header.DateTime"),
            json->getString("zml.DeviceLog.Header.DateTime"));
}

TEST(Periodic, FinalizeOrdersSamplesByTime) {
  ParserRun run(builtinLogOptions());
  run.feed(descriptorsBlock({{6, 0, 4}, {5, 4, 1}}));
  for (std::uint32_t ms : {5000u, 3000u, 4000u})
    run.feed(PeriodicRecord(5).put(0, 4, ms).put(4, 1, ms / 100).block());
  run.parser.finalize();
  // 5000 then 3000 is a wrap of the counter; 4000 follows it.
  EXPECT_EQ(timesOf(run), (std::vector<double>{5, 131075, 131076}));
}

// The built-in device catalogue carries the same periodic definitions as
// the fixture's table, for every device with PMEM log options.
TEST(BuiltinCatalogue, PeriodicDefinitionsMatchTheTable) {
  const pt::ptree catalogue = Tessarine::readBuiltinDeviceCatalogue(0x1234);
  unsigned checked = 0;
  for (const pt::ptree* row : Tessarine::catalogueRows(catalogue)) {
    const auto log = row->get_child_optional("options.log");
    // Rows without log options or without periodic definitions have nothing to compare and are
    // passed over; the count at the end guards against passing over all of them.
    if (!log || !log->get_child_optional("training.periodic")) continue;
    const PMemExerciseParser parser(*log, "");
    for (const SampleDefinition& d : builtinPeriodicDefinitions()) {
      const pt::ptree* sample = parser.getPeriodicSampleDescriptor(d.id);
      // Ids up to 26 must be present in every row that is compared; only higher ids may be
      // missing.
      if (!sample) {
        EXPECT_GT(d.id, 26u) << "id " << d.id << " missing";
        continue;
      }
      EXPECT_EQ(sample->get<std::string>("name"), d.name);
      EXPECT_EQ(sample->get<std::string>("type"), d.type) << d.name;
      // A missing unit node reads as empty text and so equals a table entry that has no unit.
      EXPECT_EQ(sample->get<std::string>("value.unit", ""), d.unit) << d.name;
      if (!d.scale.empty()) {
        // Scales, codes and limits are compared as numbers, so a different spelling of the same
        // number is no mismatch.
        EXPECT_DOUBLE_EQ(sample->get<double>("value.scale"), std::stod(d.scale));
      }
      if (!d.ignoreIf.empty()) {
        EXPECT_DOUBLE_EQ(sample->get<double>("value.ignoreif"), std::stod(d.ignoreIf)) << d.name;
      }
      if (!d.limitMax.empty()) {
        EXPECT_DOUBLE_EQ(sample->get<double>("value.limit.max"), std::stod(d.limitMax)) << d.name;
      }
      ++checked;
    }
  }
  // Must exceed 26 over all rows together, so the test cannot pass just because the loops found
  // nothing.
  EXPECT_GT(checked, 26u);
}

// ---- Tree logs built in place and through the setters ----------------------

// A tree log that the parser knows only through the container interface,
// so it writes every sample through the setters; the tree is the inner
// container's.
class SetterOnlyTree final : public LogContainer {
 public:
  // Reports the same kind as a real tree log while being another class, so the two parses differ
  // only in how samples are written.
  SetterOnlyTree() : LogContainer(CONTAINER_PTREE) {}
  // Exposes the inner tree for the whole comparison at the end of InPlaceTree.
  const pt::ptree& tree() const { return mInner.tree(); }

  using LogContainer::setArray;
  using LogContainer::setContainer;
  bool hasProperty(const std::string& key) const override { return mInner.hasProperty(key); }
  std::string getString(const std::string& key) const override { return mInner.getString(key); }
  double getDouble(const std::string& key) const override { return mInner.getDouble(key); }
  unsigned int getUint(const std::string& key) const override { return mInner.getUint(key); }
  int getInt(const std::string& key) const override { return mInner.getInt(key); }
  bool getBool(const std::string& key) const override { return mInner.getBool(key); }
  // Hands out the inner container's own child, not one wrapped in this class.
  std::shared_ptr<LogContainer> getContainer(const std::string& key) override {
    return mInner.getContainer(key);
  }
  std::shared_ptr<Holvine::LogArray> getArray(const std::string& key) override {
    return mInner.getArray(key);
  }
  std::shared_ptr<LogContainer> getContainer(std::size_t index, std::string& name) override {
    return mInner.getContainer(index, name);
  }
  std::shared_ptr<Holvine::LogArray> getArray(std::size_t index, std::string& name) override {
    return mInner.getArray(index, name);
  }
  void setString(const std::string& key, const std::string& value) override {
    mInner.setString(key, value);
  }
  void setDouble(const std::string& key, double value) override { mInner.setDouble(key, value); }
  void setUint(const std::string& key, unsigned int value) override { mInner.setUint(key, value); }
  void setInt(const std::string& key, int value) override { mInner.setInt(key, value); }
  void setBool(const std::string& key, bool value) override { mInner.setBool(key, value); }
  // Overriding one overload hides the base's others of that name; the using declarations above
  // keep them callable on this class.
  void setContainer(const std::string& key, const LogContainer* container) override {
    mInner.setContainer(key, container);
  }
  void setArray(const std::string& key, const Holvine::LogArray* array) override {
    mInner.setArray(key, array);
  }
  void setNull(const std::string& key) override { mInner.setNull(key); }
  void erase(const std::string& key) override { mInner.erase(key); }
  void clear() override { mInner.clear(); }
  std::size_t size() const override { return mInner.size(); }
  bool empty() const override { return mInner.empty(); }

 private:
  // The only state of the class. All reads and writes go through it, so tree() shows everything
  // the parser has written.
  Holvine::LogContainerPtreeImpl mInner;
};

// Names the in-place writer must look for: given twice, a path and its
// first step, the keys a record writes besides its values, none at all;
// and values written with decimals, kept as a maximum, or dropped.
std::vector<SampleDefinition> awkwardDefinitions() {
  std::vector<SampleDefinition> definitions = builtinPeriodicDefinitions();
  // Same name as built-in id 5, so a record holding both has two values for one key.
  definitions.push_back({60, "HR", "uint8", "bpm", "", "", "", "255"});
  // The dot makes this a path: "Value" below "Sensor". The next definition writes a plain value to
  // "Sensor" itself, so the two meet on one node.
  definitions.push_back({61, "Sensor.Value", "uint16"});
  definitions.push_back({62, "Sensor", "uint8"});
  // "SampleType" and, in the next definition, "AppsData" are keys the parser writes itself, for
  // the kind of sample and for rule outputs.
  definitions.push_back({63, "SampleType", "uint8"});
  definitions.push_back({64, "AppsData", "uint8"});
  SampleDefinition fine{65, "Fine", "float"};
  fine.precision = "3";
  definitions.push_back(fine);
  SampleDefinition peak{66, "Peak", "uint16"};
  peak.saveMax = "MaxPeak";
  definitions.push_back(peak);
  definitions.push_back({67, "", "uint8"});
  return definitions;
}

std::vector<Bytes> awkwardExercise() {
  std::vector<Bytes> blocks = {headerBlock({}, HeaderLayout::V128)};
  for (const Bytes& block : everyEpisodicKind()) blocks.push_back(block);  // rule slot 2 is set
  // Time, both HRs, the path and its step, the written keys, decimals, a
  // maximum, no name, and rule output 2.
  blocks.push_back(descriptorsBlock({{6, 0, 4},
                                     {5, 4, 1},
                                     {60, 5, 1},
                                     {61, 6, 2},
                                     {62, 8, 1},
                                     {63, 9, 1},
                                     {64, 10, 1},
                                     {65, 11, 4},
                                     {66, 15, 2},
                                     {67, 17, 1},
                                     {101, 18, 4}}));
  // Times 1 s to 6 s, then a wrap of the counter.
  const std::uint32_t times[] = {1000, 2000, 3000, 4000, 5000, 6000, 500, 1500};
  unsigned n = 0;
  for (const std::uint32_t ms : times) {
    // 22 bytes hold the layout above exactly: the rule output starts at 18 and takes 4.
    PeriodicRecord record(22);
    // HR of id 5 is dropped for n = 0, 3 and 6, while id 60 always has a value, so "HR" comes from
    // one definition or from two. The fraction 1.0625 is exact in binary, so for odd n three
    // decimals fall on a tie and both ways of writing must round alike. The peaks run 0, 4, 8, 1,
    // 5, 9, 2, 6: the maximum, 9, is neither first nor last.
    record.put(0, 4, ms)
        .put(4, 1, n % 3 == 0 ? 255 : 120 + n)  // HR's no-value code now and then
        .put(5, 1, 130 + n)
        .put(6, 2, 1000 + n)
        .put(8, 1, n)
        .put(9, 1, 7)
        .put(10, 1, 8)
        .putFloat(11, 1.0625f * static_cast<float>(n))
        .put(15, 2, (n * 37) % 11)
        .put(17, 1, 9)
        .put(18, 4, 250 + n);
    blocks.push_back(record.block());
    ++n;
  }
  // Records without a time value, then the standard records again.
  blocks.push_back(descriptorsBlock({{5, 0, 1}, {62, 1, 1}}));
  blocks.push_back(PeriodicRecord(2).put(0, 1, 99).put(1, 1, 3).block());
  // Here "Sensor" comes before "Sensor.Value", the reverse of the first layout, since the order
  // decides which write finds the node already there.
  blocks.push_back(descriptorsBlock({{62, 0, 1}, {61, 1, 2}}));
  blocks.push_back(PeriodicRecord(3).put(0, 1, 4).put(1, 2, 5).block());
  blocks.push_back(descriptorsBlock(standardDescriptors()));
  StandardValues values;
  for (unsigned s = 0; s < 20; ++s) {
    // 140000 ms is above the last counter value of 1500, so there is no further wrap: the first of
    // these stands at 140 + 131072 = 131212 s.
    values.timeMs = 140000 + s * 1000;
    values.hr = static_cast<std::uint8_t>(s == 5 ? 255 : 100 + s);
    blocks.push_back(standardPeriodicBlock(values));
  }
  return blocks;
}

// Holds functions, not data, so the blocks and definitions are built when the test runs and not
// while the cases are registered.
struct TreeCase {
  const char* name;
  std::vector<Bytes> (*blocks)();
  std::vector<SampleDefinition> (*definitions)();
};

class InPlaceTree : public ::testing::TestWithParam<TreeCase> {};

// Parses the same slice twice with the same options; only the container differs. A difference
// between the trees is therefore one between the in-place writer and the setters.
TEST_P(InPlaceTree, IsTheTreeTheSettersBuild) {
  pt::ptree options = logOptions("2.0", GetParam().definitions());
  addEpisodicDefinitions(options, {LocationDefinition{}, LocationDefinition{33, "Catch"}});
  setDistanceSources(options, catalogueDistanceSources());
  const Bytes slice = storedSlice(GetParam().blocks());
  // Made as the concrete class, not through the factory, because the test needs its tree().
  auto inPlace = std::make_shared<Holvine::LogContainerPtreeImpl>();
  auto setters = std::make_shared<SetterOnlyTree>();
  const bool a = PMemExerciseParser::parseSlice(inPlace, slice.data(), slice.size(), options, "t",
                                                false);
  const bool b = PMemExerciseParser::parseSlice(setters, slice.data(), slice.size(), options, "t",
                                                false);
  // Only agreement is asked for, so a case need not parse with success; the checks below make sure
  // that samples were written.
  EXPECT_EQ(a, b);
  ASSERT_TRUE(inPlace->hasProperty("Samples"));
  // Keeps the comparison from passing on two nearly empty trees. Each case feeds at least 30
  // periodic records.
  EXPECT_GT(inPlace->getArray("Samples")->size(), 20u);
  // Keys, their order and every text, at every level.
  EXPECT_TRUE(inPlace->tree() == setters->tree());
}

std::vector<SampleDefinition> builtinDefinitions() { return builtinPeriodicDefinitions(); }
// One record a second for 600 s, wrapped in a function without arguments, as TreeCase needs.
std::vector<Bytes> tenMinutes() { return syntheticExercise(600); }
std::vector<Bytes> everyKind() {
  // One periodic record comes before the episodic blocks and 29 follow them, from 1 s to 29 s, so
  // those blocks fall in the middle of the samples.
  std::vector<Bytes> blocks = {headerBlock({}, HeaderLayout::V128),
                               descriptorsBlock(standardDescriptors()), standardPeriodicBlock({})};
  for (const Bytes& block : everyEpisodicKind()) blocks.push_back(block);
  for (unsigned s = 1; s < 30; ++s) {
    StandardValues values;
    values.timeMs = s * 1000;
    blocks.push_back(standardPeriodicBlock(values));
  }
  return blocks;
}

INSTANTIATE_TEST_SUITE_P(
    Exercises, InPlaceTree,
    ::testing::Values(TreeCase{"Synthetic", tenMinutes, builtinDefinitions},
                      TreeCase{"EveryEpisodicKind", everyKind, builtinDefinitions},
                      TreeCase{"AwkwardNames", awkwardExercise, awkwardDefinitions}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
