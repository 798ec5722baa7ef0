// The activity engine and the direct client's context data: transitions by
// (id, code), waiting and resumption, exit functions, nested activities,
// the result code conversion and the first-error rule.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "support/LogCapture.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"
#include "web/StateMachine.h"

namespace {

using Ombrel::ReturnCode;
using StateMachine::DataPtr;

// An operation that returns the codes of its script in turn (the last one
// again when the script runs out) and records every run.
class ScriptedOperation : public StateMachine::Operation {
 public:
  ScriptedOperation(std::string id, std::deque<ReturnCode> codes, std::vector<std::string>* trail)
      : mId(std::move(id)), mCodes(std::move(codes)), mTrail(trail) {}
  std::string getID() const override { return mId; }
  ReturnCode run(DataPtr) override {
    mTrail->push_back(mId);
    if (throwHttp) throw Ombrel::OmbrelException(Ombrel::httpError(throwHttp), "details");
    if (throwStd) throw std::runtime_error("boom");
    ReturnCode code = mCodes.front();
    if (mCodes.size() > 1) mCodes.pop_front();
    return code;
  }
  ReturnCode response(DataPtr, ReturnCode code, const std::string&, const std::string&) override {
    return code;
  }
  int throwHttp = 0;
  bool throwStd = false;

 private:
  std::string mId;
  std::deque<ReturnCode> mCodes;
  std::vector<std::string>* mTrail;
};

using Op = std::shared_ptr<ScriptedOperation>;

// An activity whose operations and transitions a test sets up before init.
class TestActivity : public StateMachine::Activity<TestActivity> {
 public:
  explicit TestActivity(std::string id = "TestActivity") : mId(std::move(id)) {}
  std::string getID() const override { return mId; }
  void init() override {
    for (auto& op : ops) registerOperation(op);
    for (auto& [from, code, to] : transitions) registerTransition(from, code, to);
    if (!ops.empty()) mCurrentOperation = ops.front();
  }
  std::vector<StateMachine::OperationPtr> ops;
  std::vector<std::tuple<StateMachine::OperationPtr, ReturnCode, StateMachine::OperationPtr>>
      transitions;
  using ActivityContext::mCurrentOperation;
  using ActivityContext::mData;

 private:
  std::string mId;
};

struct ExitCall {
  ReturnCode code;
  bool called = false;
};

class EngineTest : public ::testing::Test {
 protected:
  Op op(const std::string& id, std::deque<ReturnCode> codes) {
    return std::make_shared<ScriptedOperation>(id, std::move(codes), &trail);
  }
  void watchExit(TestActivity& activity, bool onRun) {
    activity.setActivityExitFunction(
        [this](DataPtr, ReturnCode code, const std::string&, const std::string&) {
          exits.push_back(code);
        },
        onRun);
  }
  std::shared_ptr<Ombrel::KSContextData> data = std::make_shared<Ombrel::KSContextData>();
  std::vector<std::string> trail;
  std::vector<ReturnCode> exits;
};

TEST_F(EngineTest, TransitionsFollowIdAndCode) {
  struct Case {
    ReturnCode first;
    std::vector<std::string> trail;
    ReturnCode result;
  };
  // A --200--> B --200--> C; A --404--> C; C ends with its own code.
  for (const Case& c : std::vector<Case>{{200, {"A", "B", "C"}, 201},
                                         {404, {"A", "C"}, 201},
                                         {503, {"A"}, 503}}) {
    trail.clear();
    auto activity = std::make_shared<TestActivity>();
    Op a = op("A", {c.first}), b = op("B", {200}), cc = op("C", {201});
    activity->ops = {a, b, cc};
    activity->transitions = {{a, 200, b}, {b, 200, cc}, {a, 404, cc}};
    EXPECT_EQ(activity->run(DataPtr(data)), c.result) << c.first;
    EXPECT_EQ(trail, c.trail) << c.first;
  }
}

TEST_F(EngineTest, OneOperationWithoutTransitionsEndsWithItsCode) {
  auto activity = std::make_shared<TestActivity>();
  activity->ops = {op("Only", {409})};
  watchExit(*activity, true);
  EXPECT_EQ(activity->run(DataPtr(data)), 409);
  EXPECT_EQ(exits, std::vector<ReturnCode>{409});
}

TEST_F(EngineTest, ALaterTransitionReplacesTheFirst) {
  auto activity = std::make_shared<TestActivity>();
  Op a = op("A", {200}), b = op("B", {1}), c = op("C", {2});
  activity->ops = {a, b, c};
  activity->transitions = {{a, 200, b}, {a, 200, c}};
  EXPECT_EQ(activity->run(DataPtr(data)), 2);
  EXPECT_EQ(trail, (std::vector<std::string>{"A", "C"}));
}

TEST_F(EngineTest, WaitingEndsRunWithoutExitCallThenContinueResumes) {
  auto activity = std::make_shared<TestActivity>();
  Op a = op("A", {0}), b = op("B", {0, 404});
  activity->ops = {a, b};
  activity->transitions = {{a, 200, b}};
  watchExit(*activity, true);
  EXPECT_EQ(activity->run(DataPtr(data)), 0);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(activity->mCurrentOperation->getID(), "A");

  activity->continue_("A", 0);  // nothing happens
  EXPECT_EQ(trail, std::vector<std::string>{"A"});

  activity->continue_("A", 200);  // B waits again
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(activity->mCurrentOperation->getID(), "B");

  // B's answer: 404 has no transition from B, so the activity ends and the
  // exit function gets the code given to continue_, not B's own.
  activity->continue_("B", 404);
  EXPECT_EQ(exits, std::vector<ReturnCode>{404});
}

TEST_F(EngineTest, ContinueCallsTheExitFunctionEvenWithoutCallExitOnRun) {
  auto activity = std::make_shared<TestActivity>();
  Op a = op("A", {0}), b = op("B", {503});
  activity->ops = {a, b};
  activity->transitions = {{a, 200, b}};
  watchExit(*activity, false);
  EXPECT_EQ(activity->run(DataPtr(data)), 0);
  activity->continue_("A", 200);
  EXPECT_EQ(trail, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(exits, std::vector<ReturnCode>{200});
}

TEST_F(EngineTest, UnknownStartIdIsLoggedAndAnswersTheGenericFailure) {
  TestSupport::LogCapture log;
  TestActivity activity;
  activity.ops = {op("A", {200})};
  activity.init();
  watchExit(activity, true);
  EXPECT_EQ(activity.run(DataPtr(data), "Missing"), 417);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "state \"Missing\" is not in the state registry"));
  EXPECT_EQ(exits, std::vector<ReturnCode>{417});
  EXPECT_TRUE(trail.empty());
}

