// The sport mode activity: the displayed rules fetched by address, then
// groups, modes, displays and rule references converted into the device
// tree.
#include "cloud/CustomModesContext.h"

#include <set>
#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/Rules.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

constexpr const char* kSetName = "Kestrova";

// A tree adapter the step cannot go without: a missing one is a failure
// of the step, named in its ERROR line.
const TreeAdapter& requireAdapter(const ServiceAdapter& set, const char* name) {
  const TreeAdapter* adapter = set.getAdapter(name);
  if (!adapter)
    throw std::runtime_error(std::string("tree adapter \"") + name + "\" of the service adapter \"" +
                             kSetName + "\" is missing");
  return *adapter;
}

// The addresses of one text member of a sport mode ("" when missing).
std::vector<std::string> addressesOf(const pt::ptree& mode, const char* member) {
  return splitAddresses(mode.get<std::string>(member, ""));
}

}  // namespace

bool GetCustomModesRules::hasRules(const pt::ptree& record, const std::string& tag) const {
  HLOG_TRACE("[%s] %s %s ", tag.c_str(), ID, "hasRules");
  const auto modes = record.get_child_optional("Settings.CustomModes");
  if (!modes || modes->empty()) return false;
  for (const auto& entry : *modes)
    if (!addressesOf(entry.second, "DisplayedRuleURIs").empty()) return true;
  return false;
}

ReturnCode GetCustomModesRules::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  return runRuleFetch(*this, data);
}

bool GetCustomModesRules::getRules(const DataPtr& data, ReturnCode& code) {
  StateMachine::traceStep(data, ID, "getRules");
  KSContextData* context = contextOf(data, ID);
  if (!context) {
    code = 500;
    return false;
  }
  std::vector<std::vector<std::string>> lists;
  if (const auto modes = context->mResponseTree.get_child_optional("Settings.CustomModes"))
    for (const auto& entry : *modes) {
      std::vector<std::string> addresses = addressesOf(entry.second, "DisplayedRuleURIs");
      if (!addresses.empty()) lists.push_back(std::move(addresses));
    }
  std::size_t requests = 0;
  for (const auto& addresses : lists) requests += addresses.size();
  if (!withinServiceDataRequests(data, *context, requests, ID)) {
    code = 417;
    return false;
  }
  for (const auto& addresses : lists)
    for (const std::string& address : addresses) {
      std::string answer;
      const ReturnCode answered = context->getKVConnection()->getRule(address, answer);
      data->ruleCounterUp(1);
      code = response(data, answered, address, answer);
      if (code != 0 && code != 200) return false;
    }
  return true;
}

ReturnCode GetCustomModesRules::response(DataPtr data, ReturnCode code, const std::string& address,
                                         const std::string& answer) {
  StateMachine::traceStep(data, ID, "response");
  if (code == 0) {
    data->mStatus = 0;
    return 0;
  }
  try {
    if (data->getProcessedRulesStatus() == 200) {
      if (code == 200) {
        data->addRuleResponse(address, JSONAdapter::deserializeToPtree(answer, false));
        data->mStatus = 200;
      } else {
        data->mStatus = code;
        data->setProcessedRulesStatus(code);
      }
    }
  } catch (const std::exception& e) {
    if (data->getProcessedRulesStatus() == 200) {
      handleException(data, "response", e.what());
      data->setProcessedRulesStatus(500);
    } else {
      HLOG_ERROR("[%s] %s %s Exception %s ", data->logTag().c_str(), ID, "response", e.what());
    }
  }
  if (data->ruleCounterDown() == 0) return data->getProcessedRulesStatus();
  if (data->getProcessedRulesStatus() == 200) data->mStatus = 0;
  return 0;
}

ReturnCode HandleCustomModes::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  return guardedStep(*this, data, "run", [&] { return doHandleCustomModes(data); });
}

ReturnCode HandleCustomModes::response(DataPtr data, ReturnCode code, const std::string&,
                                         const std::string&) {
  return passCode(data, ID, code);
}

