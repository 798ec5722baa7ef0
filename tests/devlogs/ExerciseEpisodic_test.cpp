// Episodic records of exercise logs made by the episodic fixtures: the
// dispatch by data id and the record framing, every record kind's length
// check, GPS user points and fixes with their UTC reference, laps and
// marks, swimming turn sequences, sensor sources, R-R data, rules and apps
// with their output slots, and the firmware version; a stored slice with
// every kind through both container kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "devlogs/EpisodicFixture.h"
#include "devlogs/PMemExerciseParser.h"
#include "support/LogCapture.h"

namespace {

using namespace ExerciseFixture;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Logging::PMemExerciseParser;
using TestSupport::LogCapture;
namespace pt = boost::property_tree;

constexpr double kPi = 3.14159265358979323846;
// The expected angles go through this helper because the log holds latitude, longitude and heading
// in radians, while the test data is easier to read in degrees: rad(90) is about 1.5708.
double rad(double degrees) { return degrees / 180 * kPi; }

// Tests that loop over these two build a fresh log and parser per kind, so an expectation has to
// hold for the property tree and the JSON container alike. Tests without the loop use the property
// tree.
const LogContainer::ContainerType kKinds[] = {LogContainer::CONTAINER_PTREE,
                                              LogContainer::CONTAINER_JSON};

// Options for a parser that can read marks with a location. The defaults define the shot mark (id
// 32) and the catch mark (id 33); a mark whose id has no definition is dropped, so a test that
// passes its own list must include the ids it feeds. The distance source names come from the same
// options.
pt::ptree optionsWithLocations(const std::vector<LocationDefinition>& definitions = {
                                   LocationDefinition{}, LocationDefinition{33, "Catch"}}) {
  pt::ptree options = builtinLogOptions();
  addEpisodicDefinitions(options, definitions);
  setDistanceSources(options, catalogueDistanceSources());
  return options;
}

// A log and a parser writing into it, driven block by block without a stored slice around them.
// Nothing here calls finalize, so a test that needs what finalize writes calls it on the parser
// itself. The "p" given to the parser is the name that shows up as "[p]" in the expected log
// lines.
struct EpisodicRun {
  explicit EpisodicRun(LogContainer::ContainerType kind = LogContainer::CONTAINER_PTREE,
                       const pt::ptree& options = optionsWithLocations())
      : log(LogContainerFactory::create(kind)), parser(options, log, false, "p") {}
  // Hands over one whole block, including its leading type byte. Blocks are read in the order they
  // are fed, and state such as the current descriptors, the last periodic time and the last GPS
  // fix carries over from one call to the next.
  void feed(const Bytes& block) {
    parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  }
  // time is in milliseconds and counts from the last periodic sample: after periodicAt(10000), a
  // record at 2500 lands at 12.5 s. Without a periodic sample it counts from 0.
  void episodic(std::uint32_t time, std::uint8_t id, const Bytes& payload = {}) {
    feed(episodicBlock(time, id, payload));
  }
  // A log without the Samples property counts as 0, so a test can check that nothing was added
  // without the array having to exist.
  std::size_t samples() const {
    return log->hasProperty("Samples") ? log->getArray("Samples")->size() : 0;
  }
  std::shared_ptr<LogContainer> sample(std::size_t i) {
    return log->getArray("Samples")->getContainer(i);
  }
  // Needs at least one sample: with none, samples() - 1 wraps to the largest size_t. Tests that
  // may have an empty log assert the count first.
  std::shared_ptr<LogContainer> last() { return sample(samples() - 1); }
  // A periodic sample at the given time (s), optionally with an altitude.
  void periodicAt(std::uint32_t timeMs) {
    // The descriptors must come first, since they tell the parser how to read the next periodic
    // record: one field, id 6 (the time), at offset 0 and 4 bytes long. The value is given in
    // milliseconds.
    feed(descriptorsBlock({{6, 0, 4}}));
    feed(PeriodicRecord(4).put(0, 4, timeMs).block());
  }
  // Declared before the parser because members are built in declaration order, and the parser's
  // constructor is handed this log.
  std::shared_ptr<LogContainer> log;
  PMemExerciseParser parser;
};

// ---- Dispatch and framing ----------------------------------------------------

struct DispatchCase {
  // Used as the test's name suffix by the lambda at the end of the instantiation, so it has to be
  // unique within the suite and made of letters and digits.
  const char* name;
  // The whole block rather than an id and payload, so that a case can also be cut off before the
  // record's time and id are complete.
  Bytes block;
  const char* message;  // "" = nothing logged by the parser
};

// Has no members of its own; the class exists because TEST_P and INSTANTIATE_TEST_SUITE_P tie the
// test to its cases by this name.
class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AddsNothingAndLogsTheCase) {
  // Created before the run, so that lines logged while the parser is being built are captured too.
  LogCapture capture;
  EpisodicRun run;
  run.feed(GetParam().block);
  EXPECT_EQ(run.samples(), 0u);
  // The firmware record writes under Device instead of adding a sample, so a sample count of 0
  // alone would not show that nothing was written.
  EXPECT_FALSE(run.log->hasProperty("Device"));
  if (*GetParam().message) {
    EXPECT_TRUE(capture.contains(GetParam().message)) << GetParam().message;
  } else {
    // A silent case forbids just the lines that name the parser; what other code logs meanwhile
    // does not fail the test.
    for (const auto& [level, line] : capture.lines())
      EXPECT_EQ(line.find("PMemExerciseParser"), std::string::npos) << line;
  }
}

