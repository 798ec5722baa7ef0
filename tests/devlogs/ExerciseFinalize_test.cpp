// Finalisation of exercise logs fed from the block fixtures: the R-R text,
// the app list, sample times and UTC texts from the GPS time reference
// (also far beyond 32 bits of milliseconds), the header's extremes put
// into the samples or appended, the wrapped-counter and no-reference
// cases, UTC texts from the first GPS fix, the header's final key; both
// container kinds where the kind matters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

const LogContainer::ContainerType kKinds[] = {LogContainer::CONTAINER_PTREE,
                                              LogContainer::CONTAINER_JSON};

const char* kindName(LogContainer::ContainerType kind) {
  return kind == LogContainer::CONTAINER_PTREE ? "tree" : "json";
}

// The built-in definitions and one for a "GPSTimeOffset" value (ms, uint32).
pt::ptree optionsWithGpsTimeOffset() {
  std::vector<SampleDefinition> periodic = builtinPeriodicDefinitions();
  SampleDefinition offset;
  offset.id = 300;
  offset.name = "GPSTimeOffset";
  offset.type = "uint32";
  periodic.push_back(offset);
  return logOptions("2.0", periodic);
}

// A header whose log starts 2015-06-01 09:59:00 on the watch's clock and
// whose HR extremes are 180 bpm at 100.1 s and 90 bpm at 50.0 s; the other
// extremes are no-value codes, so the header leaves them out.
HeaderFields referenceHeader() {
  HeaderFields h;
  h.year = 2015;
  h.month = 6;
  h.day = 1;
  h.hour = 9;
  h.minute = 59;
  h.second = 0;
  h.hrMax = 180;
  h.hrMaxTime = 100100;
  h.hrMin = 90;
  h.hrMinTime = 50000;
  h.speedMax = 0;
  h.altitudeMax = 32767;
  h.altitudeMin = -32768;
  h.temperatureMax = 1000;   // 100 °C, above the limit
  h.temperatureMin = -1000;  // -100 °C, below the limit
  h.cadenceMax = 0;
  return h;
}

// The same start without extremes: no heart rate, no energy.
HeaderFields plainHeader() {
  HeaderFields h = referenceHeader();
  h.hrMax = h.hrAvg = h.hrMin = 0;
  h.energy = 0;
  h.peakTrainingEffect = 0;
  return h;
}

// 2015-06-01 10:00:00 on the log's clock is 08:00:05 UTC.
Bytes referenceBlock() {
  return episodicBlock(0, 12, gpsTimeReference({2015, 6, 1, 10, 0, 0}, {2015, 6, 1, 8, 0, 5}));
}

struct FinalizeRun {
  explicit FinalizeRun(LogContainer::ContainerType kind = LogContainer::CONTAINER_PTREE,
                       bool zml = false, const pt::ptree& options = builtinLogOptions())
      : root(LogContainerFactory::create(kind)), parser(options, root, zml, "f") {
    node = parser.getLog();
  }
  void feed(const Bytes& block) {
    parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  }
  void header(const HeaderFields& fields = referenceHeader()) {
    feed(headerBlock(fields, HeaderLayout::V128));
  }
  // Periodic samples of Time (ms) and HR (bpm).
  void periodic(std::uint32_t timeMs, std::uint8_t hr = 120) {
    if (!described) feed(descriptorsBlock({{6, 0, 4}, {5, 4, 1}}));
    described = true;
    feed(PeriodicRecord(5).put(0, 4, timeMs).put(4, 1, hr).block());
  }
  std::size_t samples() {
    return node->hasProperty("Samples") ? node->getArray("Samples")->size() : 0;
  }
  std::shared_ptr<LogContainer> sample(std::size_t i) {
    return node->getArray("Samples")->getContainer(i);
  }
  std::string utc(std::size_t i) {
    const auto s = sample(i);
    return s->hasProperty("UTC") ? s->getString("UTC") : "(none)";
  }
  std::size_t count(const std::string& sampleType) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < samples(); ++i) {
      const auto s = sample(i);
      if (s->hasProperty("SampleType") && s->getString("SampleType") == sampleType) ++n;
    }
    return n;
  }
  std::shared_ptr<LogContainer> root;
  PMemExerciseParser parser;
  std::shared_ptr<LogContainer> node;
  bool described = false;
};