ReturnCode HandleCustomModes::doHandleCustomModes(const DataPtr& data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "doHandleCustomModes");
  KSContextData* context = contextOf(data, ID);
  if (!context) return 500;
  const ServiceAdapterFactory* adapters = adaptersOf(data);
  const std::shared_ptr<ServiceAdapter> set = adapters ? adapters->getAdapter(kSetName) : nullptr;
  if (!set) return missingRules(data, ID, kSetName);
  if (!data->mTree) throw std::runtime_error("no device tree");
  const pt::ptree& record = context->mResponseTree;
  if (record.get_child_optional("Settings.CustomModeGroups") &&
      !handleCustomModeGroups(*set, *data->mTree, record, data->logTag()))
    return 500;
  if (record.get_child_optional("Settings.CustomModes"))
    return handleCustomModes(*set, *context) ? 200 : 500;
  return 200;
}

bool HandleCustomModes::handleCustomModeGroups(const ServiceAdapter& adapters, pt::ptree& device,
                                               const pt::ptree& record, const std::string& tag) {
  HLOG_TRACE("[%s] %s %s", tag.c_str(), ID, "handleCustomModeGroups");
  const TreeAdapter& sportMode = requireAdapter(adapters, "sport_mode");
  const pt::ptree& groups = record.get_child("Settings.CustomModeGroups");
  if (groups.empty()) return true;
  pt::ptree output;
  for (const auto& entry : groups) {
    const pt::ptree& group = entry.second;
    const auto visible = group.get_optional<bool>("IsVisible");
    if (visible && !*visible) continue;
    pt::ptree converted;
    sportMode.convert(converted, group, true, tag);
    if (const auto ids = group.get_child_optional("CustomModeIDs"))
      for (const auto& id : *ids) {
        const auto value = readUnsigned32(id.second.data());
        if (!value) throw OmbrelException(genericError(kInvalidArgument), "Invalid CustomModeID entry");
        converted.add("exercise", *value);
      }
    output.add_child("sport_mode", converted);
  }
  device.put_child("sport_modes", output);
  return true;
}

bool HandleCustomModes::handleCustomModes(const ServiceAdapter& adapters, KSContextData& data) {
  const std::string tag = data.logTag();
  HLOG_TRACE("[%s] %s %s", tag.c_str(), ID, "handleCustomModes");
  const TreeAdapter& customMode = requireAdapter(adapters, "custom_mode");
  const TreeAdapter& display = requireAdapter(adapters, "custom_mode_display");
  const pt::ptree& modes = data.mResponseTree.get_child("Settings.CustomModes");
  if (modes.empty()) return true;
  pt::ptree list, rules;
  unsigned index = 0;
  for (const auto& entry : modes) {
    const pt::ptree& mode = entry.second;
    pt::ptree displays;
    if (const auto shown = mode.get_child_optional("Displays"))
      for (const auto& item : *shown) {
        pt::ptree converted;
        display.convert(converted, item.second, true, tag);
        if (const auto views = item.second.get_child_optional("Views")) {
          pt::ptree copies;
          for (const auto& view : *views) copies.add_child("view", view.second);
          converted.add_child("views", copies);
        }
        displays.add_child("display", converted);
      }
    pt::ptree converted;
    customMode.convert(converted, mode, true, tag);
    converted.put_child("displays", displays);
    if (!handleDisplayedRuleURIs(mode, converted, rules, index, data)) return false;
    list.add_child("custom_mode", converted);
  }
  data.mTree->put_child("custom_modes", list);
  data.mTree->add_child("rules", rules);
  return true;
}

bool HandleCustomModes::handleDisplayedRuleURIs(const pt::ptree& mode, pt::ptree& converted,
                                                pt::ptree& rules, unsigned& index,
                                                KSContextData& data) {
  HLOG_TRACE("[%s] %s %s", data.logTag().c_str(), ID, "handleDisplayedRuleURIs");
  if (!mode.get_child_optional("DisplayedRuleURIs")) return true;
  const std::vector<std::string> displayed = addressesOf(mode, "DisplayedRuleURIs");
  const std::vector<std::string> loggedList = addressesOf(mode, "LoggedRuleURIs");
  const std::set<std::string> logged(loggedList.begin(), loggedList.end());
  pt::ptree ruleList;
  for (const std::string& address : displayed) {
    const pt::ptree answer = data.getRuleTree(address);
    rules.add_child("rule", ruleEntry(answer, "generic", true));
    pt::ptree item;
    item.put("index", index++);
    item.put("displayed", "true");
    item.put("logged", logged.count(address) ? "true" : "false");
    ruleList.add_child("rule", item);
  }
  converted.put_child("rulelist", ruleList);
  return true;
}

CustomModesContext::~CustomModesContext() { HLOG_TRACE("%s", "~CustomModesContext"); }

}  // namespace Ombrel
