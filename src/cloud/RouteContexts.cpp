// The route stage and the conversion of the fetched routes into the
// device tree.
#include "cloud/RouteContexts.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "cloud/ActivitySupport.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/Rules.h"
#include "common/Codecs.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/TreeAdapter.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;
using StateMachine::ReturnCode;

namespace {

// Stands for "no altitude". It is the largest 16-bit value, which leaves 65534 as the highest
// altitude that can be told apart from it.
constexpr std::uint16_t kNoAltitude = 65535;
constexpr int kStartType = 23;
constexpr int kEndType = 24;
// Serves only the trace line for a point whose converted form has no "Type"; the stored point does
// not receive it.
constexpr int kRoutePointType = 88;

// Compares characters directly, so bytes of a UTF-8 sequence, which can be negative as char, need
// no cast as they would with isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Drops the last character, all its bytes when it is a UTF-8 sequence.
void dropLastCharacter(std::string& text) {
  // Continuation bytes have the form 10xxxxxx. For a trailing "é" (C3 A9) the loop removes A9 and
  // the line after it removes C3, so no half character is left behind.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
    text.pop_back();
  if (!text.empty()) text.pop_back();
}

const TreeAdapter& requiredRules(const KestrovaRules& rules, const char* name) {
  // Turns a missing rule set into an exception that names it, so the conversion code can work with
  // plain references.
  if (!rules) throw std::runtime_error(std::string("no \"") + name + "\" rules");
  return *rules;
}

// The working-form waypoint of a route point with the route's fields.
pt::ptree routeWaypoint(const TreeAdapter& rules, const pt::ptree& point, const std::string& route,
                        unsigned index, const std::string& timestamp, const std::string& tag) {
  pt::ptree waypoint;
  rules.convert(waypoint, point, true, tag);
  // The route's fields are written after the conversion, so they win over values of the same name
  // that the rules may have produced.
  waypoint.put("routename", route);
  waypoint.put("routeindex", index);
  waypoint.put("timestamp", timestamp);
  return waypoint;
}

// The route names the tree's waypoints use, cut to their compared bytes.
using UsedNames = std::unordered_set<std::string>;

// Names are cut because two that differ only after kRouteNameBytes count as the same name. A
// waypoint without a "routename" adds the empty text, which does not disturb uniqueRouteName, as
// it replaces an empty name before its first lookup.
UsedNames usedRouteNames(const pt::ptree& tree) {
  UsedNames used;
  if (const auto waypoints = tree.get_child_optional("waypoints"))
    for (const auto& [key, waypoint] : *waypoints)
      used.insert(waypoint.get<std::string>("routename", "").substr(0, kRouteNameBytes));
  return used;
}

// How many children the tree's "waypoints" or "routes" has.
std::size_t childCount(const pt::ptree& tree, const char* list) {
  const auto node = tree.get_child_optional(list);
  return node ? node->size() : 0;
}

// Removes the routes brought from one of the addresses, and the waypoints
// that carry their names.
void dropRoutesFrom(pt::ptree& tree, const std::unordered_set<std::string>& addresses,
                    const std::string& tag) {
  const auto list = tree.get_child_optional("routes");
  if (!list) return;
  // Works in two passes: the first erases routes and collects their names, the second uses those
  // names to find the waypoints, which carry no address of their own to compare here.
  std::unordered_set<std::string> names;
  for (auto it = list->begin(); it != list->end();) {
    const auto address = it->second.get_optional<std::string>(kRouteAddressKey);
    // A route without a stored address is kept, since nothing ties it to one of the fetched ones.
    if (!address || addresses.count(*address) == 0) {
      ++it;
      continue;
    }
    const std::string name = it->second.get<std::string>("name", "");
    HLOG_DEBUG("[%s] %s, replacing route <%s> of %s", tag.c_str(), "processRouteUriToDeviceTree",
               name.c_str(), address->c_str());
    names.insert(name);
    // erase returns the next element, so the iterator is advanced either here or by the increment
    // above, not by both.
    it = list->erase(it);
  }
  const auto waypoints = tree.get_child_optional("waypoints");
  if (!waypoints || names.empty()) return;
  for (auto it = waypoints->begin(); it != waypoints->end();) {
    const auto route = it->second.get_optional<std::string>("routename");
    if (route && names.count(*route))
      it = waypoints->erase(it);
    else
      ++it;
  }
}

bool isUsed(const UsedNames& used, const std::string& name, const std::string& tag) {
  const bool taken = used.count(name.substr(0, kRouteNameBytes)) != 0;
  if (taken)
    HLOG_DEBUG("[%s] %s, route name <%s> was already being used", tag.c_str(),
               "isRouteNameAlreadyUsed", name.c_str());
  else
    HLOG_DEBUG("[%s] %s,route name <%s> was free", tag.c_str(), "isRouteNameAlreadyUsed",
               name.c_str());
  return taken;
}

// makeRouteNameUnique over the names in use, looked up rather than
// searched for each candidate.
void uniqueRouteName(const UsedNames& used, std::string& name, const std::string& tag) {
  const char* id = "makeRouteNameUnique";
  try {
    // A first byte of 0xE0 or more starts a UTF-8 sequence of three or four bytes; such a name is
    // replaced as a whole, like an empty one. A name that begins with "É" (C3 89) stays.
    if (name.empty() || static_cast<unsigned char>(name[0]) >= 0xE0) {
      HLOG_TRACE("KestrovaService: changing route name from <%s> to <Route 0>", name.c_str());
      name = "Route 0";
    }
    // Each turn derives the next candidate from the current one. If "Route 0" and "Route 1" are
    // taken, the name becomes "Route 1" and then "Route 2". A taken "Tour" becomes "Tour 1".
    while (isUsed(used, name, tag)) {
      std::size_t digits = name.size();
      while (digits > 0 && isDigit(name[digits - 1])) --digits;
      std::string base = name;
      std::int64_t number = 1;
      // Splits only a name that has both a front part and trailing digits. A taken "2024" is all
      // digits, so it stays whole as the base and becomes "2024 1".
      if (digits > 0 && digits < name.size()) {
        // Trimming removes the blank before the number; otherwise "Route 7" would come back with
        // two blanks as "Route  8".
        base = trimmed(name.substr(0, digits));
        // The upper limit is one below the 32-bit maximum, so that adding 1 still fits the int
        // used in the trace. When the digits give no usable value, the count starts again at 1.
        const auto value = readInteger(name.substr(digits), 0,
                                       std::numeric_limits<std::int32_t>::max() - 1);
        number = value ? *value + 1 : 1;
      }
      HLOG_TRACE("[%s] %s, changing route name from: base name <%s>, number %d", tag.c_str(), id,
                 base.c_str(), static_cast<int>(number));
      const std::string suffix = std::to_string(number);
      // Makes room for the blank and the suffix: a base of 10 bytes with "12" needs 13. Without
      // this the comparison, which sees only the first kRouteNameBytes bytes, would cut the number
      // off, each candidate would look alike and the loop would not end.
      while (!base.empty() && base.size() + 1 + suffix.size() > kRouteNameBytes)
        dropLastCharacter(base);
      name = base + " " + suffix;
      HLOG_TRACE("[%s] %s, changed route name to <%s>", tag.c_str(), id, name.c_str());
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("[%s] - %s Exception %s", tag.c_str(), id, e.what());
    name = "Unknown";
  }
}

// The counting of GetRoutes and GetRoutePoints after an answer: the stage's
// status once every answer is in, else 0.
ReturnCode countDown(const DataPtr& data) {
  // Zero means that answers are still outstanding. When the counter stands at 0 and is raised by
  // one right before the answer is handled, as both run methods do, this brings it back to 0 and
  // the stage's status is returned at once.
  if (data->routeCounterDown() == 0) return data->getProcessedRoutesStatus();
  if (data->getProcessedRoutesStatus() == 200) data->mStatus = 0;
  return 0;
}

// The common answer handling of the two fetching steps: code 0 waits;
// a failed request records 417 and the request's code as the stage's;
// a good one is handed to keep (under the stage's good status only).
template <class Keep>
ReturnCode fetchAnswer(StateMachine::Operation& step, const DataPtr& data, ReturnCode code,
                       Keep keep) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), step.getID().c_str(), "response");
  // Returns without counting down, because a code of 0 is no answer yet and its request is still
  // open.
  if (code == 0) {
    data->mStatus = 0;
    return 0;
  }
  // After the first failure later answers are only counted, so the first failing code remains the
  // stage's status and nothing more is stored.
  if (data->getProcessedRoutesStatus() == 200) {
    if (code == 200) {
      // An answer that arrived with 200 but could not be kept, for instance because it does not
      // parse, fails the stage with 500 instead of the request's code.
      if (guardedStep(step, data, "response", [&]() -> ReturnCode {
            keep();
            return 200;
          }) != 200)
        data->setProcessedRoutesStatus(500);
    } else {
      data->mStatus = 417;
      data->setProcessedRoutesStatus(code);
    }
  }
  return countDown(data);
}

}  // namespace

