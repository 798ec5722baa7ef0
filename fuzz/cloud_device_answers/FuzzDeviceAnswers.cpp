// Feeds a device record answer, a rule answer and a rule list answer (the
// input cut at its first two NUL bytes) through the steps that read them:
// the record into the context data and merged into a device tree by both
// settings rule sets, the rule answer kept for every address the record's
// sport modes display and the sport modes converted, the rule list read as
// private rules and as the device's own rules. Standard exceptions and
// the engine's OmbrelException must never leave a step.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/ActivitySupport.h"
#include "cloud/CustomModesContext.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/RuleContexts.h"
#include "../CloudFuzzSupport.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

namespace pt = boost::property_tree;

// At most this many displayed addresses get the rule answer.
constexpr std::size_t kMaxAddresses = 32;

const ServiceAdapterFactory* rules() { return CloudFuzz::rules(); }

// Fresh activity data over the rules.
std::shared_ptr<Ombrel::KSContextData> newData() {
  auto data = std::make_shared<Ombrel::KSContextData>();
  data->mAdapters = rules();
  return data;
}

pt::ptree deviceTree() {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("device.model", "M");
  tree.put("zml.DeviceSettings.Personal.Weight", "70");
  tree.put("zml.DeviceSettings.Rules.Id", "9");
  tree.put("settings.General.Backlight", "40");
  return tree;
}

// The next part of the input, up to a NUL byte or its end.
std::string cut(const std::string& input, std::size_t& at) {
  if (at > input.size()) return std::string();
  const std::size_t end = std::min(input.find('\0', at), input.size());
  std::string part = input.substr(at, end - at);
  at = end + 1;
  return part;
}

void recordAndModes(const std::string& record, const std::string& rule, bool markup) {
  auto data = newData();
  pt::ptree tree = deviceTree();
  data->mTree = &tree;
  data->mHasZmlTree = markup;
  Ombrel::GetUserDevice get(false);
  if (get.response(data, 200, std::string(), record) != 200) return;
  Ombrel::ConvertSettings convert;
  convert.run(data);

  Ombrel::GetCustomModesRules rules;
  std::size_t fed = 0;
  if (const auto modes = data->mResponseTree.get_child_optional("Settings.CustomModes"))
    for (const auto& mode : *modes)
      for (const std::string& address :
           Ombrel::splitAddresses(mode.second.get<std::string>("DisplayedRuleURIs", ""))) {
        if (fed++ == kMaxAddresses) break;
        data->ruleCounterUp(1);
        rules.response(data, 200, address, rule);
      }
  Ombrel::HandleCustomModes modes;
  modes.run(data);
}

void ruleLists(const std::string& record, const std::string& list) {
  auto data = newData();
  Ombrel::GetRules rules;
  rules.response(data, 200, std::string(), list);

  auto device = newData();
  pt::ptree tree = deviceTree();
  device->mTree = &tree;
  Ombrel::GetUserDevice get(false);
  if (get.response(device, 200, std::string(), record) != 200) return;
  Ombrel::GetUserDeviceRules own;
  own.response(device, 200, device->mResponseTree.get<std::string>("Settings.RulesURI", ""), list);
  Ombrel::HandleUserDeviceRules handle;
  handle.run(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  const std::string record = cut(input, at);
  const std::string rule = cut(input, at);
  const std::string list = cut(input, at);
  recordAndModes(record, rule, true);
  recordAndModes(record, rule, false);
  ruleLists(record, list);
  return 0;
}
