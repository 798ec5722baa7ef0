// The rule calls of the direct client against the double's private rules:
// reading them by type with their sources decoded, posting one (a rule the
// service already holds counts as done), deleting one.
#include <gtest/gtest.h>

#include "DeviceSyncFixture.h"
#include "cloud/RuleContexts.h"

namespace CloudTest {
namespace {

// Starts each test with two private rules, numbers 5 and 6. Later checks build on this: a posted
// rule becomes number 7 and makes the count 3, and deleting number 5 leaves 1.
class RuleTest : public DeviceSyncTest {
 protected:
  void SetUp() override {
    DeviceSyncTest::SetUp();
    // "Source" is held as Base64 of the rule's text, and "Binary" is a list of two Base64 strings.
    // Only the source is decoded on reading.
    devices.addPrivateRule(json{{"RuleID", 5},
                                {"Name", "Steps"},
                                {"Type", "app"},
                                {"Source", "eCA9IDE7"},  // "x = 1;"
                                {"Binary", {"AQI=", "Aw=="}}});
    devices.addPrivateRule(json{{"RuleID", 6}, {"Name", "Face"}, {"Type", "face"}});
  }
};

TEST_F(RuleTest, PrivateRulesOfATypeInTheDeviceForm) {
  pt::ptree out;
  out.put("old", "gone");
  EXPECT_EQ(service->getRules(out, "app"), 200);
  // The result replaces the whole tree, so a node that was there before the call does not survive.
  EXPECT_FALSE(out.get_optional<std::string>("old"));
  ASSERT_EQ(childCount(out, "Rules", "Rule"), 1u);
  const pt::ptree& rule = out.get_child("Rules.Rule");
  EXPECT_EQ(rule.get<std::string>("Name"), "Steps");
  // The service's "RuleID" appears as "ID" in the device form. The list under "Binary" becomes
  // repeated children of that same name, in order, still in Base64.
  EXPECT_EQ(rule.get<std::string>("ID"), "5");
  EXPECT_EQ(rule.get<std::string>("Source"), "x = 1;");
  std::vector<std::string> binary;
  for (const auto& [name, text] : rule.get_child("Binary")) binary.push_back(name + "=" + text.data());
  EXPECT_EQ(binary, (std::vector<std::string>{"Binary=AQI=", "Binary=Aw=="}));
  EXPECT_NE(server.journal().at(0).query.find("&type=app"), std::string::npos);

  server.clearJournal();
  // An empty type leaves the parameter out of the query, and both rules come back. The count of 2
  // also shows that the rule from the first call was not kept beside them.
  EXPECT_EQ(service->getRules(out, ""), 200);
  EXPECT_EQ(childCount(out, "Rules", "Rule"), 2u);
  EXPECT_EQ(server.journal().at(0).query.find("type="), std::string::npos);
}

TEST_F(RuleTest, RuleListAnswers) {
  struct Case {
    Script script;
    int status;
    bool rulesNode;
  };
  // An object where a list is expected counts as an empty list: 200 with a "Rules" node and no
  // rule in it. The failures leave no "Rules" node, so a caller can tell "no rules" from "not
  // read".
  const std::vector<Case> table = {
      {Script::NotJson, 417, false},
      {Script::ObjectForArray, 200, true},
      {Script::Unauthorized, 401, false},
      {Script::Unavailable, 503, false},
  };
  for (const Case& c : table) {
    devices.setScript("GET", "/rules/private", c.script);
    pt::ptree out;
    EXPECT_EQ(service->getRules(out, ""), c.status);
    EXPECT_EQ(static_cast<bool>(out.get_child_optional("Rules")), c.rulesNode);
    EXPECT_EQ(childCount(out, "Rules", "Rule"), 0u);
  }
}

TEST_F(RuleTest, APostedRuleGetsItsIdentifierAndAddressAndKeepsItsSource) {
  pt::ptree rule;
  rule.put("Name", "Climb");
  rule.put("Source", "y = 2;");
  EXPECT_EQ(service->postRule(rule), 200);
  EXPECT_EQ(rule.get<std::string>("Source"), "y = 2;");
  EXPECT_EQ(rule.get<std::string>("RuleID"), "7");
  EXPECT_EQ(rule.get<std::string>("SelfURI"), "/rules/7");
  const json sent = json::parse(server.journal().at(0).body);
  EXPECT_EQ(sent["Name"], "Climb");
  // The source is encoded for the request only: "y = 2;" goes out as "eSA9IDI7" while the caller's
  // tree keeps the plain text. Encoding in place would double the encoding on a second post.
  EXPECT_EQ(sent["Source"], "eSA9IDI7");
  EXPECT_EQ(devices.privateRules().size(), 3u);
}

TEST_F(RuleTest, ARuleTheServiceHoldsIsDoneAndTheStepSays409) {
  pt::ptree rule;
  rule.put("Name", "Steps");
  // The double already has a rule named "Steps" and answers 409. postRule reports this as 200, but
  // no identifier is written, so callers must not count on "RuleID" after a success.
  EXPECT_EQ(service->postRule(rule), 200);
  EXPECT_FALSE(rule.get_optional<std::string>("RuleID"));
  EXPECT_FALSE(rule.get_optional<std::string>("SelfURI"));

  auto client = openClient();
  auto data = client->newData();
  // The data holds a plain pointer to the local tree, which must outlive the run.
  data->mTree = &rule;
  auto activity = std::make_shared<Ombrel::PostRuleContext>();
  // The two results differ on purpose: run returns the raw 409, and mStatus, which the outcome of
  // postRule agrees with, says 200.
  EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 409);
  EXPECT_EQ(data->mStatus, 200);
  EXPECT_TRUE(data->mResponseTree.empty());
}

TEST_F(RuleTest, RefusedPosts) {
  // An unreadable answer gives 417 even though the request itself went through, and in none of
  // these cases may an identifier reach the rule.
  const std::vector<std::pair<Script, int>> table = {{Script::Unauthorized, 401},
                                                     {Script::Unavailable, 503},
                                                     {Script::NotJson, 417}};
  for (const auto& [script, status] : table) {
    devices.setScript("POST", "/rules/", script);
    TestSupport::LogCapture log;
    pt::ptree rule;
    rule.put("Name", "Other");
    EXPECT_EQ(service->postRule(rule), status);
    EXPECT_FALSE(rule.get_optional<std::string>("RuleID"));
    if (status == 401) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Not authorized."));
    }
  }
}