// The sizes in the last three messages leave out the type byte 3: Bytes{3} has size 0 and Bytes{3,
// 1, 2, 3, 4} has size 4, one short of the 5 bytes that the u32 time and u8 id take. An id with no
// payload, such as 4, is therefore a complete record. Id 34 is the first one past the catch mark
// (33), and 255 is the largest the byte can hold. The time reference belongs here because it is
// kept for later use and adds no sample.
INSTANTIATE_TEST_SUITE_P(
    Records, Dispatch,
    ::testing::Values(
        DispatchCase{"PauseIdSilent", episodicBlock(0, 4), ""},
        DispatchCase{"GpsTestSilent", episodicBlock(0, 1, Bytes(8, 1)), ""},
        DispatchCase{"AccSilent", episodicBlock(0, 3, Bytes(8, 1)), ""},
        DispatchCase{"RestartSilent", episodicBlock(0, 5), ""},
        DispatchCase{"TtffSilent", episodicBlock(0, 7, Bytes(2, 1)), ""},
        DispatchCase{"Id18Silent", episodicBlock(0, 18), ""},
        DispatchCase{"Id27Silent", episodicBlock(0, 27), ""},
        DispatchCase{"Id22Unknown", episodicBlock(0, 22),
                     "[p] PMemExerciseParser::processEpisodic: Unknown or invalid episodic data "
                     "id: 22"},
        DispatchCase{"Id23Unknown", episodicBlock(0, 23), "episodic data id: 23"},
        DispatchCase{"Id0Unknown", episodicBlock(0, 0), "episodic data id: 0"},
        DispatchCase{"Id34Unknown", episodicBlock(0, 34), "episodic data id: 34"},
        DispatchCase{"Id255Unknown", episodicBlock(0, 255), "episodic data id: 255"},
        DispatchCase{"DebugDataRemoved", episodicBlock(0, 14, Bytes(20, 1)),
                     "[p] PMemExerciseParser::processEpisodicGPSDebugData: Old debugging output "
                     "formatting removed"},
        DispatchCase{"TimeReferenceKept",
                     episodicBlock(0, 12, gpsTimeReference(2014, 2, 14, 10, 20, 30)),
                     "received GPS time reference for fix offsets: 2014-02-14 10:20:30"},
        DispatchCase{"EmptyRecord", Bytes{3}, "[p] PMemExerciseParser::processEpisodic: size == 0"},
        DispatchCase{"OneByte", Bytes{3, 1}, "processEpisodic: invalid data size 1"},
        DispatchCase{"FourBytes", Bytes{3, 1, 2, 3, 4}, "processEpisodic: invalid data size 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every kind with a layout: one byte short is logged and dropped, and the
// next record is read as usual.
struct ShortCase {
  const char* name;
  std::uint8_t id;
  Bytes payload;  // the full record; the case cuts its last byte
  const char* message;
};

class ShortRecord : public ::testing::TestWithParam<ShortCase> {};

// Feeds the cut record and then the full one to the same parser. The second step shows that a
// refused record leaves no state behind that would spoil the next. A case needs at least one
// payload byte, since pop_back on an empty vector is undefined.
TEST_P(ShortRecord, IsDroppedAndTheLogGoesOn) {
  const ShortCase& c = GetParam();
  for (const auto kind : kKinds) {
    LogCapture capture;
    EpisodicRun run(kind);
    Bytes cut = c.payload;
    cut.pop_back();
    run.episodic(0, c.id, cut);
    EXPECT_EQ(run.samples(), 0u);
    EXPECT_FALSE(run.log->hasProperty("Device"));
    // An empty message is stricter here than in Dispatch: nothing may be logged at all, by
    // whatever code.
    if (*c.message) {
      EXPECT_TRUE(capture.contains(c.message)) << c.message;
    } else {
      EXPECT_TRUE(capture.lines().empty());
    }
    run.episodic(1000, c.id, c.payload);
    // Firmware data goes to Device and adds no sample, so either result counts as the full record
    // having been read.
    EXPECT_TRUE(run.samples() >= 1u || run.log->hasProperty("Device"));
  }
}

// The size in a message is what is left after the cut, so a full lap of 26 bytes is reported as 25
// and a one-byte distance source as 0. If a record's layout changes length, its number here has to
// change with it. In RawGeodetic the argument 41 is the message type, while the 41 in the text is
// the remaining size.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShortRecord,
    ::testing::Values(
        ShortCase{"RawGeodetic", 2, gpsRawMessage(41, 1, 2, 3),
                  "processEpisodicRawGpsData: invalid data size 41"},
        ShortCase{"RawEmpty", 2, Bytes{7}, "processEpisodicRawGpsData: invalid data size 0"},
        ShortCase{"DistanceSource", 8, Bytes{2},
                  "processEpisodicDistanceSource: invalid data size 0"},
        ShortCase{"Lap", 9, lapRecord({}),
                  "Skipping a lap because of incompatible structs, size 25 vs 26 bytes"},
        ShortCase{"GpsTest", 11, gpsTestData(1, 2, 3, 4, 5, 6),
                  "processEpisodicGPSTestData: invalid data size 12"},
        ShortCase{"AltitudeSource", 13, altitudeSource(0, 1, 2),
                  "processEpisodicAltitudeSource: invalid data size 4"},
        ShortCase{"SmallFix", 16, gpsSmallFix(1, 2, 3, 4, 5),
                  "processEpisodicGpsData: invalid data size 7"},
        ShortCase{"TinyFix", 17, gpsTinyFix(1, 2, 3),
                  "processEpisodicGpsData: invalid data size 2"},
        ShortCase{"Rule", 19, ruleRecord(1, 2, 1), "processEpisodicRule: invalid data size 8"},
        ShortCase{"Turn", 20, swimTurn({}), ""},
        ShortCase{"Stroke", 21, stroke(1), "processSwimmingStroke: invalid data size 0"},
        ShortCase{"ActivityChange", 24, activityChange(3, 1),
                  "processMultiSportActChange: invalid data size 5"},
        ShortCase{"AppData", 25, appRecord({}), "processEpisodicAppData: invalid data size 67"},
        ShortCase{"CadenceSource", 26, Bytes{16},
                  "processEpisodicCadenceSource: invalid data size 0"},
        ShortCase{"Firmware", 28, firmwareVersion(1, 2, 3, 2014, 1, 2, 3, 4),
                  "processEpisodicFwVersion: invalid data size 11"},
        ShortCase{"Stroke2", 29, stroke2(1), "processSwimmingStroke2: invalid data size 1"},
        ShortCase{"IntervalMark", 30, intervalMark({}),
                  "processEpisodicAppRuleIntervalMark: invalid data size 81"},
        ShortCase{"PerformanceMark", 31, performanceMark(1, 0),
                  "processEpisodicPerformanceSportMark: invalid data size 15"},
        ShortCase{"ShotMark", 32, shotMark(0, 0), "processEpisodicShotMark: invalid data size 7"},
        ShortCase{"CatchMark", 33, catchMark(0, 0, 0, 0),
                  "processEpisodicCatchMark: invalid data size 15"}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept apart from ShortRecord, whose last step expects a sample or a Device entry from the full
// record; a time reference gives neither. The full payload is 14 bytes, and the refusal is logged
// by processEpisodic itself rather than by a handler of its own.
TEST(Episodic, TimeReferenceOfThirteenBytesIsDropped) {
  LogCapture capture;
  EpisodicRun run;
  Bytes reference = gpsTimeReference(2014, 2, 14, 10, 20, 30);
  reference.pop_back();
  run.episodic(0, 12, reference);
  EXPECT_TRUE(capture.contains("processEpisodic: invalid data size 13"));
  EXPECT_FALSE(capture.contains("received GPS time reference"));
}

// ---- GPS user points ---------------------------------------------------------

TEST(GpsUserPoint, NineBytesReadZeros) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // Altitude 55 and heading 100 are nonzero on purpose: reading 0.0 for them after the cut to 9
    // bytes shows that the missing bytes are taken as zeros and that the short point is still
    // accepted.
    Bytes point = gpsUserPoint({0, 0, 55, 100, 9});
    point.resize(9);
    run.episodic(0, 10, point);
    ASSERT_EQ(run.samples(), 1u);
    const auto s = run.last();
    EXPECT_DOUBLE_EQ(s->getDouble("GPSAltitude"), 0.0);
    EXPECT_DOUBLE_EQ(s->getDouble("GPSHeading"), 0.0);
    EXPECT_DOUBLE_EQ(s->getDouble("EHPE"), 0.0);
    EXPECT_DOUBLE_EQ(s->getDouble("Latitude"), 0.0);
    EXPECT_FALSE(s->hasProperty("Time"));
    EXPECT_FALSE(s->hasProperty("UTC"));
  }
}

struct PointCase {
  const char* name;
  // Raw record values: latitude and longitude in 1e-7 degrees, altitude in metres and heading in
  // hundredths of a degree, so 36001 stands for 360.01.
  GpsUserPoint point;
  // Whether the sample is expected to hold these keys; a value outside its limits removes its own
  // key and leaves the others.
  bool position, altitude, heading;
  const char* message;
};

class GpsUserPointLimits : public ::testing::TestWithParam<PointCase> {};

TEST_P(GpsUserPointLimits, KeepTheSampleWithoutWhatIsOutside) {
  const PointCase& c = GetParam();
  LogCapture capture;
  EpisodicRun run;
  run.episodic(0, 10, gpsUserPoint(c.point));
  ASSERT_EQ(run.samples(), 1u);
  const auto s = run.last();
  // Latitude and longitude stand or fall together. In LatitudeJustAbove the longitude is 0 and
  // within its limits, yet neither key is written.
  EXPECT_EQ(s->hasProperty("Latitude"), c.position);
  EXPECT_EQ(s->hasProperty("Longitude"), c.position);
  EXPECT_EQ(s->hasProperty("GPSAltitude"), c.altitude);
  EXPECT_EQ(s->hasProperty("GPSHeading"), c.heading);
  EXPECT_TRUE(s->hasProperty("EHPE"));
  if (c.position) {
    EXPECT_NEAR(s->getDouble("Latitude"), rad(c.point.latitude * 1e-7), 1e-12);
    EXPECT_NEAR(s->getDouble("Longitude"), rad(c.point.longitude * 1e-7), 1e-12);
  }
  if (c.altitude) {
    EXPECT_DOUBLE_EQ(s->getDouble("GPSAltitude"), c.point.altitude);
  }
  if (*c.message) {
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
  } else {
    // Checks the error level alone, so a point within the limits may still cause lines at other
    // levels.
    EXPECT_TRUE(capture.linesAt(LOG_LEVEL_ERROR).empty());
  }
}

// The limits are inclusive. 900000000 is 90 degrees and passes; 900000001 is refused although the
// message shows 90.000000, as six decimals hide the extra 0.0000001. Altitude passes from -1000 to
// 10000 and a heading of 36000 (360 degrees) is still in. The texts are matched character for
// character, so a change to the parser's wording has to be made here as well.
INSTANTIATE_TEST_SUITE_P(
    Points, GpsUserPointLimits,
    ::testing::Values(
        PointCase{"Bounds", {900000000, -1800000000, 0, 36000, 3}, true, true, true, ""},
        PointCase{"LatitudeJustAbove",
                  {900000001, 0, 0, 0, 3},
                  false,
                  true,
                  true,
                  "processEpisodicGPS: gps lat/lon is outside of limits (90.000000 0.000000)"},
        PointCase{"LongitudeBelow",
                  {0, -1800000001, 0, 0, 3},
                  false,
                  true,
                  true,
                  "gps lat/lon is outside of limits"},
        PointCase{"AltitudeLow", {0, 0, -1000, 0, 3}, true, true, true, ""},
        PointCase{"AltitudeHigh", {0, 0, 10000, 0, 3}, true, true, true, ""},
        PointCase{"AltitudeBelow",
                  {0, 0, -1001, 0, 3},
                  true,
                  false,
                  true,
                  "PMemExerciseParser:::processEpisodicGPS: gps altitude is outside of limits "
                  "(-1001.000000)"},
        PointCase{"AltitudeAbove",
                  {0, 0, 10001, 0, 3},
                  true,
                  false,
                  true,
                  "gps altitude is outside of limits (10001.000000)"},
        PointCase{"HeadingAbove",
                  {0, 0, 0, 36001, 3},
                  true,
                  true,
                  false,
                  "GPS heading outsied of limits (360.010000)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The one sample counted at the end is the base fix's own: once a fix with a valid date has been
// read, a user point is ignored.
TEST(GpsUserPoint, AfterTheFirstFixIsDropped) {
  EpisodicRun run;
  run.episodic(0, 15, gpsBaseFix({}));
  ASSERT_TRUE(run.parser.hasFirstFix());
  run.episodic(10, 10, gpsUserPoint({1, 2, 3, 4, 5}));
  EXPECT_EQ(run.samples(), 1u);
}

// ---- GPS fixes ---------------------------------------------------------------

struct NavTypeCase {
  std::uint16_t type;
  const char* hex;
  const char* explanation;
};

class NavType : public ::testing::TestWithParam<NavTypeCase> {};

TEST_P(NavType, GivesItsTextAndHex) {
  EpisodicRun run;
  GpsBaseFix fix;
  fix.navType = GetParam().type;
  run.episodic(0, 15, gpsBaseFix(fix));
  EXPECT_EQ(run.last()->getString("NavType"), GetParam().hex);
  EXPECT_EQ(run.last()->getString("NavTypeExplanation"), GetParam().explanation);
}

// The low three bits pick the solution, bits 4 and 5 together the altitude hold, and further bits
// each add a text, from low to high. 0x00A4 has 4 in the low bits ("4 or more SV KF solution"),
// bit 5 without bit 4 ("user alti hold") and bit 7 ("DGPS corr"). 0x3E51 has 1 in the low bits,
// then bits 4, 6, 9, 10, 12 and 13 for its six texts; its bit 11 adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Bits, NavType,
    ::testing::Values(
        NavTypeCase{0x0000, "0x0000", "no fix"},
        // Bits 4 and 5 both set: the always-hold mode.
        NavTypeCase{0x00BC, "0x00bc",
                    "4 or more SV KF solution, trickle, always alti hold, DGPS corr"},
        NavTypeCase{0x0037, "0x0037", "DR solution (see bits 8, 14-15), always alti hold"},
        NavTypeCase{0x00A4, "0x00a4", "4 or more SV KF solution, user alti hold, DGPS corr"},
        NavTypeCase{0x3E51, "0x3e51",
                    "1-SV KF solution, KF alti hold, DOP exceeded, overdetermined, velo DR "
                    "timeout, invalid velocity, alti hold disabled"},
        // Bits 8, 11, 14 and 15 are not interpreted.
        NavTypeCase{0xC906, "0xc906", "3-D least-squares solution"}));

TEST(GpsFix, BaseFixWritesItsKeysAndTwelveSatellites) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // Gives the fix a time to count from: 10000 ms here and 2500 ms in the record make the 12.5 s
    // checked below.
    run.periodicAt(10000);
    GpsBaseFix fix;
    fix.navValid = 1;
    // State 0xA0 has bits 5 and 7 set and the next satellite's 0x20 just bit 5. The pair tells the
    // two flags apart: bit 5 gives CodeLocked and bit 7 Ephemeris.
    fix.satellite[0] = {12, 0xA0, 40};
    fix.satellite[1] = {5, 0x20, 30};
    run.episodic(2500, 15, gpsBaseFix(fix));
    const auto s = run.last();
    EXPECT_EQ(s->getString("SampleType"), "gps-base");
    EXPECT_EQ(s->getString("NavValid"), "not validated");
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), 12.5);
    EXPECT_EQ(s->getString("UTC"), "2014-02-14T10:20:30.500Z");
    EXPECT_NEAR(s->getDouble("Latitude"), rad(60.0), 1e-12);
    EXPECT_NEAR(s->getDouble("Longitude"), rad(25.0), 1e-12);
    EXPECT_DOUBLE_EQ(s->getDouble("GPSAltitude"), 123.45);
    EXPECT_NEAR(s->getDouble("GPSHeading"), rad(90.0), 1e-12);
    EXPECT_DOUBLE_EQ(s->getDouble("GPSSpeed"), 2.5);
    EXPECT_DOUBLE_EQ(s->getDouble("GpsHDOP"), 2.0);
    EXPECT_DOUBLE_EQ(s->getDouble("EHPE"), 15.0);
    // The count comes from a field of its own, not from the list: it is 7 although two satellites
    // are filled in, and the array below has 12 entries regardless.
    EXPECT_EQ(s->getUint("NumberOfSatellites"), 7u);
    const auto satellites = s->getArray("Satellites");
    ASSERT_EQ(satellites->size(), 12u);
    const auto first = satellites->getContainer(0);
    EXPECT_DOUBLE_EQ(first->getDouble("SV"), 12);
    EXPECT_DOUBLE_EQ(first->getDouble("SNR"), 40);
    EXPECT_TRUE(first->getBool("CodeLocked"));
    EXPECT_TRUE(first->getBool("Ephemeris"));
    EXPECT_EQ(first->getString("Custom"), "State 0xa0");
    EXPECT_FALSE(first->hasProperty("State"));
    EXPECT_TRUE(satellites->getContainer(1)->getBool("CodeLocked"));
    EXPECT_FALSE(satellites->getContainer(1)->getBool("Ephemeris"));
    // An unused slot is written too. Its state reads "State 0" without the 0x prefix that nonzero
    // states carry.
    EXPECT_EQ(satellites->getContainer(11)->getString("Custom"), "State 0");
  }
}