// ---- R-R text and apps -----------------------------------------------------

struct RrCase {
  const char* name;
  bool zml;
  Bytes payload;  // empty: no R-R record
  const char* key;
  const char* text;  // nullptr: no key
};

class RrText : public ::testing::TestWithParam<RrCase> {};

TEST_P(RrText, IsWrittenUnderTheLayoutsKey) {
  const RrCase& c = GetParam();
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind, c.zml);
    if (!c.payload.empty()) run.feed(episodicBlock(0, 6, c.payload));
    ASSERT_TRUE(run.parser.finalize());
    for (const char* key : {"R-R.Data", "IBI"}) {
      if (c.text && std::string(key) == c.key)
        EXPECT_EQ(run.node->getString(key), c.text);
      else
        EXPECT_FALSE(run.node->hasProperty(key)) << key;
    }
  }
}

// 812, 790 and 805 ms as u16 little-endian.
const Bytes kThreeIntervals{0x2C, 0x03, 0x16, 0x03, 0x25, 0x03};

INSTANTIATE_TEST_SUITE_P(
    Finalize, RrText,
    ::testing::Values(RrCase{"Zml", true, kThreeIntervals, "R-R.Data", "812 790 805"},
                      RrCase{"Raw", false, kThreeIntervals, "IBI", "812 790 805"},
                      RrCase{"ZmlNoIntervals", true, {}, "R-R.Data", nullptr},
                      RrCase{"RawNoIntervals", false, {}, "IBI", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

std::unique_ptr<PMemExerciseParser::AppData> app(std::uint32_t ruleId, std::int8_t format,
                                                 const std::string& postfix = {},
                                                 const std::string& prefix = {}) {
  auto a = std::make_unique<PMemExerciseParser::AppData>();
  a->ruleId = ruleId;
  a->name = "app" + std::to_string(ruleId);
  a->format = format;
  a->postfix = postfix;
  a->prefix = prefix;
  a->displayed = true;
  return a;
}

TEST(FinalizeApps, ListedInAppNumberOrderWithTheirFormats) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind);
    // Rule id 9 is stored first (app number 1), then 4 (2); the map of
    // records by rule id would list 4 first.
    run.parser.storeAppData(app(9, 100, "", "~"));
    run.parser.storeAppData(app(4, -1, "/km"));
    run.parser.storeAppData(app(2, -2));
    run.parser.storeAppData(app(1, 1));
    run.parser.storeAppData(app(3, 10));
    ASSERT_TRUE(run.parser.finalize());
    const auto apps = run.node->getArray("Apps");
    ASSERT_EQ(apps->size(), 5u);
    struct Expected {
      unsigned id;
      const char* format;
    };
    const Expected expected[] = {
        {9, "Float"}, {4, "Time"}, {2, "Time"}, {1, "Integer"}, {3, "Float"}};
    for (std::size_t i = 0; i < 5; ++i) {
      const auto a = apps->getContainer(i);
      EXPECT_EQ(a->getUint("AppId"), expected[i].id) << i;
      EXPECT_EQ(a->getString("Format"), expected[i].format) << i;
      EXPECT_EQ(a->getString("Displayed"), "True");
      EXPECT_EQ(a->getString("Logged"), "False");
    }
    EXPECT_FALSE(apps->getContainer(0)->hasProperty("Postfix"));
    EXPECT_EQ(apps->getContainer(0)->getString("Prefix"), "~");
    EXPECT_EQ(apps->getContainer(1)->getString("Postfix"), "/km");
    EXPECT_FALSE(apps->getContainer(1)->hasProperty("Prefix"));
  }
}

