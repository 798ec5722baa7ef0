// The log filters over logs built in both container kinds: the lap
// filter's cases (manual laps before pauses of type 30 and activity
// changes, laps after the last pause, other lap types), the removal count,
// a long log with many removals, logs without the array, and the base
// filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devlogs/LogArrayCursor.h"
#include "devlogs/LogContainer.h"
#include "devlogs/PMemLogFilter.h"
#include "support/LogCapture.h"

namespace {

using Holvine::LogArrayFactory;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Logging::PMemLogFilter;
using Logging::PMemLogLapFilter;
using TestSupport::LogCapture;

// Most tests run over both kinds and expect the same result from each, so a change to a filter or
// to the cursor has to hold for the tree and the JSON container alike.
const LogContainer::ContainerType kKinds[] = {LogContainer::CONTAINER_PTREE,
                                              LogContainer::CONTAINER_JSON};

const char* kindName(LogContainer::ContainerType kind) {
  return kind == LogContainer::CONTAINER_PTREE ? "tree" : "json";
}

// One sample of a test log, as the parser writes it.
struct Sample {
  // Selects the branch in makeLog, and so which properties the sample gets.
  enum Kind { Lap, Pause, Activity, Plain } kind;
  double time;            // < 0: no "Time"
  std::string lap = {};   // lap type text
  double pauseType = 30;  // pause type number
};

// Manual is the lap type the filter may remove; any other text makes a lap that has to stay.
Sample lap(double time, const std::string& type = "Manual") { return {Sample::Lap, time, type}; }
// With the default type the pause counts for the lap filter; 31 gives one that it has to ignore.
Sample pause(double time, double type = 30) { return {Sample::Pause, time, {}, type}; }
Sample activity(double time) { return {Sample::Activity, time}; }
Sample plain(double time) { return {Sample::Plain, time}; }

// Builds the log and its sample array in the same container kind, fills each sample before
// appending it and attaches the array last. With no samples the log still gets an array, an empty
// one, which is a different input from the log without the array further down.
std::shared_ptr<LogContainer> makeLog(LogContainer::ContainerType kind,
                                      const std::vector<Sample>& samples) {
  auto log = LogContainerFactory::create(kind);
  auto array = LogArrayFactory::create(kind);
  for (const Sample& s : samples) {
    auto c = LogContainerFactory::create(kind);
    // A negative time leaves the property out altogether, so lap(-1) is a sample the filter cannot
    // place in time.
    if (s.time >= 0) c->setDouble("Time", s.time);
    switch (s.kind) {
      case Sample::Lap:
        c->setString("Events.Lap.Type", s.lap);
        c->setUint("Events.Lap.Distance", 1000);
        break;
      case Sample::Pause:
        c->setDouble("Events.Pause.Type", s.pauseType);
        c->setString("Events.Pause.State", "True");
        break;
      case Sample::Activity:
        c->setUint("Events.Activity.Type", 3);
        break;
      case Sample::Plain:
        c->setString("SampleType", "periodic");
        break;
    }
    array->push_back(c.get(), "Sample");
  }
  log->setArray("Samples", array);
  return log;
}

// The times of the samples left, laps marked with an L.
std::vector<std::string> remaining(const std::shared_ptr<LogContainer>& log) {
  std::vector<std::string> out;
  const auto samples = log->getArray("Samples");
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const auto s = samples->getContainer(i);
    // The mark depends on the Events.Lap node alone, so a lap whose type is stored as a number is
    // marked too.
    std::string text = s->hasProperty("Events.Lap") ? "L" : "";
    char number[32];
    // Keeps this value when the sample has no time, which is why LapWithoutTimeStays expects L-1.
    double time = -1.0;
    if (s->hasProperty("Time")) {
      // getDouble throws for a time stored as text; converting the text here makes both forms
      // print alike.
      try {
        time = s->getDouble("Time");
      } catch (const std::exception&) {
        time = std::stod(s->getString("Time"));  // a time written as text
      }
    }
    // With %g, 102.0 prints as 102 and 102.5 as 102.5. It keeps six significant digits, enough for
    // the largest time in these logs, 3999.
    std::snprintf(number, sizeof number, "%g", time);
    out.push_back(text + number);
  }
  return out;
}

struct LapCase {
  const char* name;
  std::vector<Sample> samples;
  // What remaining() has to return after the run, in log order, such as L100 then 103.
  std::vector<std::string> left;
  unsigned removed;
};

