// The header block of exercise logs made by the exercise fixtures: layout
// by log option version, units, date and time repairs, removal of no-value
// codes and out-of-range values, minimum/average/maximum repair, the pool
// length, short blocks and device dates.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cmath>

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

// Checks what the exercise parser makes of a header block. Most tests change a few fields of
// HeaderFields and pass them to parseHeader, which builds the block, runs a new parser over it and
// returns the resulting containers and start time; the expectations then read the header by
// property path or search the captured log. Other tests call the parser's date and minimum/maximum
// helpers directly, or feed one parser several blocks. Tests share no state, and a LogCapture has
// to exist before the parsing whose messages it is asked for.
struct Parsed {
  std::shared_ptr<LogContainer> log;
  std::shared_ptr<LogContainer> header;  // null when there is none
  boost::posix_time::ptime start;
};

// The layout and the version are separate arguments because the parser sees only the version; the
// caller must pass a pair that belongs together. The options hold the built-in definitions, and
// "h" comes back as the "[h]" prefix of log messages.
Parsed parseHeader(const HeaderFields& fields, HeaderLayout layout, const std::string& version,
                   LogContainer::ContainerType kind = LogContainer::CONTAINER_PTREE,
                   std::size_t cut = 0) {
  Bytes block = headerBlock(fields, layout);
  // Drops bytes from the end to make a short block. cut must not exceed the block length, or the
  // unsigned subtraction wraps.
  block.resize(block.size() - cut);
  Parsed p;
  p.log = LogContainerFactory::create(kind);
  PMemExerciseParser parser(logOptions(version, builtinPeriodicDefinitions()), p.log, false, "h");
  parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  // Null when the parser refused the block, so tests that expect a header check this pointer
  // before reading.
  p.header = parser.getHeaderBlock();
  p.start = parser.logStartTime();
  return p;
}

// One row ties a version text to the layout it should select, with the activity bytes before and
// after conversion.
struct VersionCase {
  const char* name;
  const char* version;
  HeaderLayout layout;
  const char* activity;  // as written into the record
  const char* expected;  // as read from the tree
};

class HeaderVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HeaderVersion, SelectsTheLayoutAndTextConversion) {
  const VersionCase& c = GetParam();
  HeaderFields fields;
  fields.activity = c.activity;
  // Both container kinds must give the same results, so each row runs once for each.
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    LogCapture log;
    const Parsed p = parseHeader(fields, c.layout, c.version, kind);
    ASSERT_NE(p.header, nullptr);
    EXPECT_EQ(p.header->getString("Activity"), c.expected);
    // The default of 36000 tenths of a second is read back as 3600 s.
    EXPECT_DOUBLE_EQ(p.header->getDouble("Duration"), 3600.0);
    EXPECT_DOUBLE_EQ(p.header->getDouble("Distance"), 10000.0);
    // Only the 70-byte layout stores the interval and only the longer ones store the battery
    // charge, so these two show which layout was really read.
    EXPECT_EQ(p.header->hasProperty("PeriodicInterval"), c.layout == HeaderLayout::V70);
    EXPECT_EQ(p.header->hasProperty("BatteryCharge"), c.layout != HeaderLayout::V70);
    // An empty version has to be treated, and reported, as 1.0.
    EXPECT_TRUE(
        log.contains(std::string("using header version ") + (*c.version ? c.version : "1.0")));
    // One byte short of the layout: no header at all.
    LogCapture shortLog;
    // The missing byte is the last one of the record. The block must be refused as a whole, not
    // read up to the cut.
    const Parsed cut = parseHeader(fields, c.layout, c.version, kind, 1);
    EXPECT_EQ(cut.header, nullptr);
    EXPECT_FALSE(cut.log->hasProperty("header"));
    EXPECT_TRUE(
        shortLog.has(LOG_LEVEL_ERROR,
                     "is shorter than the " + std::to_string(headerLength(c.layout)) + " bytes"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderVersion,
    ::testing::Values(
        VersionCase{"V201", "2.0.1", HeaderLayout::V180, "Trail \xc3\xa4", "Trail \xc3\xa4"},
        VersionCase{"V20", "2.0", HeaderLayout::V128, "Sk\xe4te", "Sk\xc3\xa4te"},
        VersionCase{"V100Text", "10.0", HeaderLayout::V128, "Sk\xe4te", "Sk\xc3\xa4te"},
        VersionCase{"V10", "1.0", HeaderLayout::V70, "Sk\xe4te", "Sk\xc3\xa4te"},
        VersionCase{"NoVersion", "", HeaderLayout::V70, "Run", "Run"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from the defaults of HeaderFields, so changing a default there changes the numbers
// expected here.
TEST(Header, FieldsInInternalUnits) {
  HeaderFields f;
  f.poolLengthValue = 25;
  const Parsed p = parseHeader(f, HeaderLayout::V180, "2.0.1");
  ASSERT_NE(p.header, nullptr);
  const LogContainer& h = *p.header;
  EXPECT_EQ(h.getString("DateTime"), "2024-06-15T08:30:05");
  EXPECT_FALSE(h.hasProperty("time"));
  // 90 minutes * 60.
  EXPECT_DOUBLE_EQ(h.getDouble("RecoveryTime"), 5400.0);
  // 1080 is 10.80 km/h, and divided by 3.6 that is 3 m/s.
  EXPECT_NEAR(h.getDouble("Speed.Avg"), 3.0, 1e-12);
  EXPECT_NEAR(h.getDouble("Speed.Max"), 5.0, 1e-12);
  EXPECT_DOUBLE_EQ(h.getDouble("Speed.MaxTime"), 1.0);
  // Rates are read per second: 120 bpm / 60 = 2. Cadence follows the same rule below.
  EXPECT_DOUBLE_EQ(h.getDouble("HR.Avg"), 2.0);
  EXPECT_DOUBLE_EQ(h.getDouble("HR.Max"), 2.5);
  EXPECT_DOUBLE_EQ(h.getDouble("HR.Min"), 1.5);
  EXPECT_DOUBLE_EQ(h.getDouble("PeakTrainingEffect"), 2.5);
  // 250 tenths are 25.0 °C, plus 273.15 gives kelvin.
  EXPECT_NEAR(h.getDouble("Temperature.Max"), 298.15, 1e-9);
  EXPECT_NEAR(h.getDouble("Temperature.Min"), 288.15, 1e-9);
  EXPECT_DOUBLE_EQ(h.getDouble("Temperature.MinTime"), 7.0);
  // Kilocalories become joules, at 4186.8 J each.
  EXPECT_NEAR(h.getDouble("Energy"), 600 * 4186.8, 1e-6);
  EXPECT_NEAR(h.getDouble("Cadence.Avg"), 80.0 / 60, 1e-12);
  EXPECT_NEAR(h.getDouble("BatteryCharge"), 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(h.getDouble("Altitude.Max"), 300.0);
  EXPECT_DOUBLE_EQ(h.getDouble("ActivityType"), 3.0);
  EXPECT_DOUBLE_EQ(h.getDouble("DistanceBeforeCalibrationChange"), 500.0);
  EXPECT_EQ(h.getUint("PoolLength"), 25u);
  EXPECT_EQ(p.start, boost::posix_time::time_from_string("2024-06-15 08:30:05"));
}

// The order of the children is part of the expected result. It differs from the byte order of the
// record: "DateTime" is stored first but comes last, and "Cadence" follows "Speed". "PoolLength"
// is absent because the default value is 0.
TEST(Header, TreeKeysComeInRowOrder) {
  const Parsed p = parseHeader({}, HeaderLayout::V128, "2.0");
  // The cast is unchecked and holds because parseHeader creates a property tree container by
  // default.
  const auto& tree = static_cast<Holvine::LogContainerPtreeImpl&>(*p.header).tree();
  std::vector<std::string> keys;
  for (const auto& child : tree) keys.push_back(child.first);
  const std::vector<std::string> expected = {"Duration",
                                             "Ascent",
                                             "Descent",
                                             "AscentTime",
                                             "DescentTime",
                                             "RecoveryTime",
                                             "Speed",
                                             "Cadence",
                                             "Altitude",
                                             "HR",
                                             "PeakTrainingEffect",
                                             "ActivityType",
                                             "Activity",
                                             "Temperature",
                                             "Distance",
                                             "LogItemCount",
                                             "Energy",
                                             "TimeToFirstFix",
                                             "BatteryChargeAtStart",
                                             "BatteryCharge",
                                             "DistanceBeforeCalibrationChange",
                                             "DateTime"};
  EXPECT_EQ(keys, expected);
  std::vector<std::string> speed;
  for (const auto& child : tree.get_child("Speed")) speed.push_back(child.first);
  // The time of the maximum is stored far from the speeds, yet it must join them in the same
  // group.
  EXPECT_EQ(speed, (std::vector<std::string>{"Avg", "Max", "MaxTime"}));
}

// Raw date and time fields as stored, and the text expected after the repair.
struct DateCase {
  const char* name;
  std::uint16_t year;
  std::uint8_t month, day, hour, minute, second;
  const char* expected;
};

class HeaderDate : public ::testing::TestWithParam<DateCase> {};

// Date and time are repaired apart from each other, each as a whole: one bad date field gives
// 1980-01-01, one bad time field gives 01:00:00.
TEST_P(HeaderDate, OutOfRangeFieldsAreReplaced) {
  const DateCase& c = GetParam();
  HeaderFields f;
  f.year = c.year;
  f.month = c.month;
  f.day = c.day;
  f.hour = c.hour;
  f.minute = c.minute;
  f.second = c.second;
  const Parsed p = parseHeader(f, HeaderLayout::V128, "2.0");
  ASSERT_NE(p.header, nullptr);
  EXPECT_EQ(p.header->getString("DateTime"), c.expected);
}

// "Year1979" breaks both halves, as its second is 60, so the valid 05:06 is lost too. "Hour24"
// keeps its date. "Edges" has the highest accepted value of each field, with 2100 as the last year
// kept.
INSTANTIATE_TEST_SUITE_P(
    Dates, HeaderDate,
    ::testing::Values(DateCase{"YearPast2100", 2101, 5, 5, 10, 11, 12, "1980-01-01T10:11:12"},
                      DateCase{"Hour24", 2020, 3, 4, 24, 0, 0, "2020-03-04T01:00:00"},
                      DateCase{"Month13", 2020, 13, 4, 5, 6, 7, "1980-01-01T05:06:07"},
                      DateCase{"Day0", 2020, 3, 0, 5, 6, 7, "1980-01-01T05:06:07"},
                      DateCase{"Year1979", 1979, 3, 4, 5, 6, 60, "1980-01-01T01:00:00"},
                      DateCase{"Year10000", 10000, 3, 4, 5, 6, 7, "1980-01-01T05:06:07"},
                      DateCase{"Edges", 2100, 12, 31, 23, 59, 59, "2100-12-31T23:59:59"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the date is out of range here, so the default time 08:30:05 must survive.
TEST(Header, DateRepairKeepsTheTimeOfDay) {
  HeaderFields f;
  f.year = 2101;
  f.month = 5;
  f.day = 5;
  const Parsed p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_EQ(p.header->getString("DateTime"), "1980-01-01T08:30:05");
}

// Month 2 and day 30 are each within range, so the field repair does not act; only the calendar
// check fails. The header stays, but the start time is unset and the error names the raw date.
TEST(Header, DateThatDoesNotExistKeepsTheHeaderWithoutStartTime) {
  LogCapture log;
  HeaderFields f;
  f.month = 2;
  f.day = 30;
  const Parsed p = parseHeader(f, HeaderLayout::V128, "2.0");
  ASSERT_NE(p.header, nullptr);
  EXPECT_TRUE(p.start.is_not_a_date_time());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "[h] PMemExerciseParser::processHeader: invalid log start time in log: "
                      "2024-02-30 08:30:05"));
}

// The accepted years are 1400 to 9999, the range of the Boost calendar and wider than that of the
// header repair, which already replaces 1979 and 2101. The leap day cases need a real calendar:
// 2023 has no 29 February, 2024 has.
TEST(DeviceDate, YearsEndAt9999) {
  EXPECT_FALSE(Logging::deviceDate(10000, 1, 1));
  EXPECT_FALSE(Logging::deviceDate(65535, 12, 31));
  EXPECT_FALSE(Logging::deviceDate(1399, 12, 31));
  EXPECT_FALSE(Logging::deviceDate(2023, 2, 29));
  EXPECT_FALSE(Logging::deviceDate(2023, 0, 1));
  EXPECT_FALSE(Logging::deviceDate(2023, 13, 1));
  ASSERT_TRUE(Logging::deviceDate(9999, 12, 31));
  EXPECT_EQ(Logging::deviceDate(2024, 2, 29)->day(), 29);
  EXPECT_TRUE(Logging::deviceDate(1400, 1, 1));
}

// Average and maximum heart rate are 0 throughout, and the energy decides what remains. The
// minimum stays at its default of 90 in the record, so the first check also shows that the whole
// "HR" group goes.
TEST(Header, NoHeartRateRemovesEnergyAndTrainingEffect) {
  HeaderFields f;
  f.hrAvg = 0;
  f.hrMax = 0;
  f.energy = 0;
  f.peakTrainingEffect = 5;
  Parsed p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_FALSE(p.header->hasProperty("HR"));
  EXPECT_FALSE(p.header->hasProperty("Energy"));
  EXPECT_FALSE(p.header->hasProperty("PeakTrainingEffect"));
  // Just above a limit: this energy counts as no value, like 0.
  f.energy = 30001;
  p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_FALSE(p.header->hasProperty("Energy"));
  // A plausible energy keeps itself, the minimum heart rate and the training effect, although
  // average and maximum are still 0.
  f.energy = 250;
  p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_TRUE(p.header->hasProperty("HR.Min"));
  EXPECT_TRUE(p.header->hasProperty("Energy"));
  EXPECT_TRUE(p.header->hasProperty("PeakTrainingEffect"));
  f.energy = 0;
  f.peakTrainingEffect = 0;
  p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_FALSE(p.header->hasProperty("PeakTrainingEffect"));
}

// Covers both kinds of missing value: all bits set (0xFF in one byte, 0xFFFF in two) and a maximum
// of 0. In the 180-byte layout a group outlives its values, because its time of the maximum is
// kept.
TEST(Header, NoValueCodesAreRemoved) {
  HeaderFields f;
  f.cadenceAvg = 0xFF;
  f.cadenceMax = 0;
  f.speedAvg = 0xFFFF;
  f.speedMax = 0;
  f.recoveryTime = 0xFFFF;
  Parsed p = parseHeader(f, HeaderLayout::V180, "2.0.1");
  EXPECT_TRUE(p.header->hasProperty("Cadence.MaxTime"));
  EXPECT_FALSE(p.header->hasProperty("Cadence.Avg"));
  EXPECT_FALSE(p.header->hasProperty("Speed.Max"));
  EXPECT_TRUE(p.header->hasProperty("Speed.MaxTime"));
  EXPECT_FALSE(p.header->hasProperty("RecoveryTime"));
  // The 70-byte layout has no times, so the groups go.
  p = parseHeader(f, HeaderLayout::V70, "1.0");
  EXPECT_FALSE(p.header->hasProperty("Speed"));
  EXPECT_FALSE(p.header->hasProperty("Cadence"));
}

// The two ends of int16 are no altitudes, and temperatures are kept up to 99 °C but not at 100 °C,
// on both sides of zero.
TEST(Header, AltitudeAndTemperatureLimits) {
  HeaderFields f;
  f.altitudeMax = 32767;
  f.altitudeMin = -32768;
  f.temperatureMax = 127;  // °C in the 70-byte layout
  f.temperatureMin = 99;
  Parsed p = parseHeader(f, HeaderLayout::V70, "1.0");
  EXPECT_FALSE(p.header->hasProperty("Altitude"));
  EXPECT_FALSE(p.header->hasProperty("Temperature.Max"));
  // 99 + 273.15, read as whole degrees. Losing the maximum must not take the minimum with it.
  EXPECT_NEAR(p.header->getDouble("Temperature.Min"), 372.15, 1e-9);
  p = parseHeader(f, HeaderLayout::V180, "2.0.1", LogContainer::CONTAINER_JSON);
  EXPECT_FALSE(p.header->hasProperty("Altitude"));  // with both times
  f.temperatureMax = 1000;                          // 100.0 °C
  f.temperatureMin = -1000;
  p = parseHeader(f, HeaderLayout::V180, "2.0.1");
  // 1000 tenths are 100.0 °C, already out of range. With both values gone, their times go too.
  EXPECT_FALSE(p.header->hasProperty("Temperature"));
  // 99.0 °C is still within range, so values and times stay.
  f.temperatureMax = 990;
  f.temperatureMin = -990;
  p = parseHeader(f, HeaderLayout::V180, "2.0.1");
  EXPECT_TRUE(p.header->hasProperty("Temperature.MaxTime"));
  EXPECT_TRUE(p.header->hasProperty("Temperature.Min"));
}

// An average above the maximum is lowered to the maximum: 2 m/s becomes 1.5. When the heart rate
// maximum (1.0) lies below the minimum (1.5), both take the average of 1.2 instead.
TEST(Header, MinAverageMaximumAreRepaired) {
  LogCapture log;
  HeaderFields f;
  f.speedAvg = 720;  // 2 m/s
  f.speedMax = 540;  // 1.5 m/s
  f.hrMin = 90;      // 1.5 Hz
  f.hrMax = 60;      // 1.0 Hz
  f.hrAvg = 72;      // 1.2 Hz
  const Parsed p = parseHeader(f, HeaderLayout::V128, "2.0", LogContainer::CONTAINER_JSON);
  EXPECT_NEAR(p.header->getDouble("Speed.Avg"), 1.5, 1e-12);
  EXPECT_NEAR(p.header->getDouble("HR.Max"), 1.2, 1e-12);
  EXPECT_NEAR(p.header->getDouble("HR.Min"), 1.2, 1e-12);
  // The message carries the "DateTime" of the header, so the expected text depends on the default
  // date of HeaderFields.
  const std::string context =
      "[h] PMemExerciseParser::checkHeaderMinMaxValues: (2024-06-15T08:30:05)";
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, context + " Speed max < avg"));
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, context + " HR max < min"));
}

// Calls the helpers directly on a small container, without a block or a parser.
TEST(Header, ValidateMinMaxSetsTheMiddle) {
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    LogCapture log;
    auto c = LogContainerFactory::create(kind);
    c->setDouble("T.Min", 1);
    c->setDouble("T.Max", 4);
    c->setDouble("T.Avg", 9);
    Logging::validateMinMaxDouble(c, "T", "ctx");
    // 9 lies above the maximum, so the average becomes (1 + 4) / 2.
    EXPECT_DOUBLE_EQ(c->getDouble("T.Avg"), 2.5);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ctx T avg not between min and max"));
    auto i = LogContainerFactory::create(kind);
    i->setInt("T.Min", 1);
    i->setInt("T.Max", 4);
    i->setInt("T.Avg", -3);
    Logging::validateMinMaxInt(i, "T", "ctx");
    // The integer helper drops the fraction: 5 / 2 gives 2. Here the bad average lies below the
    // minimum, so both sides are covered.
    EXPECT_EQ(i->getInt("T.Avg"), 2);
    auto minOnly = LogContainerFactory::create(kind);
    minOnly->setDouble("T.Min", 3);
    minOnly->setDouble("T.Avg", 2);
    Logging::validateMinMaxDouble(minOnly, "T", "ctx");
    // Without a maximum there is no middle; an average below the minimum is raised to it.
    EXPECT_DOUBLE_EQ(minOnly->getDouble("T.Avg"), 3);
  }
}

// A stored length with its unit code, and the metres expected from them.
struct PoolCase {
  std::uint16_t value;
  std::uint8_t unit;
  int expected;  // -1: no "PoolLength"
};

class HeaderPool : public ::testing::TestWithParam<PoolCase> {};

// The raw value and unit must never reach the header; they are merged into one "PoolLength", or
// into nothing for a length of 0.
TEST_P(HeaderPool, LengthInWholeMetres) {
  HeaderFields f;
  f.poolLengthValue = GetParam().value;
  f.poolLengthUnit = GetParam().unit;
  const Parsed p = parseHeader(f, HeaderLayout::V128, "2.0");
  EXPECT_FALSE(p.header->hasProperty("PoolLengthValue"));
  EXPECT_FALSE(p.header->hasProperty("PoolLengthUnit"));
  if (GetParam().expected < 0) {
    EXPECT_FALSE(p.header->hasProperty("PoolLength"));
  } else {
    EXPECT_EQ(p.header->getUint("PoolLength"), static_cast<unsigned>(GetParam().expected));
  }
}

// Unit 0 keeps the number. With unit 1, 25 gives 22, as 25 * 0.9144 = 22.86 loses its fraction
// instead of being rounded. Unit 7 is converted the same way, 45.72 to 45, so the conversion is
// not tied to code 1.
INSTANTIATE_TEST_SUITE_P(Pools, HeaderPool,
                         ::testing::Values(PoolCase{25, 1, 22}, PoolCase{25, 0, 25},
                                           PoolCase{0, 1, -1}, PoolCase{50, 7, 45}));

// Keeps one parser for all blocks, which parseHeader cannot do as it makes a new one for each
// call.
TEST(Header, SecondHeaderReplacesTheFirst) {
  auto log = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  PMemExerciseParser parser(builtinLogOptions(), log, false, "h");
  HeaderFields f;
  Bytes block = headerBlock(f, HeaderLayout::V128);
  parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  f.day = 20;
  block = headerBlock(f, HeaderLayout::V128);
  parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  EXPECT_EQ(log->getString("header.DateTime"), "2024-06-20T08:30:05");
  // The container still has a single child, so the second header took the place of the first and
  // was not added beside it.
  EXPECT_EQ(log->size(), 1u);
  // A block of nothing but its id byte: the record length is 0, which is logged as an error and
  // must leave the earlier header as it was.
  const unsigned char empty[] = {1};
  LogCapture capture;
  parser.processDataBuffer(empty, 1);
  EXPECT_TRUE(capture.has(LOG_LEVEL_ERROR, "[h] PMemExerciseParser::processHeader: size == 0"));
  EXPECT_EQ(log->getString("header.DateTime"), "2024-06-20T08:30:05");
}

}  // namespace