// ---- GPS time reference ----------------------------------------------------

TEST(FinalizeGpsReference, GivesUtcFromTheReferenceAndTheLogStart) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind);
    run.header(plainHeader());
    run.periodic(0);
    run.periodic(61500);
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    // The UTC start is 07:59:05: the log began 60 s before the reference.
    EXPECT_EQ(run.utc(0), "2015-06-01T07:59:05Z");
    EXPECT_EQ(run.utc(1), "2015-06-01T08:00:06.500Z");
  }
}

TEST(FinalizeGpsReference, TimesBeyondThirtyTwoBitsOfMillisecondsStayExact) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind, false, optionsWithGpsTimeOffset());
    run.header(plainHeader());
    // A sample 2,200,000.25 s into the log: 2^31 ms are about 24.9 days.
    run.feed(descriptorsBlock({{6, 0, 4}}));
    run.feed(PeriodicRecord(4).put(0, 4, 2200000250u).block());
    // The largest offset the watch can write, 4,294,967,295 ms; with the
    // log's clock 60 s behind it lies beyond 32 bits of milliseconds.
    run.feed(descriptorsBlock({{300, 0, 4}}));
    run.feed(PeriodicRecord(4).put(0, 4, 0xFFFFFFFFu).block());
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    ASSERT_EQ(run.samples(), 2u);
    EXPECT_EQ(run.utc(0), "2015-06-26T19:05:45.250Z");
    EXPECT_DOUBLE_EQ(run.sample(1)->getDouble("Time"), 4295027.295);
    EXPECT_FALSE(run.sample(1)->hasProperty("GPSTimeOffset"));
  }
}

TEST(FinalizeGpsReference, GpsTimeOffsetBecomesTheSampleTime) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind, false, optionsWithGpsTimeOffset());
    run.header(plainHeader());
    run.feed(descriptorsBlock({{300, 0, 4}, {5, 4, 1}}));
    run.feed(PeriodicRecord(5).put(0, 4, 120000).put(4, 1, 120).block());
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    ASSERT_EQ(run.samples(), 1u);
    const auto s = run.sample(0);
    EXPECT_DOUBLE_EQ(s->getDouble("Time"), 180.0);
    EXPECT_FALSE(s->hasProperty("GPSTimeOffset"));
    EXPECT_EQ(run.utc(0), "2015-06-01T08:02:05Z");
  }
}

TEST(FinalizeGpsReference, InvalidReferenceDateFallsBackToTheLogStart) {
  LogCapture capture;
  FinalizeRun run;
  run.header(plainHeader());
  run.periodic(61500);
  run.feed(episodicBlock(0, 12, gpsTimeReference({2015, 2, 30, 10, 0, 0}, {2015, 6, 1, 8, 0, 5})));
  ASSERT_TRUE(run.parser.finalize());
  EXPECT_TRUE(capture.has(LOG_LEVEL_ERROR,
                          "[f] PMemExerciseParser::finalize: invalid gpsStartTime in log: "
                          "2015-02-30 10:00:00"));
  // Both reference moments are the log's start: UTC is the watch's clock.
  EXPECT_EQ(run.utc(0), "2015-06-01T10:00:01.500Z");
}

TEST(FinalizeGpsReference, WithoutALogStartNoUtcIsWritten) {
  FinalizeRun run(LogContainer::CONTAINER_PTREE, false, optionsWithGpsTimeOffset());
  run.feed(descriptorsBlock({{300, 0, 4}}));
  run.feed(PeriodicRecord(4).put(0, 4, 120000).block());
  run.feed(referenceBlock());
  ASSERT_TRUE(run.parser.finalize());
  EXPECT_DOUBLE_EQ(run.sample(0)->getDouble("Time"), 120.0);
  EXPECT_EQ(run.utc(0), "(none)");
}