TEST(GpsFix, ShortBaseFixReadsZerosBeyondItsEnd) {
  EpisodicRun run;
  GpsBaseFix fix;
  fix.satellite[0] = {12, 0xA0, 40};
  fix.satellite[1] = {5, 0x2000, 30};  // state high byte at 40, cut off
  Bytes bytes = gpsBaseFix(fix);
  // Keeps offsets 0 to 39. The second state 0x2000 is stored as 00 20, so its low byte 00 stays,
  // its high byte is lost and the state reads as 0. The satellites beyond the cut still appear,
  // filled from zeros.
  bytes.resize(40);
  run.episodic(0, 15, bytes);
  const auto satellites = run.last()->getArray("Satellites");
  ASSERT_EQ(satellites->size(), 12u);
  EXPECT_EQ(satellites->getContainer(0)->getString("Custom"), "State 0xa0");
  EXPECT_EQ(satellites->getContainer(1)->getString("Custom"), "State 0");
}

// A base fix follows the same altitude and heading limits as a user point, though its altitude is
// stored in centimetres: 1000100 is 10001 m, one above the limit. The sample itself stays.
TEST(GpsFix, OutOfRangeAltitudeAndHeadingAreLeftOut) {
  EpisodicRun run;
  GpsBaseFix fix;
  fix.altitude = 1000100;  // 10001 m
  fix.heading = 36001;
  run.episodic(0, 15, gpsBaseFix(fix));
  EXPECT_FALSE(run.last()->hasProperty("GPSAltitude"));
  EXPECT_FALSE(run.last()->hasProperty("GPSHeading"));
}

TEST(GpsFix, SmallFixMovesTheBaseAndTinyFixTheLast) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    run.episodic(0, 15, gpsBaseFix({}));
    // The offsets are in steps of 1e-6 degrees, ten times the base's unit: 5 adds 50 to 600000000
    // and -3 takes 30 from 250000000. The 31500 is milliseconds within the minute; date, hour and
    // minute come from the base fix, giving 10:20:31.5.
    run.episodic(1000, 16, gpsSmallFix(5, -3, 31500, 12, 9));
    auto s = run.last();
    EXPECT_EQ(s->getString("SampleType"), "gps-small");
    EXPECT_NEAR(s->getDouble("Latitude"), rad((600000000 + 50) * 1e-7), 1e-13);
    EXPECT_NEAR(s->getDouble("Longitude"), rad((250000000 - 30) * 1e-7), 1e-13);
    EXPECT_DOUBLE_EQ(s->getDouble("EHPE"), 12.0);
    EXPECT_EQ(s->getUint("NumberOfSatellites"), 9u);
    EXPECT_EQ(s->getString("UTC"), "2014-02-14T10:20:31.500Z");
    EXPECT_FALSE(s->hasProperty("Satellites"));
    // The tiny fix starts from the small one, EHPE held at 7 m.
    run.episodic(2000, 17, gpsTinyFix(1, 2, 0xFF));
    s = run.last();
    EXPECT_EQ(s->getString("SampleType"), "gps-tiny");
    // Tiny offsets use the same step but start from the small fix: 50 + 10 = 60 for latitude and
    // -30 + 20 = -10 for longitude. Counted from the base they would give 10 and 20, so these two
    // lines tell the two starting points apart.
    EXPECT_NEAR(s->getDouble("Latitude"), rad((600000000 + 60) * 1e-7), 1e-13);
    EXPECT_NEAR(s->getDouble("Longitude"), rad((250000000 - 10) * 1e-7), 1e-13);
    EXPECT_DOUBLE_EQ(s->getDouble("EHPE"), 7.0);
    EXPECT_FALSE(s->hasProperty("NumberOfSatellites"));
    // 0xFF: 63 s within the minute, into the next minute.
    EXPECT_EQ(s->getString("UTC"), "2014-02-14T10:21:03Z");
    // A second small fix starts from the base again.
    run.episodic(3000, 16, gpsSmallFix(0, 0, 0, 1, 1));
    EXPECT_NEAR(run.last()->getDouble("Latitude"), rad(60.0), 1e-13);
  }
}

// With no base, position and date are both zero. The offset of 5 then gives 50e-7 degrees, and the
// date 0-0-0 is refused, so the sample is written without UTC rather than dropped.
TEST(GpsFix, SmallFixBeforeAnyBaseStartsFromZero) {
  LogCapture capture;
  EpisodicRun run;
  run.episodic(0, 16, gpsSmallFix(5, -5, 1000, 2, 3));
  const auto s = run.last();
  EXPECT_NEAR(s->getDouble("Latitude"), rad(50e-7), 1e-15);
  EXPECT_NEAR(s->getDouble("Longitude"), rad(-50e-7), 1e-15);
  EXPECT_FALSE(s->hasProperty("UTC"));
  EXPECT_TRUE(capture.contains("invalid UTC timestamp 0-0-0 0:0:1000(ms)"));
}

TEST(GpsFix, InvalidDateGivesNoUtcAndALaterFixBecomesTheFirst) {
  LogCapture capture;
  EpisodicRun run;
  run.episodic(0, 9, lapRecord({}));
  GpsBaseFix bad;
  // The base fix's month is February, so day 30 fits the field but is not a date. The fix still
  // gives a sample; it just does not count as the first fix, which is what later UTC times are
  // worked out from.
  bad.day = 30;
  run.episodic(1000, 15, gpsBaseFix(bad));
  EXPECT_TRUE(
      capture.contains("[p] PMemExerciseParser::processEpisodicGpsData: invalid UTC timestamp "
                       "2014-2-30 10:20:30500(ms)"));
  EXPECT_FALSE(run.last()->hasProperty("UTC"));
  EXPECT_FALSE(run.parser.hasFirstFix());
  run.episodic(3000, 17, gpsTinyFix(0, 0, 0));  // from the bad base: still invalid
  EXPECT_FALSE(run.parser.hasFirstFix());
  run.episodic(5000, 15, gpsBaseFix({}));
  EXPECT_TRUE(run.parser.hasFirstFix());
  EXPECT_EQ(run.last()->getString("UTC"), "2014-02-14T10:20:30.500Z");
  // Samples after the first fix get the UTC of their time.
  run.episodic(7250, 32, shotMark(0, 0));
  // The valid fix at 5000 ms was 10:20:30.500; the mark comes 7250 - 5000 = 2250 ms later, hence
  // 10:20:32.750.
  EXPECT_EQ(run.last()->getString("UTC"), "2014-02-14T10:20:32.750Z");
}

TEST(GpsFix, YearsOutsideTheCalendarGiveNoUtc) {
  // 1399 and 10000 are four- and five-digit years that the parser refuses, and 65535 is the
  // largest the 16-bit field can hold. The sample is still written, but it must not become the UTC
  // reference.
  for (const std::uint16_t year : {1399, 10000, 65535}) {
    EpisodicRun run;
    GpsBaseFix fix;
    fix.year = year;
    run.episodic(0, 15, gpsBaseFix(fix));
    EXPECT_FALSE(run.last()->hasProperty("UTC")) << year;
    EXPECT_FALSE(run.parser.hasFirstFix());
  }
}

