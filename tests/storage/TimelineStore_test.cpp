// The timeline event store over a real database file: timeline parts
// turned into events, skipped samples, insert and replace semantics, the
// pending selection and upload marking, text that looks like SQL, the
// behaviour of one transaction per part when an event fails, and what a
// fresh process sees of the file.
#include <gtest/gtest.h>

#include <array>
#include <boost/property_tree/exceptions.hpp>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "TimelineTestSupport.h"
#include "common/StringUtil.h"
#include "common/TestHelpers.h"
#include "storage/TimelineSqlService.h"
#include "support/LogCapture.h"

namespace {

using namespace TimelineSQLService;
using TestSupport::LogCapture;
using TimelineTest::part;
using TimelineTest::sample;
using TimelineTest::StoreFixture;
namespace pt = boost::property_tree;

std::string daily(int sum) {
  return "{\"DailyActivity\":{\"Sum\":\"" + std::to_string(sum) + "\"}}";
}

std::string tableOf(const std::shared_ptr<TimelineEvent>& event) {
  return event->getTable()->getTableName();
}

TEST(TimelineParts, TheFirstKnownFigureDecidesTheEventAndZmlKeepsTheWholeGroup) {
  StoreFixture f;
  struct Case {
    const char* events;
    const char* table;
    int value;
    double real;
  } cases[] = {
      {"{\"ActivityPerformanceEstimated\":{\"PerformanceLevel\":\"3.5\"},\"DailyActivity\":"
       "{\"Sum\":\"120\"}}",
       "ActivityPerformanceEstimated", -1, 3.5},
      {"{\"DailyActivity\":{\"Sum\":\"12000\"},\"Steps\":{\"Count\":\"5\"}}", "DailyActivity",
       12000, 0},
      {"{\"RecoveryTime\":{\"RecoveryTime\":\"3600\"}}", "RecoveryTime", 3600, 0},
      {"{\"SleepQualityEstimated\":{\"Percentage\":\"65\"}}", "SleepQualityEstimated", 65, 0},
      {"{\"StateOfRecoveryEstimated\":{\"Percentage\":\"80\"},\"RecoveryTime\":{\"RecoveryTime\":"
       "\"60\"}}",
       "StateOfRecoveryEstimated", 80, 0},
      {"{\"Heartbeat\":{\"Average\":\"60\"}}", "Unknown", 0, 0},
      {"{\"StateOfRecoveryEstimated\":{\"Level\":\"1\"}}", "Unknown", 0, 0},
  };
  std::string json = "[";
  int minute = 0;
  for (const Case& c : cases) {
    if (minute > 0) json += ",";
    json += sample("2021-06-15T10:0" + std::to_string(minute++) + ":00Z", "watch", c.events);
  }
  json += "]";
  EXPECT_TRUE(f.store->saveTimelinePart(part(json), "", "", true));

  const TimelineEventList events = f.pending("watch");
  ASSERT_EQ(events.size(), std::size(cases));
  auto event = events.begin();
  for (const Case& c : cases) {  // the cases stand in table name order
    const std::shared_ptr<TimelineEvent>& e = *event++;
    EXPECT_EQ(tableOf(e), c.table) << c.events;
    EXPECT_EQ(e->value, c.value) << c.events;
    if (auto performance = std::dynamic_pointer_cast<ActivityPerformanceEstimatedEvent>(e)) {
      EXPECT_EQ(performance->realValue, c.real);
    }
    const pt::ptree group = part(c.events);
    EXPECT_EQ(e->zml, Util::toJsonString(group));
    pt::ptree back;
    EXPECT_TRUE(e->toPtree(back));
    EXPECT_EQ(back, group) << c.events;
  }
}

TEST(TimelineParts, SamplesWithoutTimeSourceOrUsableEventsAreSkipped) {
  StoreFixture f;
  LogCapture log;
  pt::ptree samples = part("[" + sample("", "watch", daily(1)) + "," +
                           sample("2021-06-15T10:00:00Z", "", daily(2)) + "," +
                           sample("2021-06-15T10:01:00Z", "watch", "") + "," +
                           sample("2021-06-15T10:03:00Z", "watch", daily(4)) + "]");
  // A group the JSON writer refuses: a node with a value and children.
  pt::ptree unwritable = part(sample("2021-06-15T10:02:00Z", "watch", daily(3)));
  unwritable.put("Events.DailyActivity", "text");
  samples.push_back({"", unwritable});
  f.store->saveTimelinePart(samples, "", "", true);

  EXPECT_EQ(
      log.count("TimelineSqlService::saveTimelinePart: Skipping sample, missing mandatory data"),
      2);
  EXPECT_EQ(log.count("TimelineSqlService::saveTimelinePart: Skipping sample, missing events"), 1);
  EXPECT_EQ(log.count("TimelineSqlService::saveTimelinePart: failed to parse events in sample "
                      "(date: 2021-06-15T10:02:00Z, source: watch)"),
            1);
  EXPECT_EQ(log.count("Saving DailyActivity event 2021-06-15T10:03:00Z"), 1);
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()),
            std::vector<std::string>{"DailyActivity|1623751380|1|watch|4|" + daily(4)});
}