class LapFilter : public ::testing::TestWithParam<LapCase> {};

// The filter changes the log it was given, so the result is read back from that same log. The
// count is checked as well, because the samples left do not show what the filter reports about its
// work.
TEST_P(LapFilter, RemovesTheWatchsOwnLaps) {
  const LapCase& c = GetParam();
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    const auto log = makeLog(kind, c.samples);
    PMemLogLapFilter filter(log);
    filter.process();
    EXPECT_EQ(remaining(log), c.left);
    EXPECT_EQ(filter.removedCount(), c.removed);
  }
}

// The cases fix the time window from both sides: a manual lap 2.5 s before a pause goes and one 3
// s before it stays; for an activity change 2 s goes and 3 s stays. A pause or change takes one
// lap at most, the latest, so laps at 100 and 101 before a pause at 102 leave L100. With only a
// pause of type 31 there is no last pause either, so the lap at 110 stays too.
INSTANTIATE_TEST_SUITE_P(
    Filters, LapFilter,
    ::testing::Values(
        LapCase{"LapJustBeforePause", {lap(100.0), pause(102.0)}, {"102"}, 1},
        LapCase{"LapJustBeforePauseAtTheLimit", {lap(100.0), pause(102.5)}, {"102.5"}, 1},
        LapCase{"LapLongBeforePause", {lap(100.0), pause(103.0)}, {"L100", "103"}, 0},
        LapCase{"LapAfterTheLastPause", {pause(50.0), lap(60.0)}, {"50"}, 1},
        LapCase{"LapJustBeforeActivity", {lap(10.0), activity(12.0)}, {"12"}, 1},
        LapCase{"LapLongBeforeActivity", {lap(10.0), activity(13.0)}, {"L10", "13"}, 0},
        LapCase{"OnlyTheLatestLapBeforePause",
                {lap(100.0), lap(101.0), pause(102.0)},
                {"L100", "102"},
                1},
        // Once a lap has gone, a lap near the last pause stays.
        LapCase{"NothingNearThePauseAfterARemoval",
                {lap(99.0), pause(100.0), lap(101.0)},
                {"L99", "100"},
                1},
        LapCase{
            "OneLapPerActivityChange", {lap(10.0), lap(11.0), activity(12.0)}, {"L10", "12"}, 1},
        LapCase{"EachActivityChangeTakesItsLap",
                {lap(10.0), activity(11.0), plain(11.5), lap(20.0), activity(21.0)},
                {"11", "11.5", "21"},
                2},
        LapCase{"OtherLapTypesStay",
                {lap(100.0, "Distance"), pause(102.0), lap(110.0, "Interval"), activity(111.0)},
                {"L100", "102", "L110", "111"},
                0},
        LapCase{"OtherPauseTypesDoNotCount",
                {lap(100.0), pause(102.0, 31), lap(110.0)},
                {"L100", "102", "L110"},
                0},
        LapCase{"LapWithoutTimeStays", {pause(50.0), lap(-1)}, {"50", "L-1"}, 0},
        LapCase{"NoLaps", {plain(1.0), pause(2.0), activity(3.0)}, {"1", "2", "3"}, 0},
        LapCase{"Empty", {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LapFilterLongLog, RemovesManyLapsInOnePass) {
  // A lap 1 s before every activity change, 2000 of each: every lap goes.
  std::vector<Sample> samples;
  std::vector<std::string> left;
  for (int k = 0; k < 2000; ++k) {
    samples.push_back(lap(2.0 * k));
    samples.push_back(activity(2.0 * k + 1));
    // The activity at 2k + 1 is what stays of each pair, so the list runs 1, 3, 5 up to 3999.
    left.push_back(std::to_string(2 * k + 1));
  }
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    const auto log = makeLog(kind, samples);
    PMemLogLapFilter filter(log);
    filter.process();
    EXPECT_EQ(filter.removedCount(), 2000u);
    EXPECT_EQ(remaining(log), left);
  }
}

// The lap at 0 goes because of the activity change 1 s later, the lap at 10 because it follows the
// last pause at 9. These are indexes 0 and 4, where a removal has no neighbour on one side.
TEST(LapFilterLongLog, RemovesTheFirstAndLastElements) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    const auto log = makeLog(kind, {lap(0.0), activity(1.0), plain(5.0), pause(9.0), lap(10.0)});
    PMemLogLapFilter filter(log);
    filter.process();
    EXPECT_EQ(remaining(log), (std::vector<std::string>{"1", "5", "9"}));
  }
}