TEST(FinalizeGpsReference, WithoutAReferenceNoUtcAndNoExtremes) {
  LogCapture capture;
  FinalizeRun run;
  run.header();
  run.periodic(50000);
  run.periodic(100000);
  ASSERT_TRUE(run.parser.finalize());
  EXPECT_TRUE(capture.has(LOG_LEVEL_DEBUG,
                          "[f] PMemExerciseParser::finalize: no episodic gps time reference, not "
                          "correcting location sample timestamps"));
  EXPECT_EQ(run.samples(), 2u);
  EXPECT_EQ(run.utc(1), "(none)");
  EXPECT_DOUBLE_EQ(run.sample(1)->getDouble("HR"), 2.0);
}

// ---- Header extremes -------------------------------------------------------

struct ExtremeCase {
  const char* name;
  std::vector<std::uint32_t> periodicMs;  // periodic samples (120 bpm)
  std::vector<double> times;              // sample times after finalize
  std::size_t maxAt;                      // index of the sample that holds HR.Max
  bool added;                             // the maximum is a sample of its own
  const char* maxUtc;                     // that sample's UTC text
};

class HeaderExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(HeaderExtremes, GoIntoTheNearSampleOrAreAppended) {
  const ExtremeCase& c = GetParam();
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind);
    run.header();
    for (const std::uint32_t ms : c.periodicMs) run.periodic(ms);
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    ASSERT_EQ(run.samples(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i)
      EXPECT_DOUBLE_EQ(run.sample(i)->getDouble("Time"), c.times[i]) << i;
    // The minimum (1.5 Hz at 50.0 s) goes into the first sample.
    EXPECT_DOUBLE_EQ(run.sample(0)->getDouble("HR"), 1.5);
    const auto max = run.sample(c.maxAt);
    EXPECT_DOUBLE_EQ(max->getDouble("HR"), 3.0);
    EXPECT_EQ(max->getString("SampleType"), c.added ? "minmax" : "periodic");
    EXPECT_EQ(run.count("minmax"), c.added ? 1u : 0u);
    // Min/max samples get their UTC text like the others.
    EXPECT_EQ(run.utc(c.maxAt), c.maxUtc);
    // The header keeps its values.
    EXPECT_DOUBLE_EQ(run.node->getDouble("header.HR.Max"), 3.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Finalize, HeaderExtremes,
    ::testing::Values(
        // The maximum at 100.1 s goes into the sample at 100.0 s.
        ExtremeCase{"Injected", {50000, 100000}, {50.0, 100.0}, 1, false, "2015-06-01T08:00:45Z"},
        // 0.2 s away still counts.
        ExtremeCase{"InjectedAtTheTolerance",
                    {50000, 100300},
                    {50.0, 100.3},
                    1,
                    false,
                    "2015-06-01T08:00:45.300Z"},
        // 99.8 s and 100.4 s are both more than 0.2 s away: appended, and
        // sorted between them.
        ExtremeCase{"Appended",
                    {50000, 99800, 100400},
                    {50.0, 99.8, 100.1, 100.4},
                    2,
                    true,
                    "2015-06-01T08:00:45.100Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinalizeExtremes, AWrappedTimeCounterKeepsThemInTheHeader) {
  LogCapture capture;
  FinalizeRun run;
  run.header();
  run.periodic(50000);
  run.periodic(100000);
  run.periodic(131070000);
  run.periodic(2000);  // the counter wrapped: 131074 s
  run.feed(referenceBlock());
  ASSERT_TRUE(run.parser.finalize());
  EXPECT_TRUE(capture.has(LOG_LEVEL_ERROR,
                          "[f] PMemExerciseParser::finalize: did not insert accurate min/max "
                          "samples because of detected timestamp overflow"));
  EXPECT_EQ(run.samples(), 4u);
  EXPECT_EQ(run.count("minmax"), 0u);
  EXPECT_DOUBLE_EQ(run.sample(1)->getDouble("HR"), 2.0);
  EXPECT_DOUBLE_EQ(run.sample(3)->getDouble("Time"), 131074.0);
}

TEST(FinalizeExtremes, MissingHeaderOrValuesAreLogged) {
  {
    LogCapture capture;
    FinalizeRun run;
    run.periodic(100000);
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    EXPECT_EQ(capture.count("PMem/injectMinMaxToSamples: Did not find samples or header from "
                            "move, cannot insert min/max value"),
              8u);
    EXPECT_EQ(run.samples(), 1u);
  }
  {
    LogCapture capture;
    FinalizeRun run;
    run.header();
    run.periodic(100000);
    run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    EXPECT_TRUE(capture.has(LOG_LEVEL_DEBUG,
                            "PMem/injectMinMaxToSamples: Did not find header value (Speed.Max) or "
                            "header value timestamp (Speed.MaxTime), cannot insert min/max value"));
  }
}

// ---- UTC from the first fix, header key --------------------------------------

TEST(FinalizeFirstFix, GivesUtcToSamplesWithoutALocation) {
  for (const bool withReference : {false, true}) {
    SCOPED_TRACE(withReference ? "with reference" : "without reference");
    FinalizeRun run;
    run.periodic(10000);
    // The first fix 2 s after the sample: 2014-02-14 10:20:30.500 UTC.
    run.feed(episodicBlock(2000, 15, gpsBaseFix({})));
    run.periodic(20000);
    if (withReference) run.feed(referenceBlock());
    ASSERT_TRUE(run.parser.finalize());
    ASSERT_EQ(run.samples(), 3u);
    EXPECT_EQ(run.utc(0), "2014-02-14T10:20:28.500Z");
    EXPECT_TRUE(run.sample(1)->hasProperty("Latitude"));
    EXPECT_EQ(run.utc(1), "2014-02-14T10:20:30.500Z");
    EXPECT_EQ(run.utc(2), "2014-02-14T10:20:38.500Z");
  }
}

TEST(FinalizeHeader, ZmlLayoutMovesItToHeader) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    for (const bool zml : {true, false}) {
      FinalizeRun run(kind, zml);
      run.header();
      ASSERT_TRUE(run.parser.finalize());
      EXPECT_EQ(run.node->hasProperty("Header"), zml);
      EXPECT_EQ(run.node->hasProperty("header"), !zml);
      EXPECT_DOUBLE_EQ(run.node->getDouble(zml ? "Header.HR.Max" : "header.HR.Max"), 3.0);
    }
  }
}

TEST(FinalizeLaps, TheLapFilterRuns) {
  FinalizeRun run;
  run.periodic(100000);
  Lap manual;
  manual.type = 1;
  run.feed(episodicBlock(500, 9, lapRecord(manual)));  // 100.5 s
  Lap pause;
  pause.type = 30;
  run.feed(episodicBlock(2000, 9, lapRecord(pause)));  // 102.0 s
  ASSERT_TRUE(run.parser.finalize());
  ASSERT_EQ(run.samples(), 2u);
  EXPECT_FALSE(run.sample(1)->hasProperty("Events.Lap"));
  EXPECT_TRUE(run.sample(1)->hasProperty("Events.Pause"));
}

TEST(FinalizeLaps, ALapTypeKeptAsANumberDoesNotStopIt) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    FinalizeRun run(kind);
    run.periodic(100000);
    Lap unknown;
    unknown.type = 7;  // no name: the lap keeps its type number
    run.feed(episodicBlock(500, 9, lapRecord(unknown)));
    Lap pause;
    pause.type = 30;
    run.feed(episodicBlock(2000, 9, lapRecord(pause)));
    ASSERT_TRUE(run.parser.finalize());
    ASSERT_EQ(run.samples(), 3u);
    EXPECT_TRUE(run.sample(1)->hasProperty("Events.Lap"));
  }
}

}  // namespace
