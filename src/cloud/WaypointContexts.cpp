// The point-of-interest merge and upload, the point-of-interest stage and
// the waypoint synchronisation around it with the route stage.
#include "cloud/WaypointContexts.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "cloud/ActivitySupport.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/RouteContexts.h"
#include "cloud/Rules.h"
#include "common/DateTime.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/TreeAdapter.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

// Points closer than this in latitude and in longitude are one point.
constexpr double kSamePosition = 4.722178498347238e-6;
// Names are compared in their first bytes, as the watches keep them.
constexpr std::size_t kNameBytes = 15;

const char* const kDeviceRules = "device";
const char* const kWaypointRules = "waypoints";
const char* const kMarkupToService = "waypoint_zml2rest";
const char* const kServiceToMarkup = "waypoints_zml2rest";

// A coordinate of a point; 0 when missing or not a number.
double coordinate(const pt::ptree& point, const char* key) {
  const auto text = point.get_optional<std::string>(key);
  if (!text) return 0;
  double value = 0;
  const char* begin = text->data();
  const auto [last, error] = std::from_chars(begin, begin + text->size(), value);
  if (error != std::errc() || last == begin || !std::isfinite(value)) return 0;
  return value;
}

std::string_view prefix(const std::string& name) {
  return std::string_view(name).substr(0, kNameBytes);
}

std::string nameOf(const pt::ptree& point, const char* key) {
  return point.get<std::string>(key, "unknown");
}

// A point's time stamp; a missing or unreadable one throws.
boost::posix_time::ptime pointTime(const pt::ptree& point, const char* key) {
  const auto time = Util::StringToTime(point.get<std::string>(key));
  if (time.is_special()) throw std::runtime_error("a point's time stamp is not a time");
  return time;
}

// The match of poiMatches on time stamps already read.
bool matchesAt(const boost::posix_time::ptime& workingTime, const pt::ptree& working,
               const boost::posix_time::ptime& deviceTime, const pt::ptree& device,
               const PoiKeys& keys) {
  if (workingTime.date() != deviceTime.date()) return false;
  const auto difference = deviceTime - workingTime;
  if (difference.hours() != 0 || difference.minutes() != 0) return false;
  if (prefix(working.get<std::string>("name", "unknown1")) !=
      prefix(device.get<std::string>(keys.name, "unknown2")))
    return false;
  return std::fabs(coordinate(working, "latitude") - coordinate(device, keys.latitude)) <
             kSamePosition &&
         std::fabs(coordinate(working, "longitude") - coordinate(device, keys.longitude)) <
             kSamePosition;
}

// The time stamps of the working points, each read when its point first
// takes part in a search.
using TimeCache = std::unordered_map<const pt::ptree*, boost::posix_time::ptime>;

// Removes the first working point that matches the device point.
void removeMatch(pt::ptree& working, TimeCache& times, const pt::ptree& point, const PoiKeys& keys,
                 const std::string& tag) {
  std::optional<boost::posix_time::ptime> deviceTime;
  for (auto it = working.begin(); it != working.end(); ++it) {
    auto known = times.find(&it->second);
    if (known == times.end())
      known = times.emplace(&it->second, pointTime(it->second, "timestamp")).first;
    if (!deviceTime) deviceTime = pointTime(point, keys.timestamp);
    if (!matchesAt(known->second, it->second, *deviceTime, point, keys)) continue;
    HLOG_DEBUG("[%s] %s %s: Found <%s> matching waypoint to delete.", tag.c_str(),
               ConvertAndMergeDevicePOIs::ID, "run", nameOf(it->second, "name").c_str());
    times.erase(known);
    working.erase(it);
    return;
  }
}

// The working form of a markup point.
pt::ptree fromMarkup(const PoiRules& rules, const pt::ptree& point, const std::string& tag) {
  const std::string name = point.get<std::string>("Name", "unknown2");
  pt::ptree service;
  rules.markupToService.convert(service, point, false, tag);
  pt::ptree working;
  rules.waypoints.convert(working, service, true, tag);
  working.put("name", name);
  return working;
}

// The markup list ("WayPoint" children) of working points.
pt::ptree toMarkup(const PoiRules& rules, const pt::ptree& working, const std::string& tag) {
  pt::ptree list;
  for (const auto& [key, point] : working) {
    pt::ptree service;
    rules.waypoints.convert(service, point, false, tag);
    pt::ptree markup;
    rules.serviceToMarkup.convert(markup, service, true, tag);
    const auto converted = markup.get_child_optional("zml.WayPoints.WayPoint");
    if (!converted) throw std::runtime_error("a converted point has no zml.WayPoints.WayPoint");
    list.add_child("WayPoint", *converted);
  }
  return list;
}