// Turns a service text into whole units, with kNoAltitude for a text that is missing, malformed,
// negative or too large. "120.5" gives 121 and "120.4" gives 120.
std::uint16_t routeAltitude(const boost::optional<std::string>& text) {
  if (!text) return kNoAltitude;
  float value = 0;
  try {
    std::size_t used = 0;
    value = std::stof(*text, &used);
    // stof stops at the first character it cannot use, so "120m" would pass as 120; comparing the
    // used length rejects it.
    if (used != text->size()) return kNoAltitude;
  } catch (const std::exception&) {
    return kNoAltitude;
  }
  // stof also accepts "nan" and "inf", which must not reach the integer cast below.
  if (!std::isfinite(value) || value < 0) return kNoAltitude;
  const float rounded = std::floor(value + 0.5f);
  // Checked after rounding: 65534.5 rounds to 65535 and so counts as no altitude. The check also
  // keeps the cast within 16 bits, since converting a larger float would be undefined.
  if (rounded >= kNoAltitude) return kNoAltitude;
  return static_cast<std::uint16_t>(rounded);
}

bool isRouteNameAlreadyUsed(const pt::ptree& tree, const std::string& name,
                            const std::string& tag) {
  return isUsed(usedRouteNames(tree), name, tag);
}

void makeRouteNameUnique(const pt::ptree& tree, std::string& name, const std::string& tag) {
  // Collects the names afresh on each call, whereas processRouteUriToDeviceTree keeps one set for
  // its whole run and adds to it.
  uniqueRouteName(usedRouteNames(tree), name, tag);
}