TEST_F(RuleTest, DeletingARule) {
  // An empty identifier is done at once without a request. Sent as it is, it would address the
  // rule collection and not one rule.
  EXPECT_EQ(service->deleteRule(""), 200);
  EXPECT_TRUE(server.journal().empty());
  EXPECT_EQ(service->deleteRule("5"), 200);
  EXPECT_EQ(requests(), (std::vector<std::string>{"DELETE /rules/5"}));
  EXPECT_EQ(devices.privateRules().size(), 1u);
  // The second delete finds nothing and passes the 404 on, so deleting is not levelled to a
  // success as posting a known rule is.
  EXPECT_EQ(service->deleteRule("5"), 404);
}

TEST_F(RuleTest, MissingRuleRulesFailBeforeAnyPost) {
  // Only the device rules remain loaded. The post must stop with 417 before anything is sent, and
  // with the source still in plain text in the caller's tree.
  loadRules("<adapters><any name=\"Kestrova\"><tree name=\"device\"/></any></adapters>");
  TestSupport::LogCapture log;
  pt::ptree rule;
  rule.put("Name", "Climb");
  rule.put("Source", "y = 2;");
  EXPECT_EQ(service->postRule(rule), 417);
  EXPECT_EQ(rule.get<std::string>("Source"), "y = 2;");
  EXPECT_TRUE(server.journal().empty());
  pt::ptree out;
  EXPECT_EQ(service->getRules(out, ""), 417);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "\"rule\""));
}

TEST_F(RuleTest, PlainValuesOfTheListAreRulesToo) {
  server.route("GET", "/rules/private",
               ServiceDouble::Reply::json(200, R"([7, {"Name": "a", "RuleID": 3}])"));
  pt::ptree out;
  // The bare 7 has no members but still takes a "Rule" place, so the object that follows is the
  // second child and keeps its position.
  EXPECT_EQ(service->getRules(out, ""), 200);
  ASSERT_EQ(childCount(out, "Rules", "Rule"), 2u);
  EXPECT_EQ(std::next(out.get_child("Rules").begin())->second.get<std::string>("Name"), "a");
}

TEST_F(RuleTest, AnEmptyPostAnswerLeavesTheResultAlone) {
  server.route("POST", "/rules/", ServiceDouble::Reply::json(200, ""));
  auto client = openClient();
  auto data = client->newData();
  pt::ptree rule;
  rule.put("Name", "New");
  data->mTree = &rule;
  // A value put in beforehand shows that an empty 200 body is not parsed into the result: the tree
  // is neither cleared nor is the empty text treated as bad JSON.
  data->mResponseTree.put("kept", "yes");
  auto activity = std::make_shared<Ombrel::PostRuleContext>();
  EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 200);
  EXPECT_EQ(data->mStatus, 200);
  EXPECT_EQ(data->mResponseTree.get<std::string>("kept"), "yes");
}

}  // namespace
}  // namespace CloudTest
