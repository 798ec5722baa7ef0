// The third-generation watch's service trees: the host's sport modes,
// waypoints and routes, rules and training program turned into the images
// of their binary data areas for a settings save. Each image is built
// whole in a buffer of the handler's and handed to handleBinArea, which
// keeps it only when it differs from the watch's; an image that cannot be
// built is never handed on (its area is skipped with an ERROR line and
// the handler answers false).
#include <exception>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "customformats/BinaryAreaConverter.h"
#include "customformats/QuarnelRulesConverter.h"
#include "customformats/QuarnelTrainingProgram.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/sorvel/QuarnelRouteStore.h"

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;

namespace {

constexpr const char* kGuidanceOption = "custommodeconfig.guidance";

// The area's "Size"; 0 when missing or no unsigned 32-bit number.
std::uint32_t areaSize(const pt::ptree& area) { return area.get<std::uint32_t>("Size", 0); }

// A buffer for an image of that many bytes (at least one, so a converter
// always gets a place to write to).
std::vector<std::uint8_t> imageBuffer(std::uint32_t size) {
  return std::vector<std::uint8_t>(size == 0 ? 1 : size);
}

void skipped(const char* area) {
  HLOG_ERROR("PivraDevice: no image for the %s area, the area is left as it is", area);
}

}  // namespace

bool PivraDevice::handleKVServiceCustomModes(const pt::ptree& hostTree, pt::ptree& workTree) {
  const pt::ptree area = getBinaryArea(hostTree, "CustomModes");
  if (area.empty()) return true;
  if (!getBinaryArea(hostTree, "Apps").empty() && !mOptions.get_child_optional(kGuidanceOption))
    mOptions.add(kGuidanceOption, true);
  Tessarine::BinaryAreaCustomModesConverter converter(areaSize(area), "", this);
  std::vector<std::uint8_t> buffer = imageBuffer(converter.getAreaStoreSize());
  std::uint32_t length = 0;
  try {
    if (!converter.convert(hostTree, buffer.data(), length)) {
      skipped("CustomModes");
      return false;
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::handleKVServiceCustomModes: %s", e.what());
    skipped("CustomModes");
    return false;
  }
  handleBinArea(workTree, "CustomModes", buffer.data(), length);
  return true;
}

bool PivraDevice::wholeWaypointImage(const pt::ptree& waypoints,
                                     std::unique_ptr<std::uint8_t[]>& image, std::uint32_t& size) {
  std::uint32_t other = 0;
  if (waypointsTreeToBinArray(waypoints, image, other, size, getModel(),
                              firmwareVersion().toString()))
    return true;
  HLOG_ERROR("PivraDevice: %u waypoints do not fit the waypoint image",
             static_cast<unsigned>(waypoints.size()));
  return false;
}

bool PivraDevice::handleKVServiceRoutes(const pt::ptree& hostTree, pt::ptree& workTree) {
  // The waypoint image always goes with the routes, empty or not.
  const pt::ptree waypoints = hostTree.get_child("waypoints", pt::ptree{});
  std::unique_ptr<std::uint8_t[]> image;
  std::uint32_t size = 0;
  // A shortened list is never written: the watch would lose the rest.
  if (!wholeWaypointImage(waypoints, image, size)) {
    skipped("Waypoints");
    return false;
  }
  handleBinArea(workTree, "Waypoints", image.get(), size);

  const pt::ptree routes = hostTree.get_child("routes", pt::ptree{});
  std::vector<std::uint8_t> store(Q::RouteStore::kSize);
  const Q::RouteLayout layout =
      supportAltiGraphRoutePoints() ? Q::RouteLayout::AltiGraph : Q::RouteLayout::Plain;
  Q::RouteStoreContents contents;
  try {
    if (Q::buildRouteStore(routes, layout, needsWaypointMapping(), store.data(), contents) !=
        Q::RouteStoreResult::OK) {
      skipped("Routes");
      return false;
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::handleKVServiceRoutes: %s", e.what());
    skipped("Routes");
    return false;
  }
  handleBinArea(workTree, "Routes", store.data(), Q::RouteStore::kSize);
  return true;
}

bool PivraDevice::handleKVServiceRules(const pt::ptree& hostTree, pt::ptree& workTree) {
  const auto rules = hostTree.get_child_optional("rules");
  const auto userRules = hostTree.get_child_optional("userdevicerules");
  try {
    if (rules && !getBinaryArea(hostTree, "Rules").empty()) {
      // The watch keeps a rule store: the image only, nothing written.
      Q::QuarnelRulesConverter converter(this);
      std::vector<std::uint8_t> buffer = imageBuffer(converter.getRuleStoreSize());
      std::uint32_t length = 0;
      if (!converter.saveRuleTreeToDevice(*rules, buffer.data(), length, false)) {
        skipped("Rules");
        return false;
      }
      handleBinArea(workTree, "Rules", buffer.data(), length);
      return true;
    }
    if (!rules && !userRules) return true;
    const pt::ptree apps = getBinaryArea(hostTree, "Apps");
    if (apps.empty()) return true;
    pt::ptree all = rules ? *rules : pt::ptree{};
    if (userRules)
      for (const auto& [key, rule] : *userRules) all.push_back({"rule", rule});
    Tessarine::BinaryAreaAppsConverter converter(areaSize(apps), "");
    converter.setUtf8Names(supportsUtf8Encoding());
    std::vector<std::uint8_t> buffer = imageBuffer(converter.getAreaStoreSize());
    std::uint32_t length = 0;
    if (!converter.convert(all, buffer.data(), length)) {
      skipped("Apps");
      return false;
    }
    handleBinArea(workTree, "Apps", buffer.data(), length);
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::handleKVServiceRules: %s", e.what());
    skipped(rules && !getBinaryArea(hostTree, "Rules").empty() ? "Rules" : "Apps");
    return false;
  }
}

bool PivraDevice::handleKVServiceTrainingProgram(const pt::ptree& hostTree, pt::ptree& workTree) {
  std::unique_ptr<QuarnelTrainingProgram> program;
  try {
    program = std::make_unique<QuarnelTrainingProgram>(hostTree);
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::handleKVServiceTrainingPrograms: %s", e.what());
  }
  if (!program || !program->isValid() || !program->image()) {
    HLOG_ERROR("PivraDevice::handleKVServiceTrainingPrograms: invalid training program contents");
    return false;
  }
  const std::uint32_t length =
      program->isEmpty() ? QuarnelTrainingProgram::headerSize() : program->imageSize();
  handleBinArea(workTree, "TrainingProgram", program->image(), length);
  return true;
}