// Replaces the compressed member by a plain "RoutePoints", the form convertRoutePointsToWaypoints
// reads. Points that came uncompressed are left as they are.
void uncompressRoutePoints(pt::ptree& points, const std::string& tag) {
  const auto compressed = points.get_child_optional("CompressedRoutePoints");
  if (!compressed) return;
  HLOG_TRACE("[%s] %s, found compressed route points, uncompressing", tag.c_str(),
             "uncompressRoutePoints");
  const auto bytes = Util::Base64::decodeLines(compressed->data());
  if (!bytes) throw std::runtime_error("the compressed route points are no Base64 text");
  // The limit bounds the unpacked size, as a small gzip stream can expand to a very large text.
  const auto text = Util::Gzip::decompress(*bytes, kMaxRoutePointsText);
  if (!text)
    throw std::runtime_error("the compressed route points are no gzip stream within the limit");
  // The unpacked text is the bare value, so it is wrapped to form an object: [{...}] becomes
  // {"RoutePoints":[{...}]}.
  const pt::ptree parsed = JSONAdapter::deserializeToPtree("{\"RoutePoints\":" + *text + "}", true);
  // The erase waits until the parsing has succeeded: compressed refers into points and would
  // dangle after it, and an exception before this line leaves points unchanged.
  points.erase("CompressedRoutePoints");
  points.put_child("RoutePoints", parsed.get_child("RoutePoints", pt::ptree()));
}