// The body of a record: the device fields, then "Waypoints" with the
// points converted by their rules.
std::string recordWithPoints(const TreeAdapter& deviceRules, const pt::ptree& device,
                             const pt::ptree& points, const TreeAdapter* pointRules,
                             const std::string& tag) {
  pt::ptree work;
  deviceRules.convert(work, device, false, tag);
  JSONAdapter::Object object = JSONAdapter::convert(work, deviceRules.getRuleTree(), nullptr, true);
  JSONAdapter::Array array;
  if (pointRules)
    for (const auto& [key, point] : points) {
      pt::ptree service;
      pointRules->convert(service, point, false, tag);
      array.emplace_back(JSONAdapter::convert(service, pointRules->getRuleTree(), nullptr, true));
    }
  object["Waypoints"] = JSONAdapter::Value(std::move(array));
  return JSONAdapter::serialize(object);
}

const pt::ptree* nonEmpty(const pt::ptree& tree, const char* path) {
  const auto node = tree.get_child_optional(path);
  return node && !node->empty() ? &*node : nullptr;
}

// A waypoint the route stage made: it belongs to a route, never to the
// device's points of interest.
bool isRouteWaypoint(const pt::ptree& point) {
  return static_cast<bool>(point.get_child_optional("routename"));
}

// The children of "waypoints" that are points of interest, or that are
// route waypoints.
pt::ptree waypointsWhere(const pt::ptree& device, bool routeWaypoints) {
  pt::ptree out;
  if (const auto list = device.get_child_optional("waypoints"))
    for (const auto& child : *list)
      if (isRouteWaypoint(child.second) == routeWaypoints) out.push_back(child);
  return out;
}

// The three rules of the merge, or the name of the first one missing.
struct MergeRules {
  explicit MergeRules(const DataPtr& data)
      : waypoints(data, kWaypointRules),
        markupToService(data, kMarkupToService),
        serviceToMarkup(data, kServiceToMarkup) {}
  const char* missing() const {
    if (!waypoints) return kWaypointRules;
    if (!markupToService) return kMarkupToService;
    if (!serviceToMarkup) return kServiceToMarkup;
    return nullptr;
  }
  PoiRules rules() const { return {*waypoints, *markupToService, *serviceToMarkup}; }
  KestrovaRules waypoints;
  KestrovaRules markupToService;
  KestrovaRules serviceToMarkup;
};

}  // namespace

bool poiMatches(const pt::ptree& working, const pt::ptree& device, const PoiKeys& keys) {
  const auto workingTime = pointTime(working, "timestamp");
  const auto deviceTime = pointTime(device, keys.timestamp);
  return matchesAt(workingTime, working, deviceTime, device, keys);
}