TEST(LogFilters, ALogWithoutTheArrayIsLeftAlone) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    auto log = LogContainerFactory::create(kind);
    log->setString("header.Activity", "Running");
    // A null result is how subLog reports a missing array; the filter still has to accept such a
    // log.
    EXPECT_EQ(PMemLogFilter::subLog(log, "Samples"), nullptr);
    PMemLogLapFilter filter(log);
    filter.process();
    EXPECT_EQ(filter.removedCount(), 0u);
    // Looking for the samples must not create an empty array as a side effect.
    EXPECT_FALSE(log->hasProperty("Samples"));
    // The dotted key makes a single top-level node, header, so the size is 1.
    EXPECT_EQ(log->size(), 1u);
  }
}

TEST(LogFilters, TheBaseFiltersNothing) {
  LogCapture capture;
  // The lap filter would remove this lap, 2 s before its pause, so two samples left show that the
  // base class removed nothing.
  const auto log = makeLog(LogContainer::CONTAINER_PTREE, {lap(100.0), pause(102.0)});
  ASSERT_NE(PMemLogFilter::subLog(log, "Samples"), nullptr);
  PMemLogFilter filter(log, "Samples");
  filter.process();
  EXPECT_TRUE(capture.has(LOG_LEVEL_DEBUG, "Not implemented."));
  EXPECT_EQ(log->getArray("Samples")->size(), 2u);
}

TEST(LogFilters, ValuesOfAnotherKindCountAsAbsent) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    // A lap type the parser kept as a number is not a manual lap; a pause
    // type and times written as text are read as their numbers.
    const auto log = makeLog(kind, {lap(100.0), pause(102.0), lap(110.0), pause(112.0)});
    const auto samples = log->getArray("Samples");
    // This lap is 2 s before the pause at 102 and would go as a manual lap; with a number as its
    // type it stays as L100. The lap at 110 goes only if its text time is read, since a lap
    // without a time stays.
    samples->getContainer(0)->setDouble("Events.Lap.Type", 1.0);
    samples->getContainer(2)->setString("Time", "110");
    samples->getContainer(3)->setString("Time", "112");
    samples->getContainer(3)->setString("Events.Pause.Type", "30");
    PMemLogLapFilter filter(log);
    EXPECT_NO_THROW(filter.process());
    EXPECT_EQ(remaining(log), (std::vector<std::string>{"L100", "102", "112"}));
  }
}

TEST(LogArrayCursor, ReachesEveryIndexFromAnyPlaceAndAfterRemovals) {
  for (const auto kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    auto array = LogArrayFactory::create(kind);
    // Mirrors the array: each erase below is repeated here, and element i holds the value the
    // cursor must find at index i.
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < 50; ++i) {
      auto c = LogContainerFactory::create(kind);
      c->setUint("i", i);
      array->push_back(c.get(), "Sample");
      expected.push_back(i);
    }
    Logging::LogArrayCursor cursor(array);
    auto check = [&](std::size_t index) {
      EXPECT_EQ(cursor.at(index)->getUint("i"), expected[index]) << index;
    };
    // Jumps between the ends and the middle, steps one forward and one back, and asks for index 10
    // twice, so a cursor that remembers its place is moved in both directions and not at all.
    for (const std::size_t index : {0u, 49u, 25u, 26u, 24u, 3u, 47u, 10u, 10u, 11u}) check(index);
    // Each index refers to the array as already shortened: 49 is the last of 50, and 45 is the
    // last of the 46 left after four removals.
    for (const std::size_t index : {49u, 0u, 20u, 20u, 45u}) {
      cursor.erase(index);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
      ASSERT_EQ(cursor.size(), expected.size());
      // After the last element is erased nothing has moved into its index, so only the element
      // before it is checked.
      if (index < expected.size()) check(index);
      if (index > 0) check(index - 1);
    }
    for (std::size_t index = 0; index < expected.size(); ++index) check(index);
    // One past the end is index 45 here, 50 elements less five removals; both calls must throw
    // instead of stopping at the last element.
    EXPECT_THROW(cursor.at(expected.size()), std::out_of_range);
    EXPECT_THROW(cursor.erase(expected.size()), std::out_of_range);
  }
}

}  // namespace