// Walks the points once. Each becomes a route point, and those with a name and a usable type
// become waypoints as well. The route's totals are written after the walk, when the count is
// known.
void convertRoutePointsToWaypoints(const ServiceAdapterFactory* adapters, const pt::ptree& points,
                                   const std::string& routeName, const std::string& timestamp,
                                   std::uint32_t distance, std::uint16_t ascent,
                                   std::uint16_t descent, pt::ptree& tree, const std::string& tag) {
  const char* id = "convertRoutePointsToWaypoints";
  const KestrovaRules waypointSet(adapters, "waypoints");
  const KestrovaRules routeSet(adapters, "routepoints");
  // Both rule sets are demanded before the points are looked at, so a missing one throws even for
  // a route without points.
  const TreeAdapter& waypointRules = requiredRules(waypointSet, "waypoints");
  const TreeAdapter& routeRules = requiredRules(routeSet, "routepoints");
  const auto list = points.get_child_optional("RoutePoints");
  if (!list) return;
  HLOG_TRACE("[%s] %s, found uncompressed route points", tag.c_str(), id);
  pt::ptree route;
  // Plain pointers are enough here: they refer into points, which this function does not change.
  const pt::ptree* first = nullptr;
  const pt::ptree* last = nullptr;
  std::uint16_t count = 0;
  unsigned index = 0;
  bool named = false;
  for (const auto& [key, point] : *list) {
    if (!first && !point.empty()) first = &point;
    last = &point;
    const auto type = readInteger(point.get<std::string>("Type", ""), 0, 255);
    if (type && point.get_child_optional("Name")) {
      HLOG_TRACE("[%s] %s, found route waypoint <%s>", tag.c_str(), id,
                 point.get<std::string>("Name").c_str());
      tree.add_child("waypoints.waypoint",
                     routeWaypoint(waypointRules, point, routeName, index, timestamp, tag));
      // The index numbers the waypoints and not the route points: with points named, unnamed,
      // named, the waypoints get 0 and 1.
      ++index;
      named = true;
    }
    pt::ptree converted;
    routeRules.convert(converted, point, true, tag);
    HLOG_TRACE("[%s] %s, added routepoint with type %d", tag.c_str(), id,
               converted.get<int>("Type", kRoutePointType));
    route.add_child("routepoints.routepoint", converted);
    ++count;
  }
  // An empty list ends here, so it adds neither a route nor the forced start and end.
  if (!route.get_child_optional("routepoints")) return;
  HLOG_TRACE("[%s] %s,routepoints exist for route <%s>, add to device tree", tag.c_str(), id,
             routeName.c_str());
  route.put("name", routeName);
  route.put("pointcount", count);
  route.put("distance", distance);
  route.put("ascent", ascent);
  route.put("descent", descent);
  tree.add_child("routes.route", route);
  if (named) return;
  HLOG_INFO("[%s] %s,no waypoints for route <%s>, force adding start point and end point",
            tag.c_str(), id, routeName.c_str());
  const pt::ptree empty;
  // A route of a single non-empty point yields both "A" and "B" at that same point, told apart by
  // index 0 and 1 and by their types.
  pt::ptree start = routeWaypoint(waypointRules, first ? *first : empty, routeName, 0, timestamp, tag);
  // Name and type are set after the conversion so that they replace whatever the point itself
  // brought.
  start.put("name", "A");
  start.put("type", kStartType);
  pt::ptree end = routeWaypoint(waypointRules, last ? *last : empty, routeName, 1, timestamp, tag);
  end.put("name", "B");
  end.put("type", kEndType);
  tree.add_child("waypoints.waypoint", start);
  tree.add_child("waypoints.waypoint", end);
}