TEST_F(EngineTest, RegistrationsRefuseNullOperations) {
  TestActivity activity;
  Op a = op("A", {200});
  EXPECT_THROW(activity.registerOperation(nullptr), StateMachine::ActivityContextException);
  EXPECT_THROW(activity.registerTransition(a, 200, nullptr), StateMachine::ActivityContextException);
  EXPECT_THROW(activity.registerTransition(nullptr, 200, a), StateMachine::ActivityContextException);
  activity.registerOperation(a);
  try {
    activity.getNextOperation(a, 404);
    FAIL();
  } catch (const StateMachine::ActivityContextException& e) {
    EXPECT_STREQ(e.what(), "transition \"404\" is not in the transition registry for state \"A\"");
  }
}

TEST_F(EngineTest, OmbrelExceptionIsRecordedAndEndsTheActivity) {
  auto activity = std::make_shared<TestActivity>();
  Op a = op("A", {200}), b = op("B", {200});
  b->throwHttp = 502;
  activity->ops = {a, b};
  activity->transitions = {{a, 200, b}};
  EXPECT_EQ(activity->run(DataPtr(data)), 200);
  EXPECT_EQ(data->getHttpCode(), Ombrel::httpError(502));
  EXPECT_EQ(data->getHttpErrorDetails(), "details");
}

TEST_F(EngineTest, OtherExceptionsLeaveRun) {
  auto activity = std::make_shared<TestActivity>();
  Op a = op("A", {200});
  a->throwStd = true;
  activity->ops = {a};
  EXPECT_THROW(activity->run(DataPtr(data)), std::runtime_error);
}

TEST_F(EngineTest, NestedActivityHandsItsLastCodeToTheParent) {
  auto child = std::make_shared<TestActivity>("Child");
  Op c1 = op("C1", {200}), c2 = op("C2", {404});
  child->ops = {c1, c2};
  child->transitions = {{c1, 200, c2}};
  child->setActivityExitFunction(nullptr, false);

  auto parent = std::make_shared<TestActivity>("Parent");
  Op start = op("Start", {200}), onMissing = op("OnMissing", {201}), onOk = op("OnOk", {202});
  parent->ops = {start, child, onMissing, onOk};
  parent->transitions = {{start, 200, child}, {child, 404, onMissing}, {child, 200, onOk}};
  EXPECT_EQ(parent->run(DataPtr(data)), 201);
  EXPECT_EQ(trail, (std::vector<std::string>{"Start", "C1", "C2", "OnMissing"}));
}

