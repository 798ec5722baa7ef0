// The timeline upload of pending events and the timeline download, on a
// real timeline.db and against the double's timeline routes.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CloudFixture.h"
#include "TimelineTestSupport.h"
#include "cloud/TimelineContexts.h"

namespace CloudTest {
namespace {

using json = nlohmann::json;
using ServiceDouble::KestrovaRoutes;
using ServiceDouble::Reply;
using Script = KestrovaRoutes::TimelineScript;
using Ombrel::ServiceCode;

std::string daily(int sum) { return R"({"DailyActivity":{"Sum":")" + std::to_string(sum) + "\"}}"; }

// An ISO 8601 UTC time the given number of hours ago.
std::string hoursAgo(long hours) {
  const auto time = boost::posix_time::second_clock::universal_time() - boost::posix_time::hours(hours);
  return boost::posix_time::to_iso_extended_string(time) + "Z";
}

class TimelineTest : public CloudTest {
 protected:
  // Pending events of the device's source, one per time.
  void pendingEvents(const std::string& source, const std::vector<std::string>& times) {
    std::string samples;
    int sum = 1;
    for (const std::string& time : times) {
      if (!samples.empty()) samples += ",";
      samples += ::TimelineTest::sample(time, "", daily(sum++));
    }
    ASSERT_TRUE(store->saveTimelinePart(::TimelineTest::part("[" + samples + "]"), "", source, true));
  }
  std::size_t pendingCount(const std::string& source) {
    TimelineSQLService::TimelineEventList events;
    store->getPendingTimelineEvents(source, &events);
    return events.size();
  }
  std::vector<json> posts() const {
    std::vector<json> bodies;
    for (const auto& entry : server.journal())
      if (entry.method == "POST" && entry.path == "/timeline/") bodies.push_back(json::parse(entry.body));
    return bodies;
  }
};

TEST_F(TimelineTest, PendingEventsGoInOnePostWithTheActivityAttributes) {
  addDevice("S1", "R1", "My watch");
  pendingEvents("varkel-R1", {"2026-12-01T10:00:00Z", "2026-12-01T11:00:00Z"});
  EXPECT_EQ(service->syncTimeline(""), 200);
  const auto bodies = posts();
  ASSERT_EQ(bodies.size(), 1u);
  const json& samples = bodies[0]["Samples"];
  ASSERT_EQ(samples.size(), 2u);
  const json& first = samples[0];
  EXPECT_EQ(first["Source"], "varkel-R1");
  EXPECT_EQ(first["TimeISO8601"].get<std::string>().substr(0, 19), "2026-12-01T10:00:00");
  const json& activity = first["Attributes"]["varkel/zml/activity"];
  EXPECT_EQ(activity["Header"]["Device"]["SerialNumber"], "S1");
  EXPECT_EQ(activity["Header"]["Name"], "My watch");
  EXPECT_EQ(activity["Sample"]["Events"], json::parse(R"([{"DailyActivity":{"Sum":"1"}}])"));
  EXPECT_EQ(pendingCount("varkel-R1"), 0u);
  EXPECT_EQ(routes.keptSamples().size(), 2u);
}

TEST_F(TimelineTest, AnUnknownDeviceIsNamedUnknown) {
  pendingEvents("varkel-X", {"2026-12-01T10:00:00Z"});
  EXPECT_EQ(service->postPendingTimeline("varkel-X", "NOT-IN-LIBRARY"), 200);
  const auto bodies = posts();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["Samples"][0]["Attributes"]["varkel/zml/activity"]["Header"]["Name"], "Unknown");
}