TEST(GpsRaw, GeodeticMessageWritesFiveKeys) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    run.episodic(1500, 2, gpsRawMessage(41, 0x0102, 0x0304, 0x0506));
    auto s = run.last();
    // Five raw keys plus Time. For message type 7 below there are three: the type, the hex text
    // and Time, because the other raw fields are read from the geodetic message (type 41) alone.
    EXPECT_EQ(s->size(), 6u);
    EXPECT_EQ(s->getUint("GPSRawMessageType"), 41u);
    EXPECT_EQ(s->getUint("GPSRawNavValid"), 0x0102u);
    EXPECT_EQ(s->getUint("GPSRawNavType"), 0x0304u);
    EXPECT_EQ(s->getUint("GPSRawSpeedOverGround"), 0x0506u);
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), 1.5);
    // 41 is 0x29. The bytes 01 02 behind it are 0x0102, so values inside a raw message are stored
    // high byte first, unlike the little-endian fields of the records around it. Fifteen
    // characters cover five bytes at three characters each.
    EXPECT_EQ(s->getString("GPSRawMessage").substr(0, 15), "29 01 02 03 04 ");
    run.episodic(0, 2, gpsRawMessage(7));
    s = run.last();
    EXPECT_EQ(s->size(), 3u);
    EXPECT_EQ(s->getString("GPSRawMessage"), "07 a0 b0 c0");
  }
}

TEST(GpsTestData, ConvertsItsFields) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // Speed is in hundredths (250 gives 2.5), the DOP values in fifths (10 gives 2.0 and 15 gives
    // 3.0) and the error estimates in hundredths (1500 gives 15.0). The satellite count is taken
    // as it is.
    run.episodic(500, 11, gpsTestData(250, 7, 10, 15, 1500, 2000));
    const auto s = run.last();
    EXPECT_DOUBLE_EQ(s->getDouble("GPSSpeedOverGround"), 2.5);
    EXPECT_DOUBLE_EQ(s->getDouble("NumberOfSatellites"), 7);
    EXPECT_DOUBLE_EQ(s->getDouble("GpsHDOP"), 2.0);
    EXPECT_DOUBLE_EQ(s->getDouble("GpsVDOP"), 3.0);
    EXPECT_DOUBLE_EQ(s->getDouble("EHPE"), 15.0);
    EXPECT_DOUBLE_EQ(s->getDouble("EVPE"), 20.0);
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), 0.5);
  }
}

// ---- Laps and marks ----------------------------------------------------------

struct LapCase {
  const char* name;
  Lap lap;
  // Record time in milliseconds, while expectedTime is in seconds and can differ from it: some
  // pause laps in the first second are moved to 0.
  std::uint32_t time;
  const char* eventKey;  // "" = dropped
  const char* typeText;  // "" = numeric type kept
  const char* state;
  double expectedTime;
  // The lap's own date and time, written without a trailing Z. It is used as long as no GPS fix
  // has given a reference.
  const char* utc;
};

class LapMark : public ::testing::TestWithParam<LapCase> {};

TEST_P(LapMark, GivesItsEvent) {
  const LapCase& c = GetParam();
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    run.episodic(c.time, 9, lapRecord(c.lap));
    if (!*c.eventKey) {
      EXPECT_EQ(run.samples(), 0u);
      // Goes on to the next container kind; a return would leave the JSON container untested for
      // dropped laps.
      continue;
    }
    ASSERT_EQ(run.samples(), 1u);
    const auto s = run.last();
    ASSERT_TRUE(s->hasProperty(c.eventKey)) << c.eventKey;
    const auto event = s->getContainer(c.eventKey);
    if (*c.typeText) {
      EXPECT_EQ(event->getString("Type"), c.typeText);
    } else {
      EXPECT_DOUBLE_EQ(event->getDouble("Type"), c.lap.type);
    }
    // Lap duration is stored in tenths of a second, so the default 125 is expected as 12.5.
    // Distance is compared unscaled.
    EXPECT_DOUBLE_EQ(event->getDouble("Duration"), c.lap.duration / 10.0);
    EXPECT_DOUBLE_EQ(event->getDouble("Distance"), c.lap.distance);
    // State is written for pause laps, "True" at the start and "False" at the end; the other
    // events must not carry the key.
    EXPECT_EQ(event->hasProperty("State"), *c.state != 0);
    if (*c.state) {
      EXPECT_EQ(event->getString("State"), c.state);
    }
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), c.expectedTime);
    EXPECT_EQ(s->getString("UTC"), c.utc);
  }
}

// The nonzero default duration matters for pause laps: a late pause start with duration 0 is
// dropped. The date and distance stay at the defaults of Lap.
Lap lapOf(std::uint8_t type, std::uint32_t duration = 125) {
  Lap lap;
  lap.type = type;
  lap.duration = duration;
  return lap;
}
Lap lapDated(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour) {
  Lap lap;
  lap.year = year;
  lap.month = month;
  lap.day = day;
  lap.hour = hour;
  return lap;
}

