// The comparison of rule trees with description trees, and port rules.
#include "tessarine/MatchPort.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "core/Log.h"

namespace Tessarine {
namespace {

bool isVersionKey(const std::string& key) { return key == "swVersion" || key == "hwVersion"; }

// Attributes and comments of the markup reader are no rules.
bool isMarkupNode(const std::string& key) { return key == "<xmlattr>" || key == "<xmlcomment>"; }

}  // namespace

namespace {
// The outcome of a rule from the order of actual to reference (<0, 0, >0).
bool failsOrder(const std::string& op, int order) {
  if (op == "eq") return order != 0;
  if (op == "ne") return order == 0;
  if (op == "lt") return order >= 0;
  if (op == "lte") return order > 0;
  if (op == "gt") return order <= 0;
  if (op == "gte") return order < 0;
  HLOG_ERROR("MatchPort::doesntMatch: unknown operand '%s'", op.c_str());
  return false;
}
}  // namespace

bool doesntMatch(const std::string& op, const std::string& actual, const std::string& reference) {
  const std::size_t shorter = std::min(actual.size(), reference.size());
  int order = std::memcmp(actual.data(), reference.data(), shorter);
  if (order == 0 && actual.size() != reference.size())
    order = actual.size() < reference.size() ? -1 : 1;
  return failsOrder(op, order);
}

template <>
bool doesntMatch<NspVersion>(const std::string& op, const NspVersion& actual,
                             const NspVersion& reference) {
  const int order = actual < reference ? -1 : (reference < actual ? 1 : 0);
  return failsOrder(op, order);
}

bool nspVersionMismatch(const std::string& op, const std::string& actual,
                        const std::string& reference) {
  return doesntMatch<NspVersion>(op, NspVersion::fromString(actual),
                                 NspVersion::fromString(reference));
}

bool compareMatchTree(const boost::property_tree::ptree& rules,
                      const boost::property_tree::ptree& description,
                      VersionMismatchTest versions) {
  for (const auto& [key, rule] : rules) {
    if (isMarkupNode(key)) continue;
    const auto found = description.find(key);
    if (found == description.not_found()) return false;
    const std::string op = rule.get<std::string>("<xmlattr>.op", "eq");
    const std::string& reference = rule.data();
    const std::string& actual = found->second.data();
    if (isVersionKey(key)) {
      const VersionMismatchTest test = versions;
      if (!test) {
        HLOG_ERROR("MatchPort: no version comparison for '%s'", key.c_str());
        return false;
      }
      if (test(op, actual, reference)) return false;
      continue;
    }
    if (actual == "Any" || reference == "Any") continue;
    if (doesntMatch(op, actual, reference)) return false;
  }
  return true;
}

MatchPort::MatchPort(PortType type, std::string driver, boost::property_tree::ptree rules)
    : mDriver(std::move(driver)), mPortType(type), mRules(std::move(rules)) {}

bool MatchPort::match(const boost::property_tree::ptree& description) const {
  return compareMatchTree(mRules, description);
}

bool MatchPort::match(const PortInfo& port) const {
  if (port.mPortType != mPortType && port.mPortType != PORT_TYPE_PROXY) return false;
  try {
    boost::property_tree::ptree description;
    port.createMatchTree(description);
    return match(description);
  } catch (const std::exception& e) {
    HLOG_ERROR("MatchPort: got exception during matching: %s", e.what());
    return false;
  }
}

}  // namespace Tessarine