StateMachine::ReturnCode mergeDevicePOIs(const PoiRules& rules, const pt::ptree& record,
                                         pt::ptree& device, const std::string& tag) {
  const char* id = ConvertAndMergeDevicePOIs::ID;
  pt::ptree working;
  pt::ptree generated;
  TimeCache times;
  if (const pt::ptree* service = nonEmpty(record, "Waypoints"))
    for (const auto& [key, point] : *service) {
      pt::ptree converted;
      rules.waypoints.convert(converted, point, true, tag);
      HLOG_DEBUG("[%s] %s %s: Added waypoint <%s> from KV to working tree path", tag.c_str(), id,
                 "run", nameOf(converted, "name").c_str());
      working.add_child("waypoint", converted);
    }

  // The route waypoints an earlier synchronisation left under "waypoints"
  // are no points of the device's: when they are all the list holds, the
  // device's markup list is the one that counts.
  const auto markup = device.get_child_optional("zml.WayPoints");
  const pt::ptree points = waypointsWhere(device, false);
  const bool list = device.get_child_optional("waypoints") && (!points.empty() || !markup);
  if (list) {
    for (const auto& [key, point] : points) {
      const auto action = point.get_optional<std::string>("action");
      const std::string name = nameOf(point, "name");
      if (!action) {
        HLOG_DEBUG("[%s] %s %s: Unchanged waypoint <%s>", tag.c_str(), id, "run", name.c_str());
      } else if (*action == "delete") {
        HLOG_DEBUG("[%s] %s %s: Deleting waypoint <%s> from working tree. It was deleted on device",
                   tag.c_str(), id, "run", name.c_str());
        removeMatch(working, times, point, kWorkingPoiKeys, tag);
      } else if (*action == "new") {
        HLOG_DEBUG("[%s] %s %s: Adding new waypoint <%s> from device to working tree", tag.c_str(),
                   id, "run", name.c_str());
        working.add_child("waypoint", point);
      } else {
        HLOG_DEBUG("[%s] %s %s: Unknown waypoint action %s", tag.c_str(), id, "run",
                   action->c_str());
      }
    }
  } else if (markup) {
    for (const auto& [key, point] : *markup) {
      const auto action = point.get_optional<std::string>("action");
      const std::string name = nameOf(point, "Name");
      if (!action) {
        HLOG_DEBUG("[%s] %s %s: Unchanged ZML waypoint <%s>", tag.c_str(), id, "run", name.c_str());
      } else if (*action == "delete") {
        HLOG_DEBUG(
            "[%s] %s %s: Deleting ZML waypoint <%s> from working tree. It was deleted on device",
            tag.c_str(), id, "run", name.c_str());
        removeMatch(working, times, point, kMarkupPoiKeys, tag);
      } else if (*action == "new") {
        HLOG_DEBUG("[%s] %s %s: Adding new ZML waypoint <%s> from device to working tree",
                   tag.c_str(), id, "run", name.c_str());
        working.add_child("waypoint", fromMarkup(rules, point, tag));
      } else if (*action == "autogen") {
        HLOG_DEBUG("[%s] %s %s: Adding new ZML autogen waypoint <%s> from device to working tree",
                   tag.c_str(), id, "run", name.c_str());
        generated.add_child("waypoint", fromMarkup(rules, point, tag));
      } else {
        HLOG_DEBUG("[%s] %s %s: Unknown waypoint action %s", tag.c_str(), id, "run",
                   action->c_str());
      }
    }
    // Generated points an earlier run could not upload are still to go.
    if (const auto kept = device.get_child_optional("zml.AutogenPOIs"))
      for (const auto& [key, point] : *kept) {
        pt::ptree converted = fromMarkup(rules, point, tag);
        bool known = false;
        for (const auto& [other, already] : generated)
          if (poiMatches(already, converted, kWorkingPoiKeys)) known = true;
        if (known) continue;
        HLOG_DEBUG("[%s] %s %s: Keeping ZML autogen waypoint <%s> not uploaded yet", tag.c_str(),
                   id, "run", nameOf(point, "Name").c_str());
        generated.add_child("waypoint", std::move(converted));
      }
  }

  // Both lists are built before the tree changes.
  if (markup) {
    pt::ptree merged = toMarkup(rules, working, tag);
    std::optional<pt::ptree> autogen;
    if (!generated.empty()) autogen = toMarkup(rules, generated, tag);
    device.put_child("zml.WayPoints", merged);
    if (autogen) device.put_child("zml.AutogenPOIs", *autogen);
  } else {
    // The route waypoints stay behind the merged points.
    for (const auto& child : waypointsWhere(device, true)) working.push_back(child);
    device.put_child("waypoints", working);
  }
  return generated.empty() ? 200 : 202;
}

std::string poiRecordBody(const TreeAdapter& deviceRules, const PoiRules& rules,
                          const pt::ptree& device, const std::string& tag) {
  if (const pt::ptree points = waypointsWhere(device, false); !points.empty())
    return recordWithPoints(deviceRules, device, points, &rules.waypoints, tag);
  if (const pt::ptree* points = nonEmpty(device, "zml.WayPoints"))
    return recordWithPoints(deviceRules, device, *points, &rules.markupToService, tag);
  return recordWithPoints(deviceRules, device, pt::ptree(), nullptr, tag);
}

std::string autogenRecordBody(const TreeAdapter& deviceRules, const TreeAdapter& markupToService,
                              const pt::ptree& device, const std::string& tag) {
  pt::ptree combined;
  if (const auto merged = device.get_child_optional("zml.WayPoints")) combined = *merged;
  if (const auto generated = device.get_child_optional("zml.AutogenPOIs"))
    for (const auto& [key, point] : *generated) combined.add_child("WayPoint", point);
  return recordWithPoints(deviceRules, device, combined, &markupToService, tag);
}

StateMachine::ReturnCode ConvertAndMergeDevicePOIs::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s ", data->logTag().c_str(), ID, "run");
  return guardedStep(*this, data, "run", [&]() -> StateMachine::ReturnCode {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    const MergeRules rules(data);
    if (const char* missing = rules.missing()) return missingRules(data, ID, missing);
    if (!data->mTree) throw std::runtime_error("no device tree");
    return mergeDevicePOIs(rules.rules(), context->mResponseTree, *data->mTree, data->logTag());
  });
}