TEST_F(EngineTest, HandleExceptionRecordsHttp500AndStatus417) {
  TestSupport::LogCapture log;
  data->mUser = "someone@example.com";
  data->mStatus = 200;
  op("Step", {200})->handleException(data, "run", "bad");
  EXPECT_EQ(data->mStatus, 417);
  EXPECT_EQ(data->getHttpCode(), Ombrel::httpError(500));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[***] Step run Exception bad"));
  EXPECT_FALSE(log.contains("someone@example.com"));
}

TEST(WebResultToStatusCode, Table) {
  const std::vector<std::pair<int, int>> table = {
      {1, 200},   {200, 200}, {400, 400}, {401, 401}, {404, 404}, {408, 408}, {501, 501},
      {503, 503}, {402, 500}, {403, 500}, {405, 500}, {406, 500}, {407, 500}, {417, 500},
      {0, 500},   {502, 500}, {-1, 500}};
  for (auto [in, out] : table) EXPECT_EQ(Ombrel::webResultToStatusCode(in), out) << in;
}

TEST(KSContextData, FieldsTheConstructorLeavesOpenStartSafe) {
  Ombrel::KSContextData data;
  EXPECT_EQ(data.mStatus, 417);
  EXPECT_FALSE(data.mAllSettings);
  EXPECT_FALSE(data.mHasZmlTree);
  EXPECT_FALSE(data.mSerializeFlag);
  EXPECT_EQ(data.mTree, nullptr);
  EXPECT_EQ(data.mFirmwareData, nullptr);
  EXPECT_EQ(data.mFirmwareSize, nullptr);
  EXPECT_EQ(data.mSyncedMoves, nullptr);
  EXPECT_EQ(data.getHttpCode().value(), 0);
  EXPECT_EQ(data.getProcessedRulesStatus(), 200);
  EXPECT_EQ(data.getProcessedRoutesStatus(), 200);
}

TEST(KSContextData, SetHttpCodeKeepsTheFirstFailure) {
  struct Step {
    std::error_code code;
    std::string details;
    std::error_code expected;
    std::string expectedDetails;
  };
  const std::error_code none(0, std::system_category());
  Ombrel::KSContextData data;
  const std::vector<Step> steps = {
      {none, "ignored", none, ""},
      {Ombrel::httpError(0), "ignored", none, ""},
      {std::error_code(61, std::system_category()), "refused", Ombrel::httpError(500), "refused"},
      {Ombrel::httpError(404), "later", Ombrel::httpError(500), "refused"},
  };
  for (const Step& s : steps) {
    data.setHttpCode(s.code, s.details);
    EXPECT_EQ(data.getHttpCode(), s.expected) << s.details;
    EXPECT_EQ(data.getHttpErrorDetails(), s.expectedDetails) << s.details;
  }
  data.clearHttpCode();
  EXPECT_EQ(data.getHttpCode(), none);
  EXPECT_EQ(data.getHttpErrorDetails(), "");
  data.setHttpCode(Ombrel::httpError(404), "after clear");
  EXPECT_EQ(data.getHttpCode(), Ombrel::httpError(404));
  EXPECT_STREQ(data.getHttpCode().category().name(), "HTTP");
  data.clearHttpCode();
  data.setHttpCode(Ombrel::genericError(60), "generic");
  EXPECT_EQ(data.getHttpCode(), Ombrel::httpError(500));
}

TEST(KSContextData, CountersMapsAndHostCounter) {
  Ombrel::KSContextData data;
  EXPECT_TRUE(data.getRuleTree("unknown").empty());
  EXPECT_EQ(data.mRuleResponses.count("unknown"), 1u);
  data.ruleCounterUp(2);
  EXPECT_EQ(data.ruleCounterDown(), 1);
  EXPECT_EQ(data.ruleCounterDown(), 0);
  EXPECT_EQ(data.ruleCounterDown(), -1);
  data.routeCounterUp(1);
  EXPECT_EQ(data.routeCounterDown(), 0);
  data.setLogCounter(1);
  EXPECT_EQ(data.logCounterDown(), 0);

  boost::property_tree::ptree tree;
  tree.put("a", "1");
  data.saveRoutePointsResponse("never", tree);
  EXPECT_TRUE(data.getSavedRouteResponses().empty());
  data.saveRouteResponse("r", {});
  data.saveRoutePointsResponse("r", tree);
  EXPECT_EQ(data.getSavedRouteResponses().at("r").mPoints.get<std::string>("a"), "1");

  data.newMoveSynced();  // no host counter: nothing
  std::int32_t moves = 0;
  data.mSyncedMoves = &moves;
  data.newMoveSynced();
  EXPECT_EQ(moves, 1);
}

}  // namespace
