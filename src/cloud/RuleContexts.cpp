// The rule operations (private rules read, rule post and delete) and the
// device rule activity.
#include "cloud/RuleContexts.h"

#include <limits>
#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/Rules.h"
#include "common/Json.h"
#include "sync/JSONAdapter.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

// One rule set serves both directions: GetRules converts the service's answer with it, PostRule
// converts the caller's tree for sending.
constexpr const char* kRuleRules = "rule";

// Array answers go through the lenient array reader, which reads anything
// that is no array as an empty list; text that is no JSON at all is a
// broken answer, not an empty one.
void requireJson(const std::string& answer, const char* what) {
  // Only whether the text parses matters here; the parsed value is dropped and the caller reads
  // the answer again. The throw is caught in the calling response(), which returns 500.
  Util::Json::Value value;
  if (!Util::Json::read(answer, value)) throw std::runtime_error(std::string(what) + " is no JSON");
}

// Logs only. PostRule and DeleteRule call it for a 401 and still hand that code back to their
// caller.
void logNotAuthorized(const DataPtr& data, const char* id) {
  HLOG_ERROR(
      "[%s] %s %s Not authorized. You need to go to kestrova and allow access from this software.",
      data->logTag().c_str(), id, "response");
}

}  // namespace

// The request is synchronous: run() calls response() itself with the answer, and what response()
// returns is the result of the step. An exception on the way, from the connection for instance,
// ends as 500.
ReturnCode GetRules::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    std::string answer;
    const ReturnCode code = context->getKVConnection()->getRules(answer, data->mRuleQuery);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetRules::response(DataPtr data, ReturnCode code, const std::string&,
                              const std::string& answer) {
  StateMachine::traceStep(data, ID, "response");
  data->mStatus = code;
  if (code != 200) return code;
  KSContextData* context = contextOf(data, ID);
  if (!context) return 500;
  try {
    const KestrovaRules rules(data, kRuleRules);
    // A missing rule set ends the step before the answer is looked at.
    if (!rules) return missingRules(data, ID, kRuleRules);
    requireJson(answer, "the rules answer");
    const pt::ptree parsed = JSONAdapter::deserializeArrayToPtree(answer, "Rule");
    pt::ptree list;
    for (const auto& [name, element] : parsed) {
      if (name != "Rule") continue;
      pt::ptree converted;
      // The flag is true for reading from the service; PostRule passes false for the way out.
      rules->convert(converted, element, true, data->logTag());
      // The "Binary" texts are carried over by hand, next to what the rules convert. Only children
      // that are themselves named "Binary" are taken, and only their text: children Binary=a,
      // Binary=b, Other=c give Binary.Binary a and b. This has to be finished before the add_child
      // below, which copies converted into the list.
      if (const auto binary = element.get_child_optional("Binary")) {
        pt::ptree& texts = converted.add_child("Binary", pt::ptree());
        for (const auto& [part, text] : *binary)
          if (part == "Binary") texts.add("Binary", text.data());
      }
      list.add_child("Rule", converted);
    }
    // Reached only once every rule has converted, so a throw in the loop leaves the response tree
    // without a partial list. No rules still give an empty "Rules" node. add_child appends, so
    // running twice on one context leaves two "Rules" nodes.
    context->mResponseTree.add_child("Rules", list);
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "response", e.what());
    return 500;
  }
}