TEST(TimelineParts, TheCallersSourceStandsForEverySample) {
  StoreFixture f;
  f.save(sample("2021-06-15T10:00:00Z", "own", daily(1)) + "," +
             sample("2021-06-15T10:01:00Z", "", daily(2)),
         false, "caller");
  const std::vector<std::string> rows = TimelineTest::dumpRows(f.databaseFile());
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) EXPECT_NE(row.find("|0|caller|"), std::string::npos) << row;
}

TEST(TimelineParts, PendingSavesKeepWhatIsKnownAndServiceSavesOverwrite) {
  StoreFixture f;
  auto save = [&](int sum, bool pending) {
    f.save(sample("2021-06-15T12:00:00+02:00", "w", daily(sum)), pending);
    return TimelineTest::queryText(f.databaseFile(),
                                   "select group_concat(value || '/' || isPendingUpload) from "
                                   "DailyActivity");
  };
  EXPECT_EQ(save(10, true), "10/1");
  EXPECT_EQ(save(20, true), "10/1");   // one row, still pending, unchanged
  EXPECT_EQ(save(30, false), "30/0");  // overwritten, marked uploaded
  EXPECT_EQ(save(40, true), "30/0");   // not made pending again
}

// Samples of every kind and shape a part may hold: figures with white
// space and signs, keys in any order and twice, escapes and arrays in the
// group, zones and fractions in the time, a key (time and source) twice.
pt::ptree mixedPart() {
  pt::ptree samples = part(
      "[" +
      sample("2021-06-15T10:00:00+02:00", "w",
             "{\"ActivityPerformanceEstimated\":{\"PerformanceLevel\":\" 3.25\"},"
             "\"DailyActivity\":{\"Sum\":\"120\"}}") +
      "," +
      sample("2021-06-15T10:01:00Z", "w",
             "{\"DailyActivity\":{\"Sum\":\" 42 \",\"Steps\":\"9\"}}") +
      "," +
      sample("2021-06-15T10:02:00.750Z", "w", "{\"RecoveryTime\":{\"RecoveryTime\":\"+7\"}}") +
      "," +
      sample("2021-06-15T10:03:00-01:30", "w",
             "{\"SleepQualityEstimated\":{\"Percentage\":\"65\"}}") +
      "," +
      sample("2021-06-15T10:04:00Z", "w", "{\"StateOfRecoveryEstimated\":{\"Percentage\":\"0\"}}") +
      "," +
      sample("2021-06-15T10:05:00Z", "w",
             "{\"Note\":{\"Text\":\"a/b\\\"c\\\\d\\n\\te\\u0001\xc3\xa9\"},"
             "\"List\":[\"1\",\"2\"],\"Empty\":{}}") +
      "," +
      sample("2021-06-15T10:06:00Z", "w",
             "{\"DailyActivity\":{\"Steps\":\"1\"},\"DailyActivity\":{\"Sum\":\"5\"}}") +
      "," + sample("2021-06-15T10:07:00Z", "w", "{\"DailyActivity\":{\"Sum\":\"1\"}}") + "," +
      sample("2021-06-15T10:07:00Z", "w", "{\"DailyActivity\":{\"Sum\":\"2\"}}") + "," +
      sample("2021-06-15T10:08:00Z", "w", "{\"RecoveryTime\":{\"RecoveryTime\":\"2147483647\"}}") +
      "]");
  // Keys out of their usual order, and a second source after the first.
  pt::ptree turned;
  turned.put("Events.DailyActivity.Sum", "77");
  turned.add("Source", "first");
  turned.add("Source", "second");
  turned.put("TimeISO8601", "2021-06-15T10:09:00Z");
  samples.push_back({"", turned});
  return samples;
}

