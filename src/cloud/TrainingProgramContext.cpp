// The training program activity: the plan and member requests and their
// conversion into the device tree.
#include "cloud/TrainingProgramContext.h"

#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/Rules.h"
#include "common/DateTime.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

// Fetches the training plans and then the member record as raw text into the shared data, and
// converts both into the device tree in a third step. Each step is reached only by a 200 from the
// one before, so a failed request leaves the device tree as it was. The conversion itself takes
// adapters, tree and texts as arguments and can be called without the activity.
constexpr int kPlanMonths = 6;
constexpr const char* kMaxPlans = "60";

// The response of both reading steps: on 200 the answer goes to text.
ReturnCode keepAnswer(const DataPtr& data, const char* id, ReturnCode code,
                      const std::string& answer, std::string& text) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), id, "response");
  data->mStatus = code;
  // With any other code the text keeps its former content; the steps that read it are reached only
  // after a 200.
  if (code == 200) text = answer;
  return code;
}

}  // namespace

ReturnCode GetTPPlan::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    // Both ends of the range come from the same function, with month offsets 0 and 6, so they
    // share one date format.
    const std::string start = Util::DateStringByMonth(0, true);
    const std::string end = Util::DateStringByMonth(kPlanMonths, true);
    // Read from the response tree, not from the device tree; without the entry the request gets an
    // empty language.
    const std::string language = context->mResponseTree.get<std::string>("Settings.Language", "");
    std::string answer;
    const ReturnCode code =
        context->getKVConnection()->getTrainingPlan(start, end, kMaxPlans, language, answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetTPPlan::response(DataPtr data, ReturnCode code, const std::string&,
                               const std::string& answer) {
  return keepAnswer(data, ID, code, answer, data->mTrainingPlan);
}

ReturnCode GetTPMember::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    std::string answer;
    const ReturnCode code = context->getKVConnection()->getMember(answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetTPMember::response(DataPtr data, ReturnCode code, const std::string&,
                                 const std::string& answer) {
  return keepAnswer(data, ID, code, answer, data->mMember);
}

ReturnCode HandleTrainingProgram::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  // Plans without their member record are a data error like the others.
  return guardedStep(*this, data, "run", [&]() -> ReturnCode {
    // Both rule sets are looked up here although trainingProgramToZML does it again: here a
    // missing one gets the usual missingRules answer, there it would throw.
    const KestrovaRules plan(data, "Plan");
    if (!plan) return missingRules(data, ID, "Plan");
    const KestrovaRules member(data, "member_zml2rest");
    if (!member) return missingRules(data, ID, "member_zml2rest");
    if (!data->mTree) throw std::runtime_error("no device tree");
    trainingProgramToZML(adaptersOf(data), *data->mTree, data->mTrainingPlan, data->mMember,
                         data->logTag());
    data->mStatus = 200;
    return 200;
  });
}

ReturnCode HandleTrainingProgram::response(DataPtr data, ReturnCode code, const std::string&,
                                             const std::string&) {
  return passCode(data, ID, code);
}

bool HandleTrainingProgram::trainingProgramToZML(const ServiceAdapterFactory* adapters,
                                                 pt::ptree& device, const std::string& plans,
                                                 const std::string& member,
                                                 const std::string& tag) {
  HLOG_TRACE("[%s] %s %s", tag.c_str(), ID, "trainingProgramToZML");
  const KestrovaRules planRules(adapters, "Plan");
  const KestrovaRules memberRules(adapters, "member_zml2rest");
  if (!planRules || !memberRules) throw std::runtime_error("training program rules are missing");
  // The list is wrapped under a name so that it can be fetched as one node: "[{..},{..}]" becomes
  // {"root":[{..},{..}]}, and the loop visits two children.
  const pt::ptree answer = JSONAdapter::deserializeToPtree("{\"root\":" + plans + "}", false);
  pt::ptree list;
  if (const auto root = answer.get_child_optional("root"))
    for (const auto& element : *root) {
      // A fresh tree for each element keeps the plans apart, as each is converted to the same path
      // "zml.Plans.Plan". If the rules give no such node, get_child throws and the device tree is
      // still unchanged.
      pt::ptree converted;
      planRules->convert(converted, element.second, true, tag);
      list.add_child("Plan", converted.get_child("zml.Plans.Plan"));
    }
  // Replaces the former plans instead of adding to them, so an answer of "[]" clears the list. It
  // has to come before the member conversion, which writes into the same tree and would lose
  // whatever it put under "zml.Plans".
  device.put_child("zml.Plans", list);
  // Only plans make the member record necessary; with an empty list this check passes. The plans
  // are already in the device tree when it throws.
  if (device.get_child_optional("zml.Plans.Plan") && member.empty())
    throw OmbrelException(genericError(kInvalidArgument), "Missing member data in plan object");
  memberRules->convert(device, JSONAdapter::deserializeToPtree(member, false), true, tag);
  return true;
}

TrainingProgramContext::~TrainingProgramContext() { HLOG_TRACE("%s", "~TrainingProgramContext"); }

void TrainingProgramContext::init() {
  auto plan = std::make_shared<GetTPPlan>();
  auto member = std::make_shared<GetTPMember>();
  auto handle = std::make_shared<HandleTrainingProgram>();
  registerOperation(plan);
  registerOperation(member);
  registerOperation(handle);
  // Without a link for other codes, a 404 on the plans means that neither the member request nor
  // the conversion runs.
  registerTransition(plan, 200, member);
  registerTransition(member, 200, handle);
  mCurrentOperation = plan;
}

}  // namespace Ombrel
