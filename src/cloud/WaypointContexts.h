// The waypoint synchronisation of the direct client: the point-of-interest
// stage (read the device record, merge the device's points into the
// service's list, upload the points the device generated, put the record
// back) followed by the route stage (RouteContexts.h). The merge and the
// record bodies are also offered as functions on trees.
//
// Everything runs on the thread of the service call, on the caller's
// device tree (the data's mTree). The merge builds its lists before it
// touches the tree, so a failed merge leaves the tree as it was; the
// generated points leave the tree only once their upload was answered 200.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "web/StateMachine.h"

class TreeAdapter;

namespace Ombrel {

// The rules of the merge: "waypoints" (service form <-> working form),
// "waypoint_zml2rest" (one markup point -> service form) and
// "waypoints_zml2rest" (service form -> a tree holding
// "zml.WayPoints.WayPoint").
struct PoiRules {
  const TreeAdapter& waypoints;
  const TreeAdapter& markupToService;
  const TreeAdapter& serviceToMarkup;
};

// The device keys of a point's name, time stamp and position.
struct PoiKeys {
  const char* name;
  const char* timestamp;
  const char* latitude;
  const char* longitude;
};
inline constexpr PoiKeys kWorkingPoiKeys{"name", "timestamp", "latitude", "longitude"};
inline constexpr PoiKeys kMarkupPoiKeys{"Name", "Timestamp", "Location.Latitude",
                                        "Location.Longitude"};

// Whether a working point (working keys) is the device point (keys):
// time stamps of one date less than a minute apart, names equal in their
// first 15 bytes, latitudes and longitudes each closer than 4.72e-6. Both
// time stamps are read first: a missing or unreadable one throws.
bool poiMatches(const boost::property_tree::ptree& working,
                const boost::property_tree::ptree& device, const PoiKeys& keys);

// Merges the device tree's points into the service's "Waypoints" of the
// record: the working list starts from the service's points; the device's
// "waypoints" (or, without it, its "zml.WayPoints") adds its new points,
// removes the matches of its deleted ones and, in the markup form, collects
// its "autogen" points together with those a failed upload left in
// "zml.AutogenPOIs". Route waypoints (those with a "routename", made by
// the route stage) are never points of the device's: a "waypoints" list
// of nothing else leaves the markup list to count. The result replaces
// "zml.WayPoints" (and the generated points "zml.AutogenPOIs") when the
// tree has markup points, else the points of "waypoints", its route
// waypoints kept after them. 202 when points were generated, else 200.
// Throws on any failure, with the tree untouched.
StateMachine::ReturnCode mergeDevicePOIs(const PoiRules& rules,
                                         const boost::property_tree::ptree& record,
                                         boost::property_tree::ptree& device,
                                         const std::string& tag);

// The record body of the merged points: the "device" fields of the tree
// and a "Waypoints" array, from the points of interest of "waypoints"
// (by waypoints; route waypoints are left out) when it has any, else a
// non-empty "zml.WayPoints" (by markupToService), else empty.
std::string poiRecordBody(const TreeAdapter& deviceRules, const PoiRules& rules,
                          const boost::property_tree::ptree& device, const std::string& tag);

// The record body of the generated points' upload: the "device" fields and
// the "zml.WayPoints" points followed by the "zml.AutogenPOIs" ones.
std::string autogenRecordBody(const TreeAdapter& deviceRules, const TreeAdapter& markupToService,
                              const boost::property_tree::ptree& device, const std::string& tag);

// Merges the points of the record GetUserDevice read into the device tree
// (mergeDevicePOIs): 200, 202 with generated points, 500 after a failure
// (HTTP 500, status 417), also for missing rules.
class ConvertAndMergeDevicePOIs : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "ConvertAndMergeDevicePOIs";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& a, const std::string& b) override;
};

// Puts the record with the merged and the generated points at once; on
// 200 "zml.AutogenPOIs" leaves the device tree. Without generated points
// 200, nothing sent. Status: 200, 0 and 503 as they are, else 417; the
// code is the service's.
class AutogenPOIsUpdate : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "AutogenPOIsUpdate";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& a, const std::string& b) override;
};

// Builds the record body of the merged points (poiRecordBody) into the
// data's request body for UpdateUserDevice; 200, or 500 after a failure.
class UpdatePOIs : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "UpdatePOIs";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& a, const std::string& b) override;
};

// GetUserDevice (changed settings only), ConvertAndMergeDevicePOIs, on
// 202 AutogenPOIsUpdate, UpdatePOIs, UpdateUserDevice.
class SyncPOIsContext : public StateMachine::Activity<SyncPOIsContext> {
 public:
  static constexpr const char* ID = "SyncPOIsContext";
  ~SyncPOIsContext() override;
  std::string getID() const override { return ID; }
  void init() override;
};

// SyncPOIsContext, then on its 200 SyncRoutesContext.
class SyncDeviceWaypointsContext : public StateMachine::Activity<SyncDeviceWaypointsContext> {
 public:
  static constexpr const char* ID = "SyncDeviceWaypointsContext";
  ~SyncDeviceWaypointsContext() override;
  std::string getID() const override { return ID; }
  void init() override;
  // The exit of a stage that waited: its code resumes this activity.
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& a, const std::string& b) override;
  // The stages take their answers themselves: a TRACE line only.
  void async_response(StateMachine::ReturnCode code, const std::string& a, const std::string& b,
                      const std::error_code& error) override;
};

}  // namespace Ombrel