// A pause start (type 2) without a duration is kept at 500 ms but dropped at 5000 ms, as is type
// 30; with a duration of 10 it is kept at 5000 ms. A pause end (31) at 900 ms moves to 0, while at
// 1900 ms it stays at 1.9 s. Bad dates and bad times are replaced separately: 2150-13-40 becomes
// 1980-01-01 with the time kept, and hour 24 turns the whole time into 01:00:00 with the date
// kept.
INSTANTIATE_TEST_SUITE_P(
    Types, LapMark,
    ::testing::Values(
        LapCase{"Manual", lapOf(1), 2000, "Events.Lap", "Manual", "", 2.0, "2014-07-09T08:05:30"},
        LapCase{"Distance", lapOf(0), 0, "Events.Lap", "Distance", "", 0.0, "2014-07-09T08:05:30"},
        LapCase{"Interval", lapOf(3), 0, "Events.Lap", "Interval", "", 0.0, "2014-07-09T08:05:30"},
        LapCase{"Interval22", lapOf(22), 0, "Events.Lap", "Interval", "", 0.0,
                "2014-07-09T08:05:30"},
        LapCase{"High", lapOf(20), 0, "Events.Lap", "High Interval", "", 0.0,
                "2014-07-09T08:05:30"},
        LapCase{"Low", lapOf(21), 0, "Events.Lap", "Low Interval", "", 0.0, "2014-07-09T08:05:30"},
        LapCase{"Unknown", lapOf(7), 0, "Events.Lap", "", "", 0.0, "2014-07-09T08:05:30"},
        LapCase{"StormAlarm", lapOf(6), 0, "Events.StormAlarm", "", "", 0.0, "2014-07-09T08:05:30"},
        LapCase{"PauseStartEarly", lapOf(2, 0), 500, "Events.Pause", "", "True", 0.5,
                "2014-07-09T08:05:30"},
        LapCase{"PauseStartLateNoDuration", lapOf(2, 0), 5000, "", "", "", 0, ""},
        LapCase{"Pause30LateNoDuration", lapOf(30, 0), 5000, "", "", "", 0, ""},
        LapCase{"PauseStartLateWithDuration", lapOf(2, 10), 5000, "Events.Pause", "", "True", 5.0,
                "2014-07-09T08:05:30"},
        LapCase{"PauseEndEarly", lapOf(31), 900, "Events.Pause", "", "False", 0.0,
                "2014-07-09T08:05:30"},
        LapCase{"PauseEndLate", lapOf(31), 1900, "Events.Pause", "", "False", 1.9,
                "2014-07-09T08:05:30"},
        LapCase{"BadDate", lapDated(2150, 13, 40, 8), 0, "Events.Lap", "Manual", "", 0.0,
                "1980-01-01T08:05:30"},
        LapCase{"BadHour", lapDated(2014, 7, 9, 24), 0, "Events.Lap", "Manual", "", 0.0,
                "2014-07-09T01:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LapMark, TwentyThreeBytesAreRejected) {
  LogCapture capture;
  EpisodicRun run;
  // The second argument is the record length. Together with the 25 bytes of the ShortRecord case
  // it shows that a lap is refused when it is one byte short and when it is three bytes short.
  run.episodic(0, 9, lapRecord({}, 23));
  EXPECT_EQ(run.samples(), 0u);
  EXPECT_TRUE(capture.contains(
      "[p] PMemExerciseParser::processEpisodicLapMark: Skipping a lap because of incompatible "
      "structs, size 23 vs 26 bytes"));
}

TEST(LapMark, UnknownTypeIsLogged) {
  LogCapture capture;
  EpisodicRun run;
  run.episodic(0, 9, lapRecord(lapOf(7)));
  EXPECT_TRUE(capture.contains("processEpisodicLapMark: Unknown lap type/name 7"));
}

TEST(LapMark, AfterTheFirstFixUtcIsGpsBased) {
  EpisodicRun run;
  run.episodic(0, 15, gpsBaseFix({}));
  run.episodic(1000, 9, lapRecord({}));
  // The lap carries its own date in July, but after a fix the time comes from GPS: 10:20:30.500
  // plus the 1000 ms between the two records, with a trailing Z.
  EXPECT_EQ(run.last()->getString("UTC"), "2014-02-14T10:20:31.500Z");
}

struct IntervalCase {
  const char* name;
  IntervalMark mark;
  const char* type;
  const char* target;
  const char* duration;
  const char* message;
};

// The duration type is signed, unlike the other codes, so that a case can pass -1 and see it
// logged as -1 rather than 65535.
IntervalMark intervalOf(std::uint16_t intervalType, std::uint16_t target, std::int16_t duration,
                        std::uint16_t valueType = 0) {
  IntervalMark m;
  m.intervalType = intervalType;
  m.targetType = target;
  m.durationType = duration;
  m.durationValueType = valueType;
  return m;
}

class IntervalMarkKeys : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalMarkKeys, NameWhatIsKnown) {
  const IntervalCase& c = GetParam();
  LogCapture capture;
  EpisodicRun run;
  run.episodic(1000, 30, intervalMark(c.mark));
  ASSERT_EQ(run.samples(), 1u);
  const auto e = run.last()->getContainer("Events.Interval");
  // An empty expectation means that the key must be absent, not that it holds an empty text.
  auto check = [&e](const char* key, const char* expected) {
    EXPECT_EQ(e->hasProperty(key), *expected != 0) << key;
    if (*expected) {
      EXPECT_EQ(e->getString(key), expected);
    }
  };
  check("Type", c.type);
  check("Target", c.target);
  check("Duration", c.duration);
  EXPECT_DOUBLE_EQ(e->getDouble("MinValue"), c.mark.minValue);
  EXPECT_DOUBLE_EQ(e->getDouble("MaxValue"), c.mark.maxValue);
  EXPECT_EQ(e->getString("TextValue"), c.mark.text);
  EXPECT_DOUBLE_EQ(run.last()->getDouble("Time"), 1.0);
  // An empty message is not checked for silence here; it merely means that the case has no line to
  // look for.
  if (*c.message) {
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
  }
}

// An unknown code leaves out its own key and logs the number, while the other names are still
// written: target 4 loses Target but keeps "Recovery" and "Time". The last case differs: value
// type 2 is logged as not supported, yet the three names are all present.
INSTANTIATE_TEST_SUITE_P(
    Marks, IntervalMarkKeys,
    ::testing::Values(
        IntervalCase{"Known", intervalOf(0, 1, 10), "Warmup", "Speed", "Distance", ""},
        IntervalCase{"Power", intervalOf(7, 69, 25), "Finished", "Power", "Manual", ""},
        IntervalCase{"UnknownTarget", intervalOf(2, 4, 11), "Recovery", "", "Time",
                     "processEpisodicAppRuleIntervalMark: Unknown target type 4"},
        IntervalCase{"UnknownInterval", intervalOf(8, 3, 12), "", "Cadence", "Energy",
                     "Unknown interval type 8"},
        IntervalCase{"NegativeDuration", intervalOf(6, 2, -1), "RepeatEnd", "Pace", "",
                     "Unknown duration type -1"},
        IntervalCase{"HeartRateValueType", intervalOf(5, 0, 0, 2), "RepeatStart", "HR", "HR",
                     "Not supported duration value type 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntervalMarkText, EndsAtTheRecordWithoutTerminator) {
  EpisodicRun run;
  IntervalMark mark;
  // Sixty characters leave no zero byte behind the text, so reading has to stop at the end of the
  // record. A reader that relied on a terminator would run past the buffer.
  mark.text = std::string(60, 'x');
  run.episodic(0, 30, intervalMark(mark));
  EXPECT_EQ(run.last()->getString("Events.Interval.TextValue"), std::string(60, 'x'));
}

struct PerformanceCase {
  std::uint32_t level;
  std::uint8_t average;
  double expectedLevel;  // NAN: absent
  const char* averageText;
};

class PerformanceMark : public ::testing::TestWithParam<PerformanceCase> {};

TEST_P(PerformanceMark, WritesWhatIsPresent) {
  const PerformanceCase& c = GetParam();
  EpisodicRun run;
  run.episodic(0, 31, performanceMark(c.level, c.average));
  const auto e = run.last()->getContainer("Events.ActivityPerformanceEstimated");
  EXPECT_EQ(e->getString("Algorithm"), "FirstBeat");
  EXPECT_EQ(e->getString("Activity"), "Run");
  // isnan is needed because NAN compares unequal to everything, itself included; a plain
  // comparison could not recognise the absent case.
  EXPECT_EQ(e->hasProperty("PerformanceLevel"), !std::isnan(c.expectedLevel));
  if (!std::isnan(c.expectedLevel)) {
    EXPECT_DOUBLE_EQ(e->getDouble("PerformanceLevel"), c.expectedLevel);
  }
  EXPECT_EQ(e->hasProperty("AvgPerformanceLevel"), *c.averageText != 0);
  if (*c.averageText) {
    EXPECT_EQ(e->getString("AvgPerformanceLevel"), c.averageText);
  }
  // Algorithm and Activity are there in each case; the two conditions add 1 apiece. The total
  // catches keys that were written without being expected.
  EXPECT_EQ(e->size(), 2u + !std::isnan(c.expectedLevel) + (*c.averageText != 0));
}

// The level is a fraction of 65536 times 3.5, so 32768 gives 1.75. The average is a signed byte in
// hundredths added to 1: 0xF6 is -10 and gives "0.90", 0x7F is 127 and gives "2.27". 0xFFFFFFFF
// and 0x81 mean that the value is absent; a level of 0 is a real value and is written.
INSTANTIATE_TEST_SUITE_P(Marks, PerformanceMark,
                         ::testing::Values(PerformanceCase{65536, 0, 3.5, "1.00"},
                                           PerformanceCase{32768, 0xF6, 1.75, "0.90"},
                                           PerformanceCase{0, 0x7F, 0.0, "2.27"},
                                           PerformanceCase{0xFFFFFFFF, 0x81, NAN, ""}));

struct CatchCase {
  std::int16_t type, count;
  const char* description;  // "" = none
};

class CatchMark : public ::testing::TestWithParam<CatchCase> {};

TEST_P(CatchMark, NamesItsType) {
  const CatchCase& c = GetParam();
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // The cast stores -250000000 as the two's complement pattern 4044967296. The definition reads
    // it back as a signed number, which makes the -25 degrees expected below.
    run.episodic(2000, 33,
                 catchMark(c.type, c.count, 600000000, static_cast<std::uint32_t>(-250000000)));
    const auto e = run.last()->getContainer("Events.Catch");
    EXPECT_EQ(e->getInt("Type"), c.type);
    EXPECT_EQ(e->getInt("Count"), c.count);
    EXPECT_EQ(e->hasProperty("Description"), *c.description != 0);
    if (*c.description) {
      EXPECT_EQ(e->getString("Description"), c.description);
    }
    EXPECT_NEAR(e->getDouble("Location.Latitude"), rad(60.0), 1e-12);
    EXPECT_NEAR(e->getDouble("Location.Longitude"), rad(-25.0), 1e-12);
    EXPECT_DOUBLE_EQ(run.last()->getDouble("Time"), 2.0);
  }
}

// Types without a name, 7 and -1, still give an event with type, count and location; just
// Description is missing. The negative values check that both fields are read as signed.
INSTANTIATE_TEST_SUITE_P(Types, CatchMark,
                         ::testing::Values(CatchCase{0, 1, "BigGame"}, CatchCase{1, 4, "SmallGame"},
                                           CatchCase{2, 1, "Bird"}, CatchCase{3, 2, "Fish"},
                                           CatchCase{7, 1, ""}, CatchCase{-1, -3, ""}));

// The location reader, through shot marks with one definition each.
struct LocationCase {
  const char* name;
  LocationDefinition definition;
  // Bare 32-bit patterns. The definition decides whether they are read as a signed number, an
  // unsigned number or a float, so the same bits can stand for different places.
  std::uint32_t latitudeBits, longitudeBits;
  double latitude, longitude;  // degrees; NAN = no location
  const char* message;         // "" = nothing logged
};

// The two types can differ, so that a case can spoil one coordinate alone. The scale turns the raw
// number into degrees: 600000000 * 0.0000001 is 60. The Float case passes an empty scale because
// its value is already in degrees.
LocationDefinition shot(const std::string& latType, const std::string& lonType,
                        const std::string& unit = "degrees",
                        const std::string& scale = "0.0000001") {
  LocationDefinition d;
  d.latitudeType = latType;
  d.longitudeType = lonType;
  d.unit = unit;
  d.scale = scale;
  return d;
}
LocationDefinition limited(const std::string& min, const std::string& max) {
  LocationDefinition d;
  d.limitMin = min;
  d.limitMax = max;
  return d;
}
// Both coordinates get the same type and ignore value, so a case picks which of them triggers it
// by where it puts the matching bits.
LocationDefinition ignoring(const std::string& type, const std::string& value) {
  LocationDefinition d = shot(type, type);
  d.ignoreIf = value;
  return d;
}

class Location : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Location, IsReadByItsDefinition) {
  const LocationCase& c = GetParam();
  LogCapture capture;
  EpisodicRun run(LogContainer::CONTAINER_PTREE, optionsWithLocations({c.definition}));
  run.episodic(0, 32, shotMark(c.latitudeBits, c.longitudeBits));
  ASSERT_EQ(run.samples(), 1u);
  // A refused location does not cost the mark: the sample keeps its Time and its Shot event,
  // without the Location key.
  EXPECT_TRUE(run.last()->hasProperty("Time"));
  const auto e = run.last()->getContainer("Events.Shot");
  if (std::isnan(c.latitude)) {
    EXPECT_FALSE(e->hasProperty("Location"));
  } else {
    EXPECT_NEAR(e->getDouble("Location.Latitude"), rad(c.latitude), 1e-9);
    EXPECT_NEAR(e->getDouble("Location.Longitude"), rad(c.longitude), 1e-9);
  }
  if (*c.message) {
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
  } else {
    EXPECT_TRUE(capture.lines().empty());
  }
}

// Coordinates must have a 4-byte type: int16, uint8 and double are refused with their size, while
// an unrecognised type such as text gives 0. Uint32 shows that the sign comes from the type, as
// 3000000000 reads as 300 degrees and passes. The ignore value is compared in the definition's
// type, so "-1" matches 0xFFFFFFFF as int32, though the message prints the bits as 4294967295.
// Limits apply after scaling: -110000000 is -11 degrees, below -10. The radians unit gives no
// location and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Definitions, Location,
    ::testing::Values(
        LocationCase{"Int32", shot("int32", "int32"), 600000000,
                     static_cast<std::uint32_t>(-250000000), 60.0, -25.0, ""},
        LocationCase{"Uint32", shot("uint32", "uint32"), 600000000, 3000000000u, 60.0, 300.0, ""},
        // An IEEE single, not its bits as an integer.
        LocationCase{"Float", shot("float", "float", "degrees", ""), floatBits(60.5f),
                     floatBits(-25.25f), 60.5, -25.25, ""},
        LocationCase{"Radians", shot("int32", "int32", "radians"), 1, 2, NAN, NAN, ""},
        LocationCase{
            "Int16Longitude", shot("int32", "int16"), 1, 2, NAN, NAN,
            "PMem: Data type longitude has invalid type/size (int16 (2), size should be 4)"},
        LocationCase{
            "Uint8Latitude", shot("uint8", "int32"), 1, 2, NAN, NAN,
            "PMem: Data type latitude has invalid type/size (uint8 (1), size should be 4)"},
        LocationCase{"DoubleLatitude", shot("double", "int32"), 1, 2, NAN, NAN,
                     "latitude has invalid type/size (double (8), size should be 4)"},
        LocationCase{"OtherTypeIsZero", shot("text", "int32"), 600000000, 100000000, 0.0, 10.0, ""},
        LocationCase{"IgnoreInt32", ignoring("int32", "-1"), 0xFFFFFFFF, 0, NAN, NAN,
                     "PMem: Data type latitude has ignore value (4294967295)"},
        LocationCase{"IgnoreUint32", ignoring("uint32", "4294967295"), 0, 0xFFFFFFFF, NAN, NAN,
                     "PMem: Data type longitude has ignore value (4294967295)"},
        LocationCase{"IgnoreFloat", ignoring("float", "-1"), floatBits(-1.0f), 0, NAN, NAN,
                     "Data type latitude has ignore value"},
        LocationCase{"BelowMin", limited("-10", "10"), static_cast<std::uint32_t>(-110000000), 0,
                     NAN, NAN,
                     "parseEpisodicLocation: value Shot is outside unit type min limit (actual: "
                     "-11.000000, limit: -10.000000)"},
        LocationCase{"AboveMax", limited("-10", "10"), 0, 110000000, NAN, NAN,
                     "value Shot is outside unit type max limit (actual: 11.000000, limit: "
                     "10.000000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Location, MissingNodesAreNamed) {
  struct Case {
    const char* remove;
    const char* message;
  };
  for (const Case& c : {Case{"location", "did not get location for Shot"},
                        Case{"location.latitude", "did not get latitude for Shot"},
                        Case{"location.longitude", "did not get longitude for Shot"},
                        Case{"location.latitude.value", "did not get latitude value for Shot"},
                        Case{"location.longitude.value", "did not get longitude value for Shot"}}) {
    pt::ptree options = optionsWithLocations();
    // The first definition is the shot mark, the one fed below; removing a node from another
    // definition would have no effect on the result.
    pt::ptree& sample = options.get_child("training.episodic").begin()->second;
    const std::string path = c.remove;
    // erase takes the key of a direct child, not a dotted path, so the path is split at its last
    // dot. "location.latitude" erases "latitude" from the node "location"; "location" has no dot
    // and is erased from the definition itself.
    const auto dot = path.rfind('.');
    pt::ptree& parent = dot == std::string::npos ? sample : sample.get_child(path.substr(0, dot));
    parent.erase(dot == std::string::npos ? path : path.substr(dot + 1));
    LogCapture capture;
    EpisodicRun run(LogContainer::CONTAINER_PTREE, options);
    run.episodic(0, 32, shotMark(1, 2));
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
    EXPECT_EQ(run.samples(), 1u);
  }
}

// Without the type, reading the location throws instead of logging a missing node. The mark's
// handler has to catch that, so that the sample survives and parsing goes on.
TEST(Location, MissingTypeIsCaughtByTheMark) {
  pt::ptree options = optionsWithLocations();
  options.get_child("training.episodic")
      .begin()
      ->second.get_child("location.latitude")
      .erase("type");
  LogCapture capture;
  EpisodicRun run(LogContainer::CONTAINER_PTREE, options);
  run.episodic(0, 32, shotMark(1, 2));
  EXPECT_TRUE(capture.contains("processEpisodicShotMark: parseEpisodicLocation threw exception"));
  ASSERT_EQ(run.samples(), 1u);
  EXPECT_FALSE(run.last()->hasProperty("Events.Shot.Location"));
}

TEST(Location, MarkWithoutDefinitionIsDropped) {
  LogCapture capture;
  // The built-in options alone hold no definition for the catch mark. Without its definition the
  // whole mark is dropped, whereas a definition with a missing node merely costs the location.
  EpisodicRun run(LogContainer::CONTAINER_PTREE, builtinLogOptions());
  run.episodic(0, 33, catchMark(3, 1, 0, 0));
  EXPECT_EQ(run.samples(), 0u);
  EXPECT_TRUE(capture.contains(
      "[p] PMemExerciseParser::processEpisodicCatchMark: no descriptor found for episodic data id "
      "33"));
}

// ---- Swimming ----------------------------------------------------------------

SwimTurn turnAt(std::uint32_t distance, std::uint8_t style, std::uint16_t lengths = 0) {
  SwimTurn t;
  // Both in centimetres. The log's Distance comes from swum, as TurnEventKeys shows with two
  // different values; setting them equal lets the sequences describe a turn by one number.
  t.distance = distance;
  t.swum = distance;
  t.style = style;
  t.totalLengths = lengths;
  return t;
}

// The swimming events of the log as "Turn@distance" and "Style:name".
std::vector<std::string> swimEvents(EpisodicRun& run) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < run.samples(); ++i) {
    const auto s = run.sample(i);
    // Activity changes are listed among the swimming events because they separate runs of a style;
    // without them the expected lists would not show where a run was cut.
    if (s->hasProperty("Events.Activity")) {
      out.push_back("Activity");
      continue;
    }
    if (!s->hasProperty("Events.Swimming")) continue;
    const std::string type = s->getString("Events.Swimming.Type");
    if (type == "Turn")
      out.push_back("Turn@" + std::to_string(static_cast<int>(s->getDouble("Distance"))));
    else if (type == "StyleChange")
      out.push_back("Style:" + s->getString("Events.Swimming.PrevPoolLengthStyle"));
    else
      out.push_back(type);
  }
  return out;
}