ReturnCode processRouteUriToDeviceTree(const ServiceAdapterFactory* adapters,
                                       const RouteMap& routes, pt::ptree& tree,
                                       const std::string& tag) {
  const char* id = "processRouteUriToDeviceTree";
  HLOG_TRACE("[%s] %s", tag.c_str(), id);
  try {
    // The routes go to a copy first: a route that fails writes none.
    pt::ptree work = tree;
    // A route the tree holds from an earlier synchronisation of the same
    // address is brought in anew, not added a second time.
    std::unordered_set<std::string> addresses;
    for (const auto& [key, saved] : routes) addresses.insert(saved.mUri);
    dropRoutesFrom(work, addresses, tag);
    // The names are gathered after the drop, so a route that is brought in again does not collide
    // with its own earlier copy and can keep its name instead of gaining a number.
    UsedNames used = usedRouteNames(work);
    for (const auto& [key, saved] : routes) {
      // A copy, because the name may change and the points are unpacked in place while the saved
      // answers are const.
      StateMachine::ActivityContextData::RouteInfo info = saved;
      uniqueRouteName(used, info.mName, tag);
      const std::size_t before = childCount(work, "waypoints");
      // The counts before the conversion show whether it added anything. add_child appends, so a
      // grown "routes" has the new route as its last child, and that one receives the address.
      const std::size_t routesBefore = childCount(work, "routes");
      uncompressRoutePoints(info.mPoints, tag);
      convertRoutePointsToWaypoints(adapters, info.mPoints, info.mName, info.mLastModified,
                                    static_cast<std::uint32_t>(info.mDistance), info.mAscent,
                                    info.mDescent, work, tag);
      // Its waypoints, when it got any, carry its name from now on.
      if (childCount(work, "waypoints") != before)
        used.insert(info.mName.substr(0, kRouteNameBytes));
      // The route remembers its address for the next synchronisation.
      if (childCount(work, "routes") != routesBefore)
        (--work.get_child("routes").end())->second.put(kRouteAddressKey, info.mUri);
    }
    // Both lists exist in the result even when no route was brought in, so later readers find an
    // empty list instead of a missing one.
    if (!work.get_child_optional("waypoints")) work.add_child("waypoints", pt::ptree());
    if (!work.get_child_optional("routes")) work.add_child("routes", pt::ptree());
    // The one point at which the caller's tree changes; an exception earlier discards the work
    // copy.
    tree.swap(work);
    return 200;
  } catch (const std::exception& e) {
    HLOG_DEBUG("[%s] %s, Execption: %s", tag.c_str(), id, e.what());
    throw;
  }
}

ReturnCode GetRoutes::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    const auto tokens = splitAddresses(context->mResponseTree.get<std::string>("RouteURIs", ""));
    // The number of addresses is checked before the first request, so a list that is refused costs
    // none.
    if (!withinServiceDataRequests(data, *context, tokens.size(), ID)) return 417;
    // Without addresses the loop does not run and 200 lets the stage move on to the points step.
    ReturnCode result = 200;
    for (const std::string& token : tokens) {
      std::string answer;
      const ReturnCode code = context->getKVConnection()->getRoute(token, answer);
      // Counted up before response is called, because response counts down again through
      // countDown.
      data->routeCounterUp(1);
      result = response(data, code, token, answer);
      // A failed request ends the loop and the remaining addresses are not asked for. A result of
      // 0 means the stage is still waiting and does not end it.
      if (code != 200 && result != 0) {
        HLOG_ERROR("[%s] %s %s FETCH_ROUTE %s %d", data->logTag().c_str(), ID, "run",
                   token.c_str(), code);
        return 500;
      }
    }
    return result;
  } catch (const std::exception& e) {
    HLOG_ERROR("[%s] %s %s Exception %s", data->logTag().c_str(), ID, "run", e.what());
    data->mStatus = 417;
    return 500;
  }
}