TEST_F(TimelineTest, RefusedBatchesFallBackToSinglePosts) {
  struct Case {
    Script script;
    ServiceCode expectedCode;
    std::size_t pendingAfter;
    std::size_t kept;
  };
  const std::vector<Case> table = {
      {Script::RefuseBatches, 200, 0, 3},
      {Script::ConflictOnSingles, 417, 0, 0},  // 409 marks uploaded
      {Script::Unavailable, 503, 3, 0},
  };
  const std::vector<std::string> reals = {"R0", "R1", "R2"};
  const std::vector<std::string> serials = {"SR0", "SR1", "SR2"};
  for (std::size_t round = 0; round < table.size(); ++round) {
    const Case& c = table[round];
    const std::string& real = reals[round];
    const std::string& serial = serials[round];
    const std::string source = std::string("varkel-").append(real);
    server.clearJournal();
    addDevice(serial, real);
    pendingEvents(source,
                  {"2026-12-01T10:00:00Z", "2026-12-01T11:00:00Z", "2026-12-01T12:00:00Z"});
    routes.setTimelineScript(c.script);
    const std::size_t keptBefore = routes.keptSamples().size();
    EXPECT_EQ(service->syncTimeline(serial), c.expectedCode) << real;
    const auto bodies = posts();
    ASSERT_EQ(bodies.size(), 4u) << real;  // the batch, then each event
    EXPECT_EQ(bodies[0]["Samples"].size(), 3u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(bodies[i]["Samples"].size(), 1u);
    EXPECT_EQ(pendingCount(source), c.pendingAfter) << real;
    EXPECT_EQ(routes.keptSamples().size() - keptBefore, c.kept) << real;
  }
}

TEST_F(TimelineTest, AnEventOlderThanAYearIsGivenUpAfterItsFailedAttempt) {
  addDevice("S1", "R1");
  pendingEvents("varkel-R1", {hoursAgo(8762), hoursAgo(8758)});
  routes.setTimelineScript(Script::Unavailable);
  EXPECT_EQ(service->syncTimeline(""), 503);
  TimelineSQLService::TimelineEventList events;
  store->getPendingTimelineEvents("varkel-R1", &events);
  ASSERT_EQ(events.size(), 1u);  // the younger one stays pending
  EXPECT_EQ(posts().size(), 3u);
}

TEST_F(TimelineTest, MissingUserkeyAndNoDevices) {
  EXPECT_EQ(service->syncTimeline(""), 200);  // no device: no request
  EXPECT_TRUE(server.journal().empty());
  addDevice("S1", "R1");
  pendingEvents("varkel-R1", {"2026-12-01T10:00:00Z"});
  service->setUserkey("");
  EXPECT_EQ(service->syncTimeline(""), 401);
  EXPECT_TRUE(server.journal().empty());
  EXPECT_EQ(pendingCount("varkel-R1"), 1u);
}

TEST_F(TimelineTest, DevicesWithoutBothSerialsOrNotAskedAreSkipped) {
  TestSupport::LogCapture log;
  addDevice("S1", "");
  addDevice("S2", "R2");
  pendingEvents("varkel-R2", {"2026-12-01T10:00:00Z"});
  EXPECT_EQ(service->syncTimeline("S3"), 200);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "skipping device (S1 )"));
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(service->syncTimeline("S2"), 200);
  EXPECT_EQ(posts().size(), 1u);
}

TEST_F(TimelineTest, SamplesMadeOnlyOfMappedFieldsKeepTheirConversion) {
  TestSupport::LogCapture log;
  pt::ptree tree;
  pt::ptree sample;
  sample.put("TimeISO8601", "2026-12-01T10:00:00Z");
  sample.put("Source", "s");
  tree.add_child("Samples.Sample", sample);
  std::error_code error;
  EXPECT_EQ(service->postTimeline(tree, error), 200);
  const auto bodies = posts();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["Samples"][0], json::parse(R"({"Source":"s","TimeISO8601":"2026-12-01T10:00:00Z"})"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "PostTimeline run Exception"));
  // A tree without "Samples": 400 recorded, status 417, nothing sent.
  pt::ptree none;
  server.clearJournal();
  EXPECT_EQ(service->postTimeline(none, error), 417);
  EXPECT_EQ(error, Ombrel::httpError(400));
  EXPECT_TRUE(server.journal().empty());
}

TEST_F(TimelineTest, SchemaKeysAreFirstPathPartsOnce) {
  const Ombrel::PostTimeline operation(&testRules());
  EXPECT_EQ(operation.schemaKeys(), (std::vector<std::string>{"TimeISO8601", "Source", "Attributes"}));
}

TEST_F(TimelineTest, MissingTimelineRulesFailTheStep) {
  loadRules("<adapters><any name=\"Kestrova\"><tree name=\"device\"/></any></adapters>");
  pt::ptree tree;
  tree.add_child("Samples.Sample", pt::ptree());
  std::error_code error;
  EXPECT_EQ(service->postTimeline(tree, error), 417);
  EXPECT_EQ(error, Ombrel::httpError(500));
  EXPECT_TRUE(server.journal().empty());
}