struct SwimCase {
  const char* name;
  std::vector<std::pair<std::uint8_t, SwimTurn>> records;  // id 20 turns, id 24 (style unused)
  std::vector<std::string> events;
};

class SwimmingSequence : public ::testing::TestWithParam<SwimCase> {};

TEST_P(SwimmingSequence, LeavesOneStyleChangePerRun) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // Times rise by 30 s per record, so the events of one record stay apart from those of the
    // next.
    std::uint32_t time = 10000;
    for (const auto& [id, turn] : GetParam().records) {
      if (id == 24)
        run.episodic(time, 24, activityChange(6, 1));
      else
        run.episodic(time, 20, swimTurn(turn));
      time += 30000;
    }
    EXPECT_EQ(swimEvents(run), GetParam().events);
  }
}

// A turn adds its own event and a style event behind it. When the next turn has the same style,
// the earlier style event goes, so a run keeps one at its end: turns at 25, 50 and 75 m in style 4
// leave a single Freestyle, and the change to style 3 starts a new one. An activity change
// protects the style event in front of it, even if the style afterwards is the same. A repeated
// distance with the same nonzero style leaves two style events and no turn; with distance and
// style 0 both turns stay.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SwimmingSequence,
    ::testing::Values(
        SwimCase{"FirstTurnAtZero", {{20, turnAt(0, 0)}}, {"Turn@0", "Style:Other"}},
        SwimCase{"FirstTurnAt25m", {{20, turnAt(2500, 4)}}, {"Turn@25", "Style:Freestyle"}},
        SwimCase{
            "RunOfOneStyleThenAnother",
            {{20, turnAt(2500, 4)},
             {20, turnAt(5000, 4)},
             {20, turnAt(7500, 4)},
             {20, turnAt(10000, 3)}},
            {"Turn@25", "Turn@50", "Turn@75", "Style:Freestyle", "Turn@100", "Style:Breaststroke"}},
        SwimCase{"SameDistanceSameStyle",
                 {{20, turnAt(2500, 4)}, {20, turnAt(2500, 4)}},
                 {"Style:Freestyle", "Style:Freestyle"}},
        SwimCase{"SameDistanceStyleZeroAfterRestart",
                 {{20, turnAt(0, 0)}, {20, turnAt(0, 0)}},
                 {"Turn@0", "Turn@0", "Style:Other"}},
        SwimCase{
            "ActivityChangeStopsTheWalk",
            {{20, turnAt(2500, 4)}, {24, {}}, {20, turnAt(5000, 4)}, {20, turnAt(7500, 4)}},
            {"Turn@25", "Style:Freestyle", "Activity", "Turn@50", "Turn@75", "Style:Freestyle"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Swimming, TurnEventKeys) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    SwimTurn t = turnAt(2500, 1, 3);
    t.swum = 2450;
    run.episodic(4000, 20, swimTurn(t));
    // One record gives two samples, first the turn and then the style event; the checks below rely
    // on that order.
    ASSERT_EQ(run.samples(), 2u);
    const auto turn = run.sample(0);
    EXPECT_EQ(turn->getString("SampleType"), "swimming");
    EXPECT_DOUBLE_EQ(turn->getDouble("Distance"), 24.5);
    EXPECT_EQ(turn->getUint("Events.Swimming.TotalLengths"), 3u);
    const auto vector = turn->getArray("Events.Swimming.ClassificationVector");
    ASSERT_EQ(vector->size(), 4u);
    // The entries are signed. Values 1 and 3 are checked because their negative sign would be lost
    // in an unsigned read.
    EXPECT_EQ(vector->getInt(1), -2);
    EXPECT_EQ(vector->getInt(3), -4);
    const auto style = run.sample(1);
    EXPECT_EQ(style->getString("Events.Swimming.PrevPoolLengthStyle"), "Butterfly");
    EXPECT_FALSE(style->hasProperty("Distance"));
    EXPECT_DOUBLE_EQ(style->getDouble("Time"), 4.0);
  }
}

struct DelayCase {
  std::uint8_t selector;
  std::uint16_t delay;
  // In milliseconds, like the record's time, while delay counts tenths of a second and expected is
  // in seconds.
  std::uint32_t time;
  double expected;
};

class TurnDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(TurnDelay, MovesTheEventBack) {
  EpisodicRun run;
  SwimTurn t = turnAt(2500, 4);
  t.selector = GetParam().selector;
  t.delay = GetParam().delay;
  run.episodic(GetParam().time, 20, swimTurn(t));
  EXPECT_DOUBLE_EQ(run.sample(0)->getDouble("Time"), GetParam().expected);
}

