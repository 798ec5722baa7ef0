// The route stage of the waypoint synchronisation: the routes the user's
// device record names ("RouteURIs"), each route's points (plain or as
// Base64 of gzip of their JSON array), and their conversion into the
// device tree's "routes" and route "waypoints", with route names that no
// route on the device uses yet. Nothing is sent back.
//
// Everything runs on the thread of the service call. The routes reach the
// caller's tree only when every route converted: a failed stage writes
// none.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "web/StateMachine.h"

class ServiceAdapterFactory;

namespace Ombrel {

using RouteMap = std::map<std::string, StateMachine::ActivityContextData::RouteInfo>;

// The most text a compressed point list may inflate to (far above the
// thousand points the service sends at most).
inline constexpr std::size_t kMaxRoutePointsText = 16u << 20;
// Route names on the device are compared and built with this many bytes.
inline constexpr std::size_t kRouteNameBytes = 15;

// A route's own address ("RouteURIs" token), kept in its "routes" entry.
inline constexpr const char* kRouteAddressKey = "uri";

// Adds the routes, in key order, to the device tree: each gets a name no
// route waypoint of the tree uses (the routes added before included), its
// points uncompressed and converted by the "waypoints" and "routepoints"
// rules of adapters, and its address as "uri". A route the tree already
// holds from one of these addresses (an earlier synchronisation) is
// removed first with the waypoints of its name, so a repeated
// synchronisation gives the tree a fresh one gives. Makes sure "waypoints"
// and "routes" exist. 200; a failure throws and leaves the tree as it was.
StateMachine::ReturnCode processRouteUriToDeviceTree(const ServiceAdapterFactory* adapters,
                                                     const RouteMap& routes,
                                                     boost::property_tree::ptree& tree,
                                                     const std::string& tag);

// Makes name one that no child of "waypoints" carries as "routename":
// "Route 0" for an empty name or one that opens with a lead byte of three
// or four bytes; then a trailing number is counted up (or " 1" added),
// whole characters dropped from the base so the name keeps within 15
// bytes. "Unknown" after a failure.
void makeRouteNameUnique(const boost::property_tree::ptree& tree, std::string& name,
                         const std::string& tag);

// Whether a child of the tree's "waypoints" has a "routename" equal to
// name in their first 15 bytes.
bool isRouteNameAlreadyUsed(const boost::property_tree::ptree& tree, const std::string& name,
                            const std::string& tag);

// Replaces a "CompressedRoutePoints" text of the route points by the
// "RoutePoints" it holds. Throws for a text that is no Base64, no gzip
// stream, inflates beyond kMaxRoutePointsText, or holds no JSON.
void uncompressRoutePoints(boost::property_tree::ptree& points, const std::string& tag);

// Adds the route of the "RoutePoints" (none: nothing) under "routes.route"
// of the tree, and its named, typed points as route waypoints under
// "waypoints.waypoint"; a route without such points gets a start "A" (23)
// and an end "B" (24). Throws when a rule set is missing.
void convertRoutePointsToWaypoints(const ServiceAdapterFactory* adapters,
                                   const boost::property_tree::ptree& points,
                                   const std::string& routeName, const std::string& timestamp,
                                   std::uint32_t distance, std::uint16_t ascent,
                                   std::uint16_t descent, boost::property_tree::ptree& tree,
                                   const std::string& tag);

// An "AscentAltitude" or "DescentAltitude" text: the value rounded to a
// whole unit when it is at least 0 and below 65535 after rounding, else
// 65535 (also when missing or no number).
std::uint16_t routeAltitude(const boost::optional<std::string>& text);

// Fetches every route "RouteURIs" of the record names, keeping each by its
// "RoutePointsURI" (a route without one is skipped); 200, or 500 after the
// first failed request (status 417).
class GetRoutes : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetRoutes";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& address, const std::string& answer) override;
};

// Fetches the points of every kept route; 200, or 500 after the first
// failed request (status 417).
class GetRoutePoints : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetRoutePoints";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& address, const std::string& answer) override;
  virtual bool hasRoutes(StateMachine::DataPtr data);
};

// Writes the kept routes into the device tree (processRouteUriToDeviceTree);
// 200, or 500 after a failure (HTTP 500, status 417).
class ProcessRouteUriToDeviceTree : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "ProcessRouteUriToDeviceTree";
  std::string getID() const override { return ID; }
  StateMachine::ReturnCode run(StateMachine::DataPtr data) override;
  StateMachine::ReturnCode response(StateMachine::DataPtr data, StateMachine::ReturnCode code,
                                    const std::string& a, const std::string& b) override;
};

// GetUserDevice (changed settings only), GetRoutes, GetRoutePoints,
// ProcessRouteUriToDeviceTree, each on the previous one's 200.
class SyncRoutesContext : public StateMachine::Activity<SyncRoutesContext> {
 public:
  static constexpr const char* ID = "SyncRoutesContext";
  ~SyncRoutesContext() override;
  std::string getID() const override { return ID; }
  void init() override;
};

}  // namespace Ombrel