TEST(TimelineParts, EveryKindOfSampleIsStoredAsTheseRows) {
  const std::vector<std::string> expected[2] = {
      // saved by the service (replace)
      {
          "ActivityPerformanceEstimated|1623744000|0|w|3.25|{\"ActivityPerformanceEstimated\":{"
          "\"PerformanceLevel\":\" 3.25\"},\"DailyActivity\":{\"Sum\":\"120\"}}",
          "DailyActivity|1623751260|0|w|42|{\"DailyActivity\":{\"Sum\":\" 42 \",\"Steps\":\"9\"}}",
          "DailyActivity|1623751620|0|w|2|{\"DailyActivity\":{\"Sum\":\"2\"}}",
          "DailyActivity|1623751740|0|first|77|{\"DailyActivity\":{\"Sum\":\"77\"}}",
          "DailyActivity|1623751800|0|caller|3|{\"DailyActivity\":{\"Sum\":\"3\"}}",
          "RecoveryTime|1623751320|0|w|7|{\"RecoveryTime\":{\"RecoveryTime\":\"+7\"}}",
          "RecoveryTime|1623751680|0|w|2147483647|{\"RecoveryTime\":{\"RecoveryTime\":"
          "\"2147483647\"}}",
          "SleepQualityEstimated|1623756780|0|w|65|{\"SleepQualityEstimated\":{\"Percentage\":"
          "\"65\"}}",
          "StateOfRecoveryEstimated|1623751440|0|w|0|{\"StateOfRecoveryEstimated\":{\"Percentage\":"
          "\"0\"}}",
          "Unknown|1623751500|0|w|{\"Note\":{\"Text\":\"a\\/b\\\"c\\\\d\\n\\te\\u0001\xc3\xa9"
          "\"},\"List\":[\"1\",\"2\"],\"Empty\":\"\"}",
          "Unknown|1623751560|0|w|{\"DailyActivity\":{\"Steps\":\"1\"},\"DailyActivity\":{\"Sum\":"
          "\"5\"}}",
      },
      // saved pending (insert)
      {
          "ActivityPerformanceEstimated|1623744000|1|w|3.25|{\"ActivityPerformanceEstimated\":{"
          "\"PerformanceLevel\":\" 3.25\"},\"DailyActivity\":{\"Sum\":\"120\"}}",
          "DailyActivity|1623751260|1|w|42|{\"DailyActivity\":{\"Sum\":\" 42 \",\"Steps\":\"9\"}}",
          "DailyActivity|1623751620|1|w|1|{\"DailyActivity\":{\"Sum\":\"1\"}}",
          "DailyActivity|1623751740|1|first|77|{\"DailyActivity\":{\"Sum\":\"77\"}}",
          "DailyActivity|1623751800|1|caller|3|{\"DailyActivity\":{\"Sum\":\"3\"}}",
          "RecoveryTime|1623751320|1|w|7|{\"RecoveryTime\":{\"RecoveryTime\":\"+7\"}}",
          "RecoveryTime|1623751680|1|w|2147483647|{\"RecoveryTime\":{\"RecoveryTime\":"
          "\"2147483647\"}}",
          "SleepQualityEstimated|1623756780|1|w|65|{\"SleepQualityEstimated\":{\"Percentage\":"
          "\"65\"}}",
          "StateOfRecoveryEstimated|1623751440|1|w|0|{\"StateOfRecoveryEstimated\":{\"Percentage\":"
          "\"0\"}}",
          "Unknown|1623751500|1|w|{\"Note\":{\"Text\":\"a\\/b\\\"c\\\\d\\n\\te\\u0001\xc3\xa9"
          "\"},\"List\":[\"1\",\"2\"],\"Empty\":\"\"}",
          "Unknown|1623751560|1|w|{\"DailyActivity\":{\"Steps\":\"1\"},\"DailyActivity\":{\"Sum\":"
          "\"5\"}}",
      },
  };
  for (bool pending : {false, true}) {
    StoreFixture f;
    EXPECT_TRUE(f.store->saveTimelinePart(mixedPart(), "", "", pending));
    f.save(sample("2021-06-15T10:10:00Z", "own", daily(3)), pending, "caller");
    const std::vector<std::string> rows = TimelineTest::dumpRows(f.databaseFile());
    EXPECT_EQ(rows, expected[pending]);
    const auto types = [&](const std::string& table) {
      return TimelineTest::queryText(f.databaseFile(),
                                     "select group_concat(distinct typeof(timestamp) || '/' || "
                                     "typeof(isPendingUpload) || '/' || typeof(value)) from " +
                                         table);
    };
    EXPECT_EQ(types("ActivityPerformanceEstimated"), "integer/integer/real");
    EXPECT_EQ(types("DailyActivity"), "integer/integer/integer");
    EXPECT_EQ(types("RecoveryTime"), "integer/integer/integer");
  }
}