TEST_F(TimelineTest, DownloadAsksTheWholeRangeAndStoresTheSamples) {
  const std::string attributes = json{{"Serial", "S1"}, {"Events", json::parse(daily(7))}}.dump();
  routes.setTimelineAnswer(Reply::json(
      200, json::array({json{{"TimeISO8601", "2026-11-30T08:00:00Z"}, {"Source", "varkel-R1"},
                             {"Attributes", attributes}},
                        json{{"TimeISO8601", "2026-11-30T09:00:00Z"}, {"Source", "varkel-R1"}}})
               .dump()));
  EXPECT_EQ(service->getKestrovaTimeline("varkel-R1", ""), 200);
  const auto entry = server.journal().at(0);
  EXPECT_EQ(entry.path, "/timeline/private");
  EXPECT_NE(entry.query.find("source=varkel-R1"), std::string::npos) << entry.query;
  EXPECT_NE(entry.query.find("startdate=2015-01-01"), std::string::npos) << entry.query;
  EXPECT_NE(entry.query.find("enddate=2032-01-01"), std::string::npos) << entry.query;
  const auto rows = ::TimelineTest::dumpRows(dir.path() / "timeline.db");
  ASSERT_EQ(rows.size(), 1u);  // the sample without events is not an event
  EXPECT_NE(rows[0].find("varkel-R1"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("|0|"), std::string::npos) << rows[0];  // not pending
}

TEST_F(TimelineTest, DownloadTreeForm) {
  routes.setTimelineAnswer(Reply::json(
      200, R"([{"TimeISO8601":"t1","Attributes":"{\"A\":1}"},{"TimeISO8601":"t2","Attributes":""}])"));
  pt::ptree tree;
  tree.put("Source", "src");
  std::error_code error;
  EXPECT_EQ(service->getTimeline(tree, error), 200);
  EXPECT_EQ(server.journal().at(0).query.find("startdate"), std::string::npos);
  const pt::ptree& samples = tree.get_child("Samples");
  ASSERT_EQ(samples.size(), 2u);
  auto it = samples.begin();
  EXPECT_EQ(it->first, "Sample");
  EXPECT_EQ(it->second.get<std::string>("A"), "1");
  EXPECT_EQ(it->second.get<std::string>("TimeISO8601"), "t1");
  ++it;
  EXPECT_EQ(it->second.get<std::string>("TimeISO8601"), "t2");
  EXPECT_EQ(it->second.get<std::string>("Attributes", ""), "");

  routes.setTimelineAnswer(Reply::json(200, "[]"));
  pt::ptree empty;
  EXPECT_EQ(service->getTimeline(empty, error), 200);
  EXPECT_TRUE(empty.get_child("Samples").empty());
}

TEST_F(TimelineTest, DownloadFailuresKeepTheTreeAndTheStore) {
  struct Case {
    Reply reply;
    ServiceCode code;
  };
  const std::vector<Case> table = {
      {Reply::json(503, "busy"), 503},
      {Reply::json(401, "who"), 417},
      {Reply::json(200, "{\"not\":\"array\"}"), 417},
      {Reply::json(200, R"([{"Attributes":"{broken"}])"), 417},
  };
  for (const Case& c : table) {
    routes.setTimelineAnswer(c.reply);
    pt::ptree tree;
    tree.put("Source", "src");
    const pt::ptree before = tree;
    std::error_code error;
    EXPECT_EQ(service->getTimeline(tree, error), c.code) << c.reply.body;
    EXPECT_EQ(tree, before) << c.reply.body;
    EXPECT_EQ(service->getKestrovaTimeline("src", ""), c.code) << c.reply.body;
  }
  EXPECT_TRUE(::TimelineTest::dumpRows(dir.path() / "timeline.db").empty());
}

}  // namespace
}  // namespace CloudTest

namespace CloudTest {
namespace {

// A second thread's call replaces the kept data and activities while the
// first call's download is in flight; the first call runs on its own
// copies and ends normally.
TEST_F(TimelineTest, ACallFromASecondThreadDoesNotPullTheDataAway) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false, replaced = false;
  server.route("GET", "/timeline/private", [&](const ServiceDouble::JournalEntry&) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return replaced; });
    return Reply::json(200, R"([{"TimeISO8601":"t1"}])");
  });
  std::thread second([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return arrived; });
    }
    // No request: the tree has no samples.
    pt::ptree none;
    std::error_code error;
    for (int i = 0; i < 3; ++i) service->postTimeline(none, error);
    std::lock_guard<std::mutex> lock(mutex);
    replaced = true;
    changed.notify_all();
  });
  pt::ptree tree;
  std::error_code error;
  const ServiceCode code = service->getTimeline(tree, error);
  second.join();
  EXPECT_EQ(code, 200);
  EXPECT_EQ(tree.get<std::string>("Samples.Sample.TimeISO8601"), "t1");
}

}  // namespace
}  // namespace CloudTest

namespace CloudTest {
namespace {

TEST(EventAge, HoursSinceTheEventTimeText) {
  namespace bpt = boost::posix_time;
  const bpt::ptime now = bpt::second_clock::universal_time();
  const std::string base = bpt::to_iso_extended_string(now - bpt::hours(100));
  struct Case {
    std::string text;
    std::optional<long long> hours;
  };
  const std::vector<Case> table = {
      {base, 100},          {base + "Z", 100},     {base + ".250Z", 100},
      {base + "+00:00", 100}, {base + "+02:00", 102}, {base + "-0130", 98},
      {base + "+05", 105},  {"", std::nullopt},    {"2026-13-01T00:00:00Z", std::nullopt},
      {"yesterday", std::nullopt}, {base + "+2", std::nullopt}, {base + "Q", std::nullopt},
  };
  for (const Case& c : table) {
    const auto hours = Ombrel::hoursSince(c.text);
    ASSERT_EQ(hours.has_value(), c.hours.has_value()) << c.text;
    // A second may pass between the two clock readings.
    if (hours) {
      EXPECT_NEAR(*hours, *c.hours, 1) << c.text;
    }
  }
}

}  // namespace
}  // namespace CloudTest