ReturnCode GetRoutes::response(DataPtr data, ReturnCode code, const std::string& address,
                               const std::string& answer) {
  return fetchAnswer(*this, data, code, [&] {
    const pt::ptree route = JSONAdapter::deserializeToPtree(answer, false);
    StateMachine::ActivityContextData::RouteInfo info;
    info.mUri = address;
    info.mName = route.get<std::string>("Name", "");
    info.mLastModified = route.get<std::string>("LastModificationDate", "none");
    // A distance that is missing, not a whole number or outside 32 bits becomes 0 and does not
    // fail the route.
    const auto distance = readInteger(route.get<std::string>("Distance", ""),
                                      std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max());
    info.mDistance = distance ? static_cast<std::int32_t>(*distance) : 0;
    info.mAscent = routeAltitude(route.get_optional<std::string>("AscentAltitude"));
    info.mDescent = routeAltitude(route.get_optional<std::string>("DescentAltitude"));
    const std::string points = route.get<std::string>("RoutePointsURI", "");
    if (points.empty()) {
      // Its points have no address to be asked at; the other routes go on.
      HLOG_INFO("[%s] %s %s route <%s> names no points, skipped", data->logTag().c_str(), ID,
                "response", info.mName.c_str());
    } else {
      // The entry is stored under the address of its points, which GetRoutePoints then asks for.
      // The route's own address travels in mUri and ends up in the device tree.
      data->saveRouteResponse(points, info);
    }
    data->mStatus = 200;
  });
}

bool GetRoutePoints::hasRoutes(DataPtr data) { return !data->getSavedRouteResponses().empty(); }

ReturnCode GetRoutePoints::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  return guardedStep(*this, data, "run", [&]() -> ReturnCode {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    if (!hasRoutes(data)) return 200;
    // The map is copied under the lock and walked without it, so the mutex is not held during the
    // requests and storing the points does not disturb the iteration.
    const RouteMap saved = [&] {
      std::lock_guard<std::mutex> lock(context->mMutex);
      return context->mRouteResponses;
    }();
    ReturnCode result = 200;
    for (const auto& [address, info] : saved) {
      std::string answer;
      const ReturnCode code = context->getKVConnection()->getRoutePoints(address, answer);
      data->routeCounterUp(1);
      result = response(data, code, address, answer);
      // Stricter than GetRoutes: any result other than 0 or 200 stops here, including an answer
      // that arrived with 200 but could not be kept.
      if (result != 0 && result != 200) {
        data->mStatus = 417;
        return 500;
      }
    }
    return result;
  });
}

ReturnCode GetRoutePoints::response(DataPtr data, ReturnCode code, const std::string& address,
                                    const std::string& answer) {
  return fetchAnswer(*this, data, code, [&] {
    data->mStatus = 200;
    data->saveRoutePointsResponse(address, JSONAdapter::deserializeToPtree(answer, false));
  });
}

ReturnCode ProcessRouteUriToDeviceTree::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  return guardedStep(*this, data, "run", [&]() -> ReturnCode {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    if (!data->mTree) throw std::runtime_error("no device tree");
    // Taken anew instead of handed over from the points step, because the points were saved to the
    // context after that step had made its own copy.
    const RouteMap saved = [&] {
      std::lock_guard<std::mutex> lock(context->mMutex);
      return context->mRouteResponses;
    }();
    // A failure in any route throws out of this call with the device tree unchanged, and
    // guardedStep receives the exception.
    return processRouteUriToDeviceTree(adaptersOf(data), saved, *data->mTree, data->logTag());
  });
}

ReturnCode ProcessRouteUriToDeviceTree::response(DataPtr data, ReturnCode code, const std::string&,
                                                 const std::string&) {
  return passCode(data, ID, code);
}

SyncRoutesContext::~SyncRoutesContext() { HLOG_TRACE("%s", "~SyncRoutesContext"); }

// Builds a straight chain in which each step hands over on 200 alone; no transition is registered
// for another code. The order matters: the device record supplies the route addresses, the routes
// supply the points addresses, and the last step needs both.
void SyncRoutesContext::init() {
  auto get = std::make_shared<GetUserDevice>(false);
  auto routes = std::make_shared<GetRoutes>();
  auto points = std::make_shared<GetRoutePoints>();
  auto process = std::make_shared<ProcessRouteUriToDeviceTree>();
  for (const StateMachine::OperationPtr& step :
       std::initializer_list<StateMachine::OperationPtr>{get, routes, points, process})
    registerOperation(step);
  registerTransition(get, 200, routes);
  registerTransition(routes, 200, points);
  registerTransition(points, 200, process);
  // Names the entry point of the chain; the other steps are reached through the transitions.
  mCurrentOperation = get;
}

}  // namespace Ombrel