TEST(TimelinePending, OneSourceGroupedByTableUntilMarkedUploaded) {
  StoreFixture f;
  const std::string performance =
      "{\"ActivityPerformanceEstimated\":{\"PerformanceLevel\":\"2.75\"}}";
  const std::string unknown = "{\"Other\":{\"X\":\"1\"}}";
  f.save(sample("2021-06-15T12:00:00+02:00", "a", unknown) + "," +
             sample("2021-06-15T10:00:00Z", "a", daily(5)) + "," +
             sample("2021-06-15T10:00:00Z", "b", daily(6)) + "," +
             sample("2021-06-15T10:05:00Z", "a", performance) + "," +
             sample("2021-06-15T10:06:00Z", "a", daily(7)),
         true);

  TimelineEventList events = f.pending("a");
  std::vector<std::string> seen;
  for (const auto& e : events) {
    seen.push_back(tableOf(e) + " " + e->timeText + " " + e->source);
    EXPECT_FALSE(e->isPendingUpload.has_value());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "ActivityPerformanceEstimated 2021-06-15T10:05:00+00:00 a",
                      "DailyActivity 2021-06-15T10:00:00+00:00 a",
                      "DailyActivity 2021-06-15T10:06:00+00:00 a",
                      "Unknown 2021-06-15T10:00:00+00:00 a",
                  }));

  // Posting the first two and marking them uploaded.
  auto it = events.begin();
  for (int i = 0; i < 2; ++i, ++it) {
    (*it)->isPendingUpload = false;
    boost::system::error_code error;
    EXPECT_TRUE((*it)->update(error)) << error.message();
  }
  // The unknown event (no value column) too.
  events.back()->isPendingUpload = false;
  boost::system::error_code error;
  EXPECT_TRUE(events.back()->update(error));

  seen.clear();
  for (const auto& e : f.pending("a")) seen.push_back(tableOf(e) + " " + e->timeText);
  EXPECT_EQ(seen, std::vector<std::string>{"DailyActivity 2021-06-15T10:06:00+00:00"});
  EXPECT_EQ(f.pending("b").size(), 1u);
  // The rows stay, with their values.
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()).size(), 5u);
  EXPECT_EQ(TimelineTest::queryText(f.databaseFile(),
                                    "select value || '/' || isPendingUpload from "
                                    "ActivityPerformanceEstimated"),
            "2.75/0");
  EXPECT_EQ(TimelineTest::queryText(f.databaseFile(), "select isPendingUpload from Unknown"), "0");
}

TEST(TimelinePending, AnEmptySourceOrNoListSelectsNothing) {
  StoreFixture f;
  f.save(sample("2021-06-15T10:00:00Z", "a", daily(1)), true);
  EXPECT_TRUE(f.pending("").empty());
  EXPECT_FALSE(f.store->getPendingTimelineEvents("a", nullptr));
  TimelineEventList none;
  EXPECT_TRUE(f.store->getPendingTimelineEvents("", &none));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(f.pending("a").size(), 1u);
}