// A delay of 15 is 1.5 s, so the event moves from 4.0 to 2.5; 300 moves it from 40 to 10, and 1000
// from 200 to 100. In the first case 35 tenths would reach back before the start of the log from 2
// s, and the time is held at 0.
INSTANTIATE_TEST_SUITE_P(Delays, TurnDelay,
                         ::testing::Values(DelayCase{0, 35, 2000, 0.0}, DelayCase{5, 15, 4000, 2.5},
                                           DelayCase{6, 300, 40000, 10.0},
                                           DelayCase{255, 1000, 200000, 100.0}));

TEST(Swimming, ShortTurnAddsNothing) {
  LogCapture capture;
  EpisodicRun run;
  // 41 bytes is one short of a full turn. It is the one kind in ShortRecord that is dropped
  // without a log line, so the empty capture is part of what is tested.
  run.episodic(0, 20, swimTurn(turnAt(2500, 4), 41));
  EXPECT_EQ(run.samples(), 0u);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Swimming, StrokesAndActivityChanges) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    // Strokes also carry a delay in tenths of a second: 5 moves the event from 2.0 to 1.5 s. The
    // 300 of the next record is 30 s, more than the 1 s available, so that stroke is held at 0.
    run.episodic(2000, 21, stroke(5));
    run.episodic(1000, 29, stroke2(300));
    run.episodic(500, 24, activityChange(3, 42));
    run.episodic(1500, 24, activityChange(6, 43));
    ASSERT_EQ(run.samples(), 4u);
    EXPECT_EQ(run.sample(0)->getString("Events.Swimming.Type"), "Stroke");
    EXPECT_DOUBLE_EQ(run.sample(0)->getDouble("Time"), 1.5);
    EXPECT_DOUBLE_EQ(run.sample(1)->getDouble("Time"), 0.0);
    EXPECT_EQ(run.sample(2)->getString("Events.Activity.Type"), "Run");
    EXPECT_EQ(run.sample(2)->getUint("Events.Activity.CustomModeId"), 42u);
    // An activity change at 500 ms is moved to 0, while the one at 1500 ms keeps its time, much
    // like the pause ends before and after the first second.
    EXPECT_DOUBLE_EQ(run.sample(2)->getDouble("Time"), 0.0);
    EXPECT_EQ(run.sample(3)->getString("Events.Activity.Type"), "Swimming");
    EXPECT_DOUBLE_EQ(run.sample(3)->getDouble("Time"), 1.5);
  }
}

// ---- Sources -----------------------------------------------------------------

struct SourceCase {
  std::uint8_t id;
  std::uint8_t value;
  const char* eventKey;
  const char* source;
};

class Source : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Source, IsNamed) {
  EpisodicRun run;
  run.episodic(250, GetParam().id, Bytes{GetParam().value});
  const auto s = run.last();
  EXPECT_EQ(s->getString(std::string(GetParam().eventKey) + ".Source"), GetParam().source);
  EXPECT_DOUBLE_EQ(s->getDouble("Time"), 0.25);
}

// Cadence sources are single bits from 1 to 64, with 0 as "Undefined". A value with two bits, such
// as 3, or the unused bit 0x80 is "Invalid". Distance source names come from the options instead,
// and a number they do not list, such as 9, becomes "Other".
INSTANTIATE_TEST_SUITE_P(Codes, Source,
                         ::testing::Values(SourceCase{8, 2, "Events.Distance", "Gps"},
                                           SourceCase{8, 5, "Events.Distance", "Outdoorswimming"},
                                           SourceCase{8, 9, "Events.Distance", "Other"},
                                           SourceCase{26, 0, "Events.Cadence", "Undefined"},
                                           SourceCase{26, 1, "Events.Cadence", "CadencePod"},
                                           SourceCase{26, 2, "Events.Cadence", "BikePod1"},
                                           SourceCase{26, 4, "Events.Cadence", "BikePod2"},
                                           SourceCase{26, 8, "Events.Cadence", "BikePod3"},
                                           SourceCase{26, 16, "Events.Cadence", "FootPod"},
                                           SourceCase{26, 32, "Events.Cadence", "PowerPod"},
                                           SourceCase{26, 64, "Events.Cadence", "Wrist"},
                                           SourceCase{26, 3, "Events.Cadence", "Invalid"},
                                           SourceCase{26, 0x80, "Events.Cadence", "Invalid"}));

TEST(Source, DistanceNamesFromTheOptions) {
  pt::ptree none = builtinLogOptions();
  // Without the list the parser must still be usable: a lookup then answers "Other" even for 2,
  // which the catalogue names "Gps".
  none.erase("distancesources");
  EpisodicRun bare(LogContainer::CONTAINER_PTREE, none);
  EXPECT_EQ(bare.parser.getDistanceSourceStr(2), "Other");
  pt::ptree twice = builtinLogOptions();
  // Id 1 is listed twice with another entry between; the later name is the one kept.
  setDistanceSources(twice, {{1, "A"}, {2, "C"}, {1, "B"}});
  EpisodicRun run(LogContainer::CONTAINER_PTREE, twice);
  EXPECT_EQ(run.parser.getDistanceSourceStr(1), "B");
  EXPECT_EQ(run.parser.getDistanceSourceStr(0), "Other");
}

TEST(Source, UtcGoesIntoTheEvent) {
  EpisodicRun run;
  run.episodic(0, 15, gpsBaseFix({}));
  run.episodic(1000, 26, Bytes{16});
  // Source events carry their UTC inside the event. The shot mark after a fix is the opposite
  // case, with the UTC on the sample itself.
  EXPECT_FALSE(run.last()->hasProperty("UTC"));
  EXPECT_EQ(run.last()->getString("Events.Cadence.UTC"), "2014-02-14T10:20:31.500Z");
}

TEST(AltitudeSource, CorrectsEverySample) {
  for (const auto kind : kKinds) {
    pt::ptree options = logOptions("2.0", {{6, "Time", "uint32", "msec"},
                                           {12, "Altitude", "int16", "meters", "0.1"},
                                           {50, "SeaLevelPressure", "uint16", "", "0.1"}});
    addEpisodicDefinitions(options, {});
    EpisodicRun run(kind, options);
    run.feed(descriptorsBlock({{6, 0, 4}, {12, 4, 2}, {50, 6, 2}}));
    run.feed(PeriodicRecord(8).put(0, 4, 1000).put(4, 2, 2507).put(6, 2, 9900).block());
    // Replaces the layout with one that has the time alone, so the second sample has no altitude
    // and shows whether the correction would add one.
    run.feed(descriptorsBlock({{6, 0, 4}}));
    run.feed(PeriodicRecord(4).put(0, 4, 2000).block());
    run.episodic(500, 13, altitudeSource(1, -12, 5));
    ASSERT_EQ(run.samples(), 3u);
    // 2507 at scale 0.1 is 250.7, and the offset -12 brings it to 238 as a whole number. The
    // pressure 9900 at the same scale is 990; its offset 5 counts tens, so 50 is added and 1040
    // expected. The record thus changes samples that were written before it.
    EXPECT_EQ(run.sample(0)->getInt("Altitude"), 238);
    EXPECT_EQ(run.sample(0)->getInt("SeaLevelPressure"), 1040);
    EXPECT_FALSE(run.sample(1)->hasProperty("Altitude"));
    const auto s = run.last();
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), 2.5);
    EXPECT_EQ(s->getString("Events.Altitude.Source"), "Pressure");
    EXPECT_EQ(s->getInt("Events.Altitude.AltitudeOffset"), -12);
    EXPECT_EQ(s->getInt("Events.Altitude.PressureOffset"), 50);
  }
}

TEST(AltitudeSource, BeforeAnyAltitudeChangesOnlyItsSample) {
  EpisodicRun run;
  // With no earlier samples there is nothing to correct, and the event must still be written. The
  // offset -4 is logged as -40, the same factor of ten with a negative sign.
  run.episodic(0, 13, altitudeSource(0, 30, -4));
  ASSERT_EQ(run.samples(), 1u);
  EXPECT_EQ(run.last()->getString("Events.Altitude.Source"), "Gps");
  EXPECT_EQ(run.last()->getInt("Events.Altitude.PressureOffset"), -40);
  EXPECT_FALSE(run.last()->hasProperty("Altitude"));
}

TEST(RR, IntervalsAreCollected) {
  EpisodicRun run;
  // One byte is half an interval and is ignored. It must not be joined to the first byte of the
  // next record either, or the values below would be shifted.
  run.episodic(0, 6, Bytes{1});
  EXPECT_TRUE(run.parser.ibiValues().empty());
  // Little-endian pairs: 20 03 is 0x0320 = 800 and 10 03 is 0x0310 = 784. The fifth byte has no
  // partner and is dropped.
  run.episodic(0, 6, Bytes{0x20, 0x03, 0x10, 0x03, 0x01});
  EXPECT_EQ(run.parser.ibiValues(), (std::vector<std::uint16_t>{800, 784}));
  EXPECT_EQ(run.samples(), 0u);
  // The intervals are held in the parser while records come in, and the IBI text is looked up
  // after finalize. Checking the log before this call would be too early.
  run.parser.finalize();
  EXPECT_EQ(run.log->getString("IBI"), "800 784");
}

// ---- Rules and apps ----------------------------------------------------------

struct SlotCase {
  const char* name;
  bool appData;  // app data record, else rule record
  std::uint16_t slot;
  // Used for app data records; a rule record has no such fields, so its rows hold 1 in both
  // whatever the outcome.
  std::uint8_t running, logged;
  unsigned expectedSlot;  // 0 = no slot entered
  const char* loggedText;
};

class RuleSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(RuleSlots, EnterTheAppAtItsSlot) {
  const SlotCase& c = GetParam();
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    if (c.appData) {
      AppRecord app;
      app.slot = c.slot;
      app.running = c.running;
      app.logged = c.logged;
      run.episodic(0, 25, appRecord(app));
    } else {
      run.episodic(0, 19, ruleRecord(c.slot, 7, 10));
    }
    // Goes through the five slots to check that the app is in the expected one and nowhere else.
    // With an expected slot of 0 they must all be empty.
    for (unsigned s = 1; s <= 5; ++s) {
      const auto* app = run.parser.ruleSlot(s);
      if (s == c.expectedSlot) {
        ASSERT_NE(app, nullptr) << s;
        EXPECT_EQ(app->ruleId, 7u);
      } else {
        EXPECT_EQ(app, nullptr) << s;
      }
    }
    ASSERT_EQ(run.samples(), 1u);
    const auto e = run.last()->getContainer("Events.AppStatus");
    EXPECT_EQ(e->getUint("AppNumber"), 1u);
    EXPECT_EQ(e->getString("Logged"), c.loggedText);
    // The app is stored under its rule id even when it gets no slot, so later records for the same
    // rule can find it.
    ASSERT_NE(run.parser.getAppDataById(7), nullptr);
  }
}

// The two record kinds treat the edges differently. Slot 0 in a rule record means not logged and
// enters nothing, but in app data it counts as slot 1. Slot 6 is past the last slot for both:
// Logged is "True", yet no slot is filled. App data also needs running and logged both set to be
// entered, and Logged follows the logged flag, not whether a slot was filled.
INSTANTIATE_TEST_SUITE_P(Slots, RuleSlots,
                         ::testing::Values(SlotCase{"RuleSlot1", false, 1, 1, 1, 1, "True"},
                                           SlotCase{"RuleSlot5", false, 5, 1, 1, 5, "True"},
                                           SlotCase{"RuleSlot0", false, 0, 1, 1, 0, "False"},
                                           SlotCase{"RuleSlot6", false, 6, 1, 1, 0, "True"},
                                           SlotCase{"AppSlot1", true, 1, 1, 1, 1, "True"},
                                           SlotCase{"AppSlot5", true, 5, 1, 1, 5, "True"},
                                           SlotCase{"AppSlot6", true, 6, 1, 1, 0, "True"},
                                           SlotCase{"AppSlot0IsSlot1", true, 0, 1, 1, 1, "True"},
                                           SlotCase{"AppNotLogged", true, 3, 1, 0, 0, "False"},
                                           SlotCase{"AppNotRunning", true, 3, 0, 1, 0, "True"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rules, RuleRecordStoresACorvexApp) {
  LogCapture capture;
  EpisodicRun run;
  // Slot 0, rule id 9 and a negative format. The record has no name or flags, so name, running and
  // displayed below are values the parser fills in; logged is false because of slot 0.
  run.episodic(0, 19, ruleRecord(0, 9, -2));
  const auto* app = run.parser.getAppDataById(9);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->name, "Corvex app");
  EXPECT_FALSE(app->logged);
  EXPECT_TRUE(app->running);
  EXPECT_TRUE(app->displayed);
  EXPECT_EQ(app->format, -2);
  EXPECT_TRUE(capture.contains("processEpisodicRule: put rule 9 to slot 0 app 1"));
  EXPECT_EQ(run.last()->getString("Events.AppStatus.Running"), "True");
  EXPECT_EQ(run.last()->getString("Events.AppStatus.Displayed"), "True");
  // The same rule again is discarded.
  run.episodic(10, 19, ruleRecord(2, 9, 1));
  EXPECT_TRUE(capture.contains(
      "[p] PMemExerciseParser::processEpisodicRule: discarding subsequent episodic data for "
      "ruleId 9"));
  EXPECT_EQ(run.samples(), 1u);
  // The discarded record asked for slot 2. That it is still empty shows that the repeat changed
  // neither the samples nor the slots.
  EXPECT_EQ(run.parser.ruleSlot(2), nullptr);
}

TEST(Rules, AppDataOfAKnownAppAddsRunningToTheTime) {
  LogCapture capture;
  EpisodicRun run;
  run.periodicAt(3000);
  run.episodic(0, 19, ruleRecord(1, 7, 1));
  AppRecord app;
  app.slot = 2;
  run.episodic(1000, 25, appRecord(app));
  // 3000 ms from the periodic sample plus 1000 ms from the record is 4.000 s; the running value 1
  // is then added as one more millisecond.
  EXPECT_DOUBLE_EQ(run.last()->getDouble("Time"), 4.001);
  EXPECT_EQ(run.last()->getUint("Events.AppStatus.AppNumber"), 1u);
  // The app was stored by the rule record first, and the app data does not replace its name. Slot
  // 2 must point to that same entry, not to a copy.
  EXPECT_EQ(run.parser.getAppDataById(7)->name, "Corvex app");
  EXPECT_EQ(run.parser.ruleSlot(2), run.parser.getAppDataById(7));
  // Not running any more: its slot is cleared.
  app.running = 0;
  run.episodic(2000, 25, appRecord(app));
  EXPECT_EQ(run.parser.ruleSlot(2), nullptr);
  EXPECT_EQ(run.last()->getString("Events.AppStatus.Running"), "False");
  app.slot = 0;
  run.episodic(3000, 25, appRecord(app));
  EXPECT_TRUE(capture.contains(
      "processEpisodicAppData: Old incompatible version detected, ruleoutputs could be logged as "
      "wrong rules."));
}

TEST(Rules, AppDataTexts) {
  struct Case {
    const char* prefix;
    const char* expected;
  };
  // The fields are eight characters wide. Eight blanks count as no text, but the blanks behind
  // "km/h" are kept. "12345678" fills its field with no room for a terminator, so reading must
  // stop at the width.
  for (const Case& c : {Case{"        ", ""}, Case{"km/h    ", "km/h    "}, Case{"", ""},
                        Case{"12345678", "12345678"}}) {
    EpisodicRun run;
    AppRecord app;
    app.prefix = c.prefix;
    app.postfix = c.prefix;
    app.name = std::string(40, 'n');
    app.format = 10;
    run.episodic(0, 25, appRecord(app));
    const auto* stored = run.parser.getAppDataById(7);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->prefix, c.expected);
    EXPECT_EQ(stored->postfix, c.expected);
    EXPECT_EQ(stored->name, std::string(40, 'n'));
    EXPECT_EQ(stored->format, 10);
  }
}

TEST(Rules, RuleOutputsOfPeriodicRecordsGoToTheSlotApp) {
  EpisodicRun run;
  run.episodic(0, 19, ruleRecord(3, 40, 10));
  // Field id 102 is the output of slot 3, which the rule record has just filled with rule 40. The
  // rule has to be known before the periodic record, as the value is assigned to the app found in
  // that slot.
  run.feed(descriptorsBlock({{102, 0, 4}}));
  run.feed(PeriodicRecord(4).put(0, 4, 123).block());
  const auto s = run.last();
  EXPECT_EQ(s->getUint("AppsData.AppData.AppNumber"), 1u);
  // The rule's format 10 puts one decimal into the stored 123.
  EXPECT_EQ(s->getString("AppsData.AppData.Value"), "12.3");
}

// ---- Firmware ----------------------------------------------------------------

TEST(Firmware, VersionAndBuildDateGoIntoTheDeviceInfo) {
  for (const auto kind : kKinds) {
    EpisodicRun run(kind);
    run.episodic(0, 28, firmwareVersion(1, 12, 3, 2014, 7, 9, 8, 5));
    EXPECT_EQ(run.log->getString("Device.Info.SW"), "1.12.3");
    // The record ends with the minute, so the seconds are written as 00.
    EXPECT_EQ(run.log->getString("Device.Info.SWBuildDateTime"), "2014-07-09T08:05:00");
    EXPECT_EQ(run.samples(), 0u);
  }
}

// ---- A whole slice -----------------------------------------------------------

TEST(EpisodicSlice, EveryKindThroughBothContainerKinds) {
  for (const auto kind : kKinds) {
    // The same order as the tests above rely on: the descriptors precede the periodic block they
    // describe, and that block precedes the episodic records, whose times count from it.
    std::vector<Bytes> blocks = {headerBlock({}, HeaderLayout::V128),
                                 descriptorsBlock(standardDescriptors()),
                                 standardPeriodicBlock({})};
    for (const Bytes& block : everyEpisodicKind()) blocks.push_back(block);
    const Bytes slice = storedSlice(blocks);
    auto log = LogContainerFactory::create(kind);
    // Runs the whole path in one call, from the stored slice to the finished log. The results then
    // sit under "zml.DeviceLog", and the intervals under "R-R.Data" instead of the IBI key that
    // the parser writes on its own.
    EXPECT_TRUE(PMemExerciseParser::parseSlice(log, slice.data(), slice.size(),
                                               optionsWithLocations(), "s", true));
    const auto device = log->getContainer("zml.DeviceLog");
    EXPECT_EQ(device->getString("Device.Info.SW"), "1.12.3");
    EXPECT_EQ(device->getString("R-R.Data"), "800 784");
    const auto samples = device->getArray("Samples");
    // 1 periodic and 22 episodic samples (ids 1, 6, 12, 14, 22 and 28 add
    // none, the raw messages and the turn two each), and with the GPS time
    // reference (id 12) one min/max sample for each of the header's eight
    // extremes, whose times (1 s to 8 s) no periodic sample is near.
    EXPECT_EQ(samples->size(), 31u);
    std::size_t minmax = 0;
    for (std::size_t i = 0; i < samples->size(); ++i) {
      const auto s = samples->getContainer(i);
      // Asks for SampleType first, because not every sample has one; shot marks and laps, for
      // example, are not checked for it anywhere above.
      if (s->hasProperty("SampleType") && s->getString("SampleType") == "minmax") ++minmax;
    }
    EXPECT_EQ(minmax, 8u);
    auto timeOf = [&samples](std::size_t i) {
      const auto s = samples->getContainer(i);
      return s->hasProperty("Time") ? s->getDouble("Time") : 0.0;  // user points have none
    };
    // Times may repeat but must not fall, so the min/max samples have to be sorted in among the
    // others. Since a user point counts as 0.0, it passes only if nothing later than 0 stands
    // before it.
    for (std::size_t i = 1; i < samples->size(); ++i) EXPECT_LE(timeOf(i - 1), timeOf(i));
  }
}

}  // namespace
