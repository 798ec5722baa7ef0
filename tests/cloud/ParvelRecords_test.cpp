// The gateway client's device record, rules and timeline against the
// double: the requests' targets and bodies, the rule sources coded on the
// wire and plain for the caller, and answers that leave the trees alone.
#include <gtest/gtest.h>

#include "ParvelFixture.h"
#include "common/Codecs.h"

namespace ParvelTest {
namespace {

using ServiceDouble::Reply;

using ParvelRecordsTest = ParvelTest;

TEST_F(ParvelRecordsTest, TheDeviceRecordReplacesTheAnswerTree) {
  routes.setUserDevice("S", Reply::json(200, R"({"serial":"S","settings":{"a":"1"}})"));
  struct Case {
    const char* model;
    const char* version;
    const char* query;
  };
  const Case cases[] = {
      {"", "", "&includeallcustommodes=false"},
      {"Vantra", "1.2", "&includeallcustommodes=false&model=Vantra&eswversion=1.2"},
  };
  for (const Case& c : cases) {
    server.clearJournal();
    pt::ptree out;
    out.put("old", "x");
    EXPECT_EQ(service->getUserDevice(out, "S", c.model, c.version), 200);
    EXPECT_FALSE(out.get_optional<std::string>("old"));
    EXPECT_EQ(out.get<std::string>("settings.a"), "1");
    const auto requests = requestsTo("/userdevices/S");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    const std::string& query = requests[0].query;
    EXPECT_EQ(query.substr(query.size() - std::string(c.query).size()), c.query) << query;
    EXPECT_EQ(query.find("onlychangedsettings"), std::string::npos);
  }
}

TEST_F(ParvelRecordsTest, FailuresAndAnswersThatAreNoJsonLeaveTheTrees) {
  routes.setUserDevice("S", Reply::json(200, "not json"));
  routes.setRulesReply(Reply::json(200, "{broken"));
  routes.setTimelineReply(Reply::json(200, "[1,"));
  routes.setRulePostReply(Reply::json(200, "nope"));
  pt::ptree out;
  out.put("old", "x");
  const pt::ptree before = out;
  EXPECT_EQ(service->getUserDevice(out, "S", "", ""), 417);
  EXPECT_EQ(service->getRules(out, "watch"), 417);
  std::error_code error;
  pt::ptree query = out;
  EXPECT_EQ(service->getTimeline(query, error), 417);
  EXPECT_EQ(query, before);
  pt::ptree rule;
  rule.put("Source", "plain");
  EXPECT_EQ(service->postRule(rule), 417);
  EXPECT_EQ(rule.get<std::string>("Source"), "plain");
  EXPECT_FALSE(rule.get_optional<std::string>("RuleId"));
  EXPECT_EQ(out, before);

  routes.setUserDevice("S", Reply::json(404, "{}"));
  routes.setRulesReply(Reply::json(500, "{}"));
  EXPECT_EQ(service->getUserDevice(out, "S", "", ""), 404);
  EXPECT_EQ(service->getRules(out, ""), 417);
  EXPECT_EQ(out, before);
}

TEST_F(ParvelRecordsTest, RulesDecodeSourceOnlyInRuleMembersOfRules) {
  // A source written in lines: the line breaks (escaped in the JSON text)
  // are skipped.
  std::string coded;
  for (const char c : Util::Base64::encode("if a then b", 8))
    coded += c == '\n' ? "\\n" : std::string(1, c);
  routes.setRulesReply(Reply::json(
      200, "{\"Rules\":{\"Rule\":{\"Source\":\"" + ServiceDouble::ParvelRoutes::base64("one") +
               "\"},\"Rule\":{\"Name\":\"none\"},\"Rule\":{\"Source\":\"" + coded +
               "\"},\"Other\":{\"Source\":\"b25l\"}},\"Source\":\"b25l\"}"));
  pt::ptree out;
  EXPECT_EQ(service->getRules(out, "watch"), 200);
  std::vector<std::string> sources;
  for (const auto& [name, rule] : out.get_child("Rules"))
    sources.push_back(name + "=" + rule.get<std::string>("Source", "-"));
  EXPECT_EQ(sources,
            (std::vector<std::string>{"Rule=one", "Rule=-", "Rule=if a then b", "Other=b25l"}));
  EXPECT_EQ(out.get<std::string>("Source"), "b25l");
  EXPECT_EQ(requestsTo("/rules/private").at(0).query.find("type=watch") != std::string::npos, true);

  routes.setRulesReply(Reply::json(200, ServiceDouble::ParvelRoutes::defaultRules()));
  EXPECT_EQ(service->getRules(out, ""), 200);
  EXPECT_EQ(out.get<std::string>("Rules.Rule.Source"), "rule one");
}

TEST_F(ParvelRecordsTest, APostedRuleTravelsCodedAndTheCallerKeepsItPlain) {
  pt::ptree rule;
  rule.put("Name", "long");
  rule.put("Source", std::string(100, 'x'));
  EXPECT_EQ(service->postRule(rule), 200);
  EXPECT_EQ(rule.get<std::string>("Source"), std::string(100, 'x'));
  EXPECT_EQ(rule.get<int>("RuleId"), 42);
  EXPECT_EQ(rule.get<std::string>("SelfURI"), std::string(kBasePath) + "/Rules/42");

  pt::ptree plain;
  plain.put("Name", "no source");
  plain.put("Kind", "7");
  EXPECT_EQ(service->postRule(plain), 200);

  const auto requests = requestsTo("/Rules");
  ASSERT_EQ(requests.size(), 2u);
  const pt::ptree sent = jsonTree(requests[0].body);
  const std::string source = sent.get<std::string>("Source");
  EXPECT_EQ(source.size(), 136u);
  EXPECT_EQ(source.find('\n'), std::string::npos);
  EXPECT_EQ(Util::Base64::decode(source).value_or(""), std::string(100, 'x'));
  EXPECT_FALSE(sent.get_optional<std::string>("RuleId"));
  EXPECT_EQ(requests[1].body, R"({"Name":"no source","Kind":"7"})");

  routes.setRulePostReply(Reply::json(200, R"({"RuleID":"not a number"})"));
  pt::ptree third;
  EXPECT_EQ(service->postRule(third), 200);
  EXPECT_FALSE(third.get_optional<std::string>("RuleId"));
  EXPECT_FALSE(third.get_optional<std::string>("SelfURI"));
}

TEST_F(ParvelRecordsTest, DeleteSendsTheTextAsOneEncodedSegment) {
  routes.acceptRuleDelete("42");
  routes.acceptRuleDelete("a%20b%2F..%3Fx%3D1");
  struct Case {
    const char* text;
    const char* target;
    Ombrel::ServiceCode code;
  };
  const Case cases[] = {
      {"42", "/Rules/42", 200},
      {"", "/Rules/", 200},
      {"a b/..?x=1", "/Rules/a%20b%2F..%3Fx%3D1", 200},
      {"unknown", "/Rules/unknown", 404},
  };
  for (const Case& c : cases) {
    server.clearJournal();
    EXPECT_EQ(service->deleteRule(c.text), c.code) << c.text;
    const auto journal = server.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "DELETE");
    EXPECT_EQ(journal[0].target.substr(0, journal[0].target.find('?')),
              std::string(kBasePath) + c.target);
    EXPECT_NE(journal[0].target.find('?'), std::string::npos);
  }
}

TEST_F(ParvelRecordsTest, TheTimelineIsPostedAndItsSamplesAddedAsAFurtherChild) {
  pt::ptree events;
  events.put("Samples.Sample.Time", "2026-01-01T10:00:00");
  std::error_code error;
  EXPECT_EQ(service->postTimeline(events, error), 200);
  EXPECT_EQ(requestsTo("/timeline/").at(0).body,
            R"({"Samples":{"Sample":{"Time":"2026-01-01T10:00:00"}}})");
  routes.setTimelinePostReply(Reply::json(500, "{}"));
  EXPECT_EQ(service->postTimeline(events, error), 417);

  pt::ptree query;
  query.put("Source", "watch");
  query.put("StartDate", "2026-01-01");
  query.put("Samples", "already");
  EXPECT_EQ(service->getTimeline(query, error), 200);
  EXPECT_EQ(query.count("Samples"), 2u);
  EXPECT_EQ(query.get<std::string>("Samples"), "already");
  auto samples = query.equal_range("Samples");
  ++samples.first;
  EXPECT_EQ(samples.first->second.size(), 2u);
  const std::string target = requestsTo("/timeline/private").at(0).query;
  EXPECT_NE(target.find("&source=watch&startdate=2026-01-01"), std::string::npos) << target;
  EXPECT_EQ(target.find("enddate"), std::string::npos) << target;

  routes.setTimelineReply(Reply::json(200, "{}"));
  pt::ptree bare;
  EXPECT_EQ(service->getTimeline(bare, error), 200);
  EXPECT_EQ(bare.count("Samples"), 1u);
  EXPECT_TRUE(bare.get_child("Samples").empty());
}

}  // namespace
}  // namespace ParvelTest