TEST(TimelinePending, ATableThatFailsIsSkippedAndReported) {
  StoreFixture f;
  f.save(sample("2021-06-15T10:00:00Z", "a", daily(1)), true);
  ASSERT_EQ(sqlite3_exec(f.connection(), "drop table RecoveryTime", nullptr, nullptr, nullptr),
            SQLITE_OK);
  LogCapture log;
  TimelineEventList events;
  EXPECT_FALSE(f.store->getPendingTimelineEvents("a", &events));
  EXPECT_EQ(events.size(), 1u);  // the other tables were still read
  EXPECT_TRUE(log.contains("TimelineSqlService::_select:"));
}

TEST(TimelineEvents, DelChangesNothingAndUnreadableZmlLeavesTheTree) {
  StoreFixture f;
  f.save(sample("2021-06-15T10:00:00Z", "a", daily(1)), true);
  TimelineEventList events = f.pending("a");
  ASSERT_EQ(events.size(), 1u);
  boost::system::error_code error;
  EXPECT_TRUE(events.front()->del(error));
  EXPECT_FALSE(error);
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()).size(), 1u);

  LogCapture log;
  events.front()->zml = "{\"broken\":";
  pt::ptree tree;
  tree.put("kept", "yes");
  EXPECT_FALSE(events.front()->toPtree(tree));
  EXPECT_EQ(tree.get<std::string>("kept"), "yes");
  EXPECT_EQ(log.count("TimelineEvent::toPtree: "), 1);
}

TEST(TimelineEvents, AnEventOutlivingItsStoreFindsNoTable) {
  StoreFixture f;
  f.save(sample("2021-06-15T10:00:00Z", "a", daily(1)), true);
  TimelineEventList events = f.pending("a");
  ASSERT_EQ(events.size(), 1u);
  f.store.reset();
  boost::system::error_code error;
  events.front()->isPendingUpload = false;
  try {
    events.front()->update(error);
    ADD_FAILURE() << "updated";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "map::at:  key not found");
  }
}

TEST(TimelineSafety, TextThatLooksLikeSqlIsStoredAsText) {
  StoreFixture f;
  f.save(sample("2021-06-15T09:00:00Z", "other", daily(1)), true);
  const std::vector<std::string> before = TimelineTest::dumpRows(f.databaseFile());

  const std::string source = "w'); DROP TABLE DailyActivity; --";
  pt::ptree samples = part("[" + sample("2021-06-15T10:00:00Z", "x", daily(2)) + "," +
                           sample("2021-06-15T10:01:00Z", "x", daily(3)) + "]");
  auto second = std::next(samples.begin());
  second->second.put("TimeISO8601", "2021-06-15T10:01:00Z'; DELETE FROM DailyActivity; --");
  samples.begin()->second.put("Source", source);
  samples.begin()->second.put("Events.Note.Text", "'; DELETE FROM Unknown; SELECT \"");
  LogCapture log;
  EXPECT_FALSE(f.store->saveTimelinePart(samples, "", "", true));  // one event failed
  EXPECT_EQ(log.count("TimelineSqlService::saveTimelinePart: Failed to save event"), 1);

  EXPECT_EQ(TimelineTest::queryText(f.databaseFile(),
                                    "select count(*) from sqlite_master where type = 'table'"),
            "7");
  const TimelineEventList stored = f.pending(source);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front()->source, source);
  pt::ptree group;
  ASSERT_TRUE(stored.front()->toPtree(group));
  EXPECT_EQ(group.get<std::string>("Note.Text"), "'; DELETE FROM Unknown; SELECT \"");
  EXPECT_TRUE(f.pending("x' OR '1'='1").empty());
  // Everything that was there is still there.
  std::vector<std::string> after = TimelineTest::dumpRows(f.databaseFile());
  EXPECT_EQ(after.size(), before.size() + 1);
  for (const std::string& row : before)
    EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row;
}

// --- One transaction per part --------------------------------------------

// Saves the part once as a whole and once sample by sample (each sample a
// part of its own, so each event is its own statement) into a second
// store; both files must end up with the same rows.
struct BothForms {
  StoreFixture whole;
  StoreFixture single;

  void save(const pt::ptree& samples, bool pending) {
    whole.store->saveTimelinePart(samples, "", "", pending);
    for (const auto& child : samples) {
      pt::ptree one;
      one.push_back(child);
      single.store->saveTimelinePart(one, "", "", pending);
    }
  }
};

