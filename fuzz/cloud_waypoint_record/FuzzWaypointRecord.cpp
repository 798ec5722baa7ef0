// Feeds a device record answer through GetUserDevice into the
// point-of-interest merge of three device trees (working points, markup
// points with generated ones, none) and the record bodies built after it.
// Standard exceptions must never leave a step, and a failed merge leaves
// its tree as it was.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cloud/DeviceRecordContexts.h"
#include "cloud/WaypointContexts.h"
#include "../CloudFuzzSupport.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

namespace pt = boost::property_tree;

const ServiceAdapterFactory* rules() { return CloudFuzz::rules(); }

pt::ptree point(const char* name, const char* time, const char* action, bool markup) {
  pt::ptree p;
  p.put(markup ? "Name" : "name", name);
  p.put(markup ? "Timestamp" : "timestamp", time);
  p.put(markup ? "Location.Latitude" : "latitude", "61.5");
  p.put(markup ? "Location.Longitude" : "longitude", "24.25");
  if (*action) p.put("action", action);
  return p;
}

pt::ptree deviceTree(int kind) {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("device.model", "M");
  if (kind == 0) {
    tree.add_child("waypoints.waypoint", point("Hut", "2026-03-01T10:00:00", "delete", false));
    tree.add_child("waypoints.waypoint", point("Cave", "2026-03-01T11:00:00", "new", false));
  } else if (kind == 1) {
    tree.add_child("zml.WayPoints.WayPoint", point("Hut", "2026-03-01T10:00:00", "delete", true));
    tree.add_child("zml.WayPoints.WayPoint", point("Cave", "2026-03-01T11:00:00", "new", true));
    tree.add_child("zml.WayPoints.WayPoint", point("Auto", "2026-03-01T12:00:00", "autogen", true));
  }
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string record(reinterpret_cast<const char*>(data), size);
  for (int kind = 0; kind < 3; ++kind) {
    auto context = std::make_shared<Ombrel::KSContextData>();
    context->mAdapters = rules();
    context->mUser = "fuzz";
    context->mSerial = "S1";
    pt::ptree tree = deviceTree(kind);
    context->mTree = &tree;
    StateMachine::DataPtr shared = context;
    Ombrel::GetUserDevice get(false);
    if (get.response(shared, 200, std::string(), record) != 200) continue;
    const pt::ptree before = tree;
    Ombrel::ConvertAndMergeDevicePOIs merge;
    const int code = merge.run(shared);
    if (code != 200 && code != 202) {
      if (tree != before) std::abort();
      continue;
    }
    Ombrel::UpdatePOIs update;
    update.run(shared);
  }
  return 0;
}
