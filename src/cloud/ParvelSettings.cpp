// The gateway client's settings synchronisation: the device's settings,
// its binary areas and its points of interest go to the gateway, and the
// gateway's versions replace the tree's.
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "cloud/ParvelService.h"
#include "common/StringUtil.h"
#include "core/Log.h"

namespace Ombrel {

namespace {

// The children of the tree at the paths, each only when present.
boost::property_tree::ptree copyOf(const boost::property_tree::ptree& tree,
                                   std::initializer_list<const char*> paths) {
  // The paths are dotted, so put_child creates the parents as needed: "zml.DeviceSettings" brings
  // along a "zml" that holds this one child and none of its siblings.
  boost::property_tree::ptree out;
  for (const char* path : paths)
    if (const auto child = tree.get_child_optional(path)) out.put_child(path, *child);
  return out;
}

// Replaces the tree's subtrees at the paths by the answer's, each when the
// answer has it: 200, or 417 (ERROR line) for an answer that is no JSON.
ServiceCode takeAnswer(boost::property_tree::ptree& tree, const std::string& answer,
                       std::initializer_list<const char*> paths, const char* operation) {
  try {
    // The whole answer is parsed before the first subtree is replaced, so a text that is no JSON
    // leaves the tree unchanged. A path the answer lacks keeps the tree's own version.
    const boost::property_tree::ptree answered = ParvelService::readAnswer(answer);
    for (const char* path : paths)
      if (const auto child = answered.get_child_optional(path)) tree.put_child(path, *child);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::%s: unusable answer: %s", operation, e.what());
    return 417;
  }
  return 200;
}

}  // namespace

ServiceCode ParvelService::syncDeviceSettings(Tree& tree, bool allSettings) {
  HLOG_DEBUG("ParvelService: syncDeviceSettings.");
  if (tree.get_child_optional("zml.DeviceSettings")) {
    const ServiceCode code = syncZMLSettings(tree, allSettings);
    HLOG_DEBUG("ParvelService: syncDeviceSettings: sync settings return code: %d", code);
    // An early return undoes nothing: what earlier steps replaced stays in the tree. A conflict
    // arrives here as 200 and lets the next step run.
    if (code != 200) return code;
  }
  if (tree.get_child_optional("zml.BinaryDataAreas")) {
    const ServiceCode code = getBinaryAreas(tree);
    HLOG_DEBUG("ParvelService: syncDeviceSettings: sync binary areas return code: %d", code);
    if (code != 200) return code;
  }
  // Not guarded by a check for "zml.WayPoints", since syncZMLPois sends an empty one in its place.
  const ServiceCode code = syncZMLPois(tree);
  HLOG_DEBUG("ParvelService: syncDeviceSettings: sync POIs return code: %d", code);
  return code;
}

ServiceCode ParvelService::syncDeviceSettings(Tree& tree, const std::string&, bool allSettings) {
  HLOG_DEBUG("ParvelService: syncDeviceSettings with settingsSyncTimestamp.");
  return syncDeviceSettings(tree, allSettings);
}

ServiceCode ParvelService::syncZMLSettings(Tree& tree, bool) {
  HLOG_DEBUG("ParvelService: syncZMLSettings.");
  const std::optional<std::string> body =
      jsonBody(copyOf(tree, {"device", "zml.DeviceSettings"}), "syncZMLSettings");
  // Nothing has been sent yet at this point, so the connection's serial has not been touched
  // either.
  if (!body) return 417;
  std::string answer;
  // The lambda may capture by reference because withSerial runs it before returning. A tree
  // without a serial makes the request with an empty one.
  const ReturnCode result = withSerial(tree.get<std::string>("device.serial", ""), [&] {
    // Settings have their escapes converted on the way out, while points have theirs converted on
    // the way in, in applyPoisAnswer.
    return mConnection->updateWithJson("/ZmlSettings", convertPlainEscapes(*body), answer, "");
  });
  if (result != 200) return translateReturnCodeToServiceCode(result);
  return applySettingsAnswer(tree, answer);
}

ServiceCode ParvelService::syncZMLPois(Tree& tree) {
  HLOG_DEBUG("ParvelService: syncZMLPois");
  Tree request = copyOf(tree, {"device", "zml.WayPoints"});
  // The placeholder goes into the copy, so the caller's tree does not gain a "zml.WayPoints" just
  // by being sent.
  if (!tree.get_child_optional("zml.WayPoints")) request.put("zml.WayPoints", std::string());
  const std::optional<std::string> body = jsonBody(request, "syncZMLPois");
  if (!body) return 417;
  std::string answer;
  const ReturnCode result = withSerial(tree.get<std::string>("device.serial", ""), [&] {
    return mConnection->updateWithJson("/ZmlPois", *body, answer, "");
  });
  if (result != 200) return translateReturnCodeToServiceCode(result);
  return applyPoisAnswer(tree, answer);
}

ServiceCode ParvelService::applySettingsAnswer(Tree& tree, const std::string& answer) {
  // An answered "device" replaces the whole subtree, serial included, so the points request that
  // follows in syncDeviceSettings takes its serial from the answered version.
  return takeAnswer(tree, answer, {"device", "zml.DeviceSettings"}, "syncZMLSettings");
}

ServiceCode ParvelService::applyPoisAnswer(Tree& tree, const std::string& answer) {
  // The conversion has to come before the parsing, because it works on escapes in the JSON text
  // and the parsed tree no longer has them.
  return takeAnswer(tree, convertPlainEscapes(answer), {"zml.WayPoints"}, "syncZMLPois");
}

}  // namespace Ombrel