TEST(TimelineTransactions, AFailingEventInThePartCostsOnlyThatEvent) {
  for (bool pending : {true, false}) {
    BothForms forms;
    const pt::ptree samples = part("[" + sample("2021-06-15T10:00:00Z", "w", daily(1)) + "," +
                                   sample("noon", "w", daily(2)) + "," +
                                   sample("2021-06-15T12:00:00+02:00", "w", daily(3)) +
                                   "," +  // same instant as the first
                                   sample("2021-06-15T10:01:00Z", "w", "{\"Other\":{}}") + "," +
                                   sample("yesterday", "w", "{\"Other\":{}}") + "," +
                                   sample("2021-06-15T10:03:00Z", "w", daily(4)) + "]");
    LogCapture log;
    forms.save(samples, pending);
    const std::vector<std::string> rows = TimelineTest::dumpRows(forms.whole.databaseFile());
    EXPECT_EQ(rows, TimelineTest::dumpRows(forms.single.databaseFile())) << "pending " << pending;
    EXPECT_EQ(rows.size(), 3u);
    // Two failed events in each form.
    EXPECT_EQ(log.count("TimelineSqlService::saveTimelinePart: Failed to save event"), 4);
    EXPECT_EQ(sqlite3_get_autocommit(forms.whole.connection()), 1);
  }
}

TEST(TimelineTransactions, ADataErrorCommitsTheSamplesBeforeItThenLeaves) {
  const char* badFigures[] = {
      "{\"SleepQualityEstimated\":{\"Percentage\":\"high\"}}",
      "{\"SleepQualityEstimated\":{\"Percentage\":\"-5\"}}",
      "{\"SleepQualityEstimated\":{\"Percentage\":\"12.5\"}}",
      "{\"RecoveryTime\":{\"RecoveryTime\":\"4294967296\"}}",
      "{\"RecoveryTime\":{\"RecoveryTime\":\"3000000000\"}}",
      "{\"ActivityPerformanceEstimated\":{\"PerformanceLevel\":\"fast\"}}",
  };
  for (const char* bad : badFigures) {
    StoreFixture f;
    const pt::ptree samples = part("[" + sample("2021-06-15T10:00:00Z", "w", daily(1)) + "," +
                                   sample("2021-06-15T10:01:00Z", "w", daily(2)) + "," +
                                   sample("2021-06-15T10:02:00Z", "w", bad) + "," +
                                   sample("2021-06-15T10:03:00Z", "w", daily(4)) + "]");
    EXPECT_THROW(f.store->saveTimelinePart(samples, "", "", true), pt::ptree_bad_data) << bad;
    // Read through a connection of its own: committed.
    EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()),
              (std::vector<std::string>{"DailyActivity|1623751200|1|w|1|" + daily(1),
                                        "DailyActivity|1623751260|1|w|2|" + daily(2)}))
        << bad;
    EXPECT_EQ(sqlite3_get_autocommit(f.connection()), 1);
    f.save(sample("2021-06-15T10:03:00Z", "w", daily(4)), true);
    EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()).size(), 3u);
  }
  // The largest figure that fits is taken, and white space and a plus
  // sign around a figure are read as a stream reads them.
  StoreFixture f;
  f.save(
      sample("2021-06-15T10:00:00Z", "w", "{\"RecoveryTime\":{\"RecoveryTime\":\"2147483647\"}}") +
          "," +
          sample("2021-06-15T10:01:00Z", "w", "{\"RecoveryTime\":{\"RecoveryTime\":\" +42\\n\"}}"),
      true);
  EXPECT_EQ(
      TimelineTest::queryText(f.databaseFile(), "select group_concat(value) from RecoveryTime"),
      "2147483647,42");
}

// Samples of differing sizes, for a file that fills up part way.
pt::ptree growingPart(int count) {
  pt::ptree samples;
  for (int i = 0; i < count; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2021-06-15T%02d:%02d:00Z", i / 60, i % 60);
    pt::ptree one = part(sample(time, "w", daily(i)));
    one.put("Events.Note.Text", std::string(200 + (i * 37) % 900, 'n'));
    samples.push_back({"", one});
  }
  return samples;
}