StateMachine::ReturnCode ConvertAndMergeDevicePOIs::response(DataPtr data,
                                                             StateMachine::ReturnCode code,
                                                             const std::string&,
                                                             const std::string&) {
  return passCode(data, ID, code);
}

StateMachine::ReturnCode AutogenPOIsUpdate::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  StateMachine::ReturnCode code = 500;
  std::string answer;
  code = guardedStep(*this, data, "run", [&]() -> StateMachine::ReturnCode {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    pt::ptree* tree = data->mTree;
    if (!tree || !tree->get_child_optional("zml.AutogenPOIs")) return 200;
    const KestrovaRules device(data, kDeviceRules);
    if (!device) return missingRules(data, ID, kDeviceRules);
    const KestrovaRules points(data, kMarkupToService);
    if (!points) return missingRules(data, ID, kMarkupToService);
    const std::string body = autogenRecordBody(*device, *points, *tree, data->logTag());
    const StateMachine::ReturnCode answered =
        context->getKVConnection()->updateUserdevice(data->mSerial, body, answer);
    // The generated points stay on the device until the service took them.
    if (answered == 200)
      if (auto zml = tree->get_child_optional("zml")) zml->erase("AutogenPOIs");
    return answered;
  });
  return response(data, code, std::string(), answer);
}

StateMachine::ReturnCode AutogenPOIsUpdate::response(DataPtr data, StateMachine::ReturnCode code,
                                                     const std::string&, const std::string&) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "response");
  data->mStatus = code == 200 || code == 0 || code == 503 ? code : 417;
  return code;
}

StateMachine::ReturnCode UpdatePOIs::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s: Entering phase 4", data->logTag().c_str(), ID, "run");
  const StateMachine::ReturnCode code = guardedStep(*this, data, "run", [&]() -> StateMachine::ReturnCode {
    const KestrovaRules device(data, kDeviceRules);
    if (!device) return missingRules(data, ID, kDeviceRules);
    const MergeRules rules(data);
    if (const char* missing = rules.missing()) return missingRules(data, ID, missing);
    if (!data->mTree) throw std::runtime_error("no device tree");
    data->mRequestBody = poiRecordBody(*device, rules.rules(), *data->mTree, data->logTag());
    return 200;
  });
  return response(data, code, std::string(), std::string());
}

StateMachine::ReturnCode UpdatePOIs::response(DataPtr data, StateMachine::ReturnCode code,
                                              const std::string&, const std::string&) {
  return passCode(data, ID, code);
}

SyncPOIsContext::~SyncPOIsContext() { HLOG_TRACE("%s", "~SyncPOIsContext"); }

void SyncPOIsContext::init() {
  auto get = std::make_shared<GetUserDevice>(false);
  auto merge = std::make_shared<ConvertAndMergeDevicePOIs>();
  auto update = std::make_shared<UpdatePOIs>();
  auto autogen = std::make_shared<AutogenPOIsUpdate>();
  auto send = std::make_shared<UpdateUserDevice>();
  for (const StateMachine::OperationPtr& step :
       std::initializer_list<StateMachine::OperationPtr>{get, merge, update, autogen, send})
    registerOperation(step);
  registerTransition(get, 200, merge);
  registerTransition(merge, 200, update);
  registerTransition(merge, 202, autogen);
  registerTransition(autogen, 200, update);
  registerTransition(update, 200, send);
  mCurrentOperation = get;
}

SyncDeviceWaypointsContext::~SyncDeviceWaypointsContext() {
  HLOG_TRACE("%s", "~SyncDeviceWaypointsContext");
}

void SyncDeviceWaypointsContext::init() {
  auto points = std::make_shared<SyncPOIsContext>();
  auto routes = std::make_shared<SyncRoutesContext>();
  const auto self = weak_from_this();
  exitInto(*points, self);
  exitInto(*routes, self);
  registerOperation(points);
  registerOperation(routes);
  registerTransition(points, 200, routes);
  mCurrentOperation = points;
}

StateMachine::ReturnCode SyncDeviceWaypointsContext::response(DataPtr data,
                                                              StateMachine::ReturnCode code,
                                                              const std::string&,
                                                              const std::string&) {
  HLOG_TRACE("[%s] %s %s ", data ? data->logTag().c_str() : "", ID, "response");
  if (mCurrentOperation) continue_(mCurrentOperation->getID(), code);
  return code;
}

void SyncDeviceWaypointsContext::async_response(StateMachine::ReturnCode, const std::string&,
                                                const std::string&, const std::error_code&) {
  HLOG_TRACE("[%s] %s %s ", mData ? mData->logTag().c_str() : "", ID, "async_response");
}

}  // namespace Ombrel