ReturnCode PostRule::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  const std::string tag = data->logTag();
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    const KestrovaRules rules(data, kRuleRules);
    if (!rules) return missingRules(data, ID, kRuleRules);
    std::string body;
    // The inner try separates input that cannot be converted from a failed request: the first ends
    // in inputError() with nothing sent, the second in the outer handler and 500. A null tree is
    // thrown on purpose so that it takes the input path too.
    try {
      if (!data->mTree) throw std::runtime_error("no rule tree");
      pt::ptree converted;
      rules->convert(converted, *data->mTree, false, tag);
      body = JSONAdapter::serialize(
          JSONAdapter::convert(converted, rules->getRuleTree(), nullptr, false));
    } catch (const std::exception& e) {
      return inputError(*this, data, e.what());
    }
    HLOG_DEBUG("[%s] %s, Sending rule to kestrova...", tag.c_str(), "run");
    int status = 0;
    std::string answer;
    const ReturnCode code = context->getKVConnection()->postRule(body, status, answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

// Only 200 touches the response tree. The returned code and mStatus agree except for 409, and
// codes without a case of their own are passed on unlogged.
ReturnCode PostRule::response(DataPtr data, ReturnCode code, const std::string&,
                              const std::string& answer) {
  StateMachine::traceStep(data, ID, "response");
  const std::string tag = data->logTag();
  switch (code) {
    case 200: {
      data->mStatus = 200;
      // A success without a body is accepted, and the response tree keeps its earlier content.
      if (answer.empty()) return 200;
      KSContextData* context = contextOf(data, ID);
      if (!context) return 500;
      try {
        // Replaces the whole response tree, where GetRules adds to it. A parse failure throws
        // before the assignment, so the old tree survives.
        context->mResponseTree = JSONAdapter::deserializeToPtree(answer, false);
      } catch (const std::exception& e) {
        handleException(data, "response", e.what());
        return 500;
      }
      return 200;
    }
    case 400:
      HLOG_ERROR("[%s] %s %s Bad Request", tag.c_str(), ID, "response");
      break;
    case 401:
      logNotAuthorized(data, ID);
      break;
    case 409:
      HLOG_DEBUG("[%s] %s %s, Rule already in Kestrova. Continuing from next.", tag.c_str(), ID,
                 "response");
      // An existing rule counts as success in mStatus, while the returned 409 still lets the
      // caller tell it from a new one. The direct return matters: the assignment after the switch
      // would overwrite the 200 with 409.
      data->mStatus = 200;
      return 409;
    default:
      break;
  }
  data->mStatus = code;
  return code;
}

ReturnCode DeleteRule::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    const std::string id = data->mDeleteUri;
    // Stays 200 when there is no id, so an empty mDeleteUri sends no request and counts as done.
    ReturnCode code = 200;
    if (!id.empty()) {
      HLOG_DEBUG("[%s] %s, Deleting rule %s from kestrova...", data->logTag().c_str(), "run",
                 id.c_str());
      // The id is appended as it stands: "42" gives "/rules/42".
      code = context->getKVConnection()->deleteUri("/rules/" + id);
    }
    return response(data, code, std::string(), std::string());
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode DeleteRule::response(DataPtr data, ReturnCode code, const std::string&,
                                const std::string&) {
  StateMachine::traceStep(data, ID, "response");
  if (code == 400) HLOG_ERROR("[%s] %s %s Bad Request", data->logTag().c_str(), ID, "response");
  if (code == 401) logNotAuthorized(data, ID);
  data->mStatus = code;
  return code;
}

// Decides by the first id alone: a list starting with 17 gives true, one starting with 0, -5 or an
// unreadable text gives false whatever follows. The empty() test must come first, as front() needs
// a child.
bool GetUserDeviceRules::hasRules(const pt::ptree& record, const std::string& tag) const {
  HLOG_TRACE("[%s] %s %s ", tag.c_str(), ID, "hasRules");
  const auto ids = record.get_child_optional("Settings.RuleIDs");
  if (!ids || ids->empty()) return false;
  const auto first = readInteger(ids->front().second.data(), std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  return first && *first > 0;
}

ReturnCode GetUserDeviceRules::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  return runRuleFetch(*this, data);
}

// The result says whether to go on; the code comes back through the reference. Without an address
// it returns true and leaves code untouched, so the caller must have set it beforehand.
bool GetUserDeviceRules::getRules(const DataPtr& data, ReturnCode& code) {
  StateMachine::traceStep(data, ID, "getRules");
  KSContextData* context = contextOf(data, ID);
  if (!context) {
    code = 500;
    return false;
  }
  const std::string address = context->mResponseTree.get<std::string>("Settings.RulesURI", "");
  if (address.empty()) return true;
  std::string answer;
  const ReturnCode answered = context->getKVConnection()->getRule(address, answer);
  code = response(data, answered, address, answer);
  // 0 also lets the caller go on, but response() stores a list for 200 only.
  return code == 0 || code == 200;
}

ReturnCode GetUserDeviceRules::response(DataPtr data, ReturnCode code, const std::string& address,
                                        const std::string& answer) {
  StateMachine::traceStep(data, ID, "response");
  data->mStatus = code;
  if (code != 200) return code;
  try {
    requireJson(answer, "the rule list answer");
    // Stored under the address it was fetched from. HandleUserDeviceRules looks the list up by the
    // same "Settings.RulesURI", so that setting must not change between the two steps.
    data->addRuleResponse(address, JSONAdapter::deserializeArrayToPtree(answer, "Rules"));
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "response", e.what());
    return 500;
  }
}

ReturnCode HandleUserDeviceRules::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    return handleUserDeviceRules(data);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode HandleUserDeviceRules::response(DataPtr data, ReturnCode code, const std::string&,
                                             const std::string&) {
  return passCode(data, ID, code);
}

// Builds both lists completely before writing, so an entry that throws leaves mTree as it was. Two
// rules with ids 5 and 9 give two "rule" entries and the "Id" values 5 and 9, in list order.
ReturnCode HandleUserDeviceRules::handleUserDeviceRules(const DataPtr& data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "handleUserDeviceRules");
  KSContextData* context = contextOf(data, ID);
  if (!context) return 500;
  const std::string address = context->mResponseTree.get<std::string>("Settings.RulesURI", "");
  const pt::ptree list = data->getRuleTree(address);
  pt::ptree ids, rules;
  for (const auto& element : list) {
    pt::ptree entry = ruleEntry(element.second, "", false);
    // Throws when the entry has no "id", which run() turns into 500. It must stay ahead of the
    // next line, which moves the entry away.
    ids.add("Id", entry.get<std::string>("id"));
    rules.add_child("rule", std::move(entry));
  }
  if (!data->mTree) return 200;
  // put_child replaces an earlier list, so a repeated run does not pile up entries.
  data->mTree->put_child("userdevicerules", rules);
  // The ids are written only where the device settings already have a "Rules" node; none is
  // created. An empty rule list empties that node.
  if (data->mTree->get_child_optional("zml.DeviceSettings.Rules"))
    data->mTree->put_child("zml.DeviceSettings.Rules", ids);
  return 200;
}

UserDeviceRulesContext::~UserDeviceRulesContext() { HLOG_TRACE("%s", "~UserDeviceRulesContext"); }

}  // namespace Ombrel