TEST(TimelineTransactions, AFullFileKeepsTheSameRowsAsOneStatementPerEvent) {
  for (bool pending : {true, false}) {
    BothForms forms;
    for (StoreFixture* f : {&forms.whole, &forms.single}) {
      // Room for some of the samples only.
      ASSERT_EQ(
          sqlite3_exec(f->connection(), "PRAGMA max_page_count = 40", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    LogCapture log;
    forms.save(growingPart(300), pending);
    const std::vector<std::string> rows = TimelineTest::dumpRows(forms.whole.databaseFile());
    EXPECT_GT(rows.size(), 10u);
    EXPECT_LT(rows.size(), 300u);
    const std::vector<std::string> single = TimelineTest::dumpRows(forms.single.databaseFile());
    // (Not EXPECT_EQ: the rows are long.)
    EXPECT_TRUE(rows == single) << "pending " << pending << ": " << rows.size()
                                << " rows, one by one " << single.size();
    EXPECT_EQ(TimelineTest::queryText(forms.whole.databaseFile(), "PRAGMA integrity_check"), "ok");
  }
}

TEST(TimelineTransactions, OneFailedWriteCostsAtMostOneEventWhereverItFalls) {
  const pt::ptree samples = part("[" + sample("2021-06-15T10:00:00Z", "w", daily(1)) + "," +
                                 sample("2021-06-15T10:01:00Z", "w", daily(2)) + "," +
                                 sample("2021-06-15T10:02:00Z", "w", daily(3)) + "]");
  int writes = 0;
  {
    StoreFixture f;
    TimelineTest::WriteFault count(0, 0);
    f.store->saveTimelinePart(samples, "", "", true);
    writes = count.calls();
  }
  ASSERT_GT(writes, 2);
  // Every write of the part fails once in its own run: during the events
  // (the journal) or during the commit (the file itself).
  int failedCommits = 0;
  for (int failing = 0; failing < writes; ++failing) {
    StoreFixture f;
    LogCapture log;
    {
      TimelineTest::WriteFault fault(failing, 1);
      f.store->saveTimelinePart(samples, "", "", true);
      EXPECT_EQ(fault.failures(), 1) << "write " << failing;
    }
    failedCommits += log.count("TimelineSqlService::saveTimelinePart: failed to commit");
    EXPECT_GE(TimelineTest::dumpRows(f.databaseFile()).size(), 2u) << "write " << failing;
    EXPECT_EQ(TimelineTest::queryText(f.databaseFile(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqlite3_get_autocommit(f.connection()), 1);
  }
  EXPECT_GT(failedCommits, 0);
}

// --- Other processes -----------------------------------------------------

// The probe's standard output; a probe that fails (or reports a memory
// error) fails the test.
std::string probe(const std::string& arguments) {
  std::string out = CommonTest::runCommand(std::string(HOLVINE_TIMELINE_PROBE) + " " + arguments +
                                           "; echo \"exit $?\"");
  const std::string success = "exit 0\n";
  const bool succeeded = out.size() >= success.size() &&
                         out.compare(out.size() - success.size(), success.size(), success) == 0;
  EXPECT_TRUE(succeeded) << arguments << ": " << out;
  if (succeeded) out.resize(out.size() - success.size());
  return out;
}

TEST(TimelineProcesses, RowsSurviveAReopenInANewProcess) {
  StoreFixture f;
  f.save(sample("2021-06-15T12:00:00+02:00", "w", daily(5)) + "," +
             sample("2021-06-15T10:01:00Z", "w", "{\"Other\":{}}"),
         true);
  f.store.reset();
  const std::string dir = "'" + f.dir.path().string() + "'";
  EXPECT_EQ(probe(dir + " pending w"),
            "DailyActivity|2021-06-15T10:00:00+00:00|w|5|" + daily(5) +
                "\n"
                "Unknown|2021-06-15T10:01:00+00:00|w|0|{\"Other\":\"\"}\n");
  EXPECT_EQ(probe(dir + " upload w"), "uploaded 2\n");
  f.reopen();
  EXPECT_TRUE(f.pending("w").empty());
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()).size(), 2u);
}

TEST(TimelineProcesses, TheProcessWideStoreTriesAgainAfterAFailedOpening) {
  TestSupport::TempDir dir;
  EXPECT_EQ(probe("'" + dir.path().string() + "' retry"), "first failed 14\nsecond opened, same\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "timeline.db"));
}

}  // namespace
