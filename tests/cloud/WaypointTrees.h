// Device tree pieces of the waypoint tests: a point of interest in the
// markup form, and the values of one key over the children of a node.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <vector>

namespace CloudTest {

inline boost::property_tree::ptree markupPoint(const std::string& name, const std::string& time,
                                               const std::string& action = "", double lat = 61.5,
                                               double lon = 24.25) {
  boost::property_tree::ptree point;
  point.put("Name", name);
  point.put("Timestamp", time);
  point.put("Location.Latitude", lat);
  point.put("Location.Longitude", lon);
  if (!action.empty()) point.put("action", action);
  return point;
}

// The key's value of every child of the node at path ("?" where a child
// has none); empty without the node.
inline std::vector<std::string> childValues(const boost::property_tree::ptree& tree,
                                            const std::string& path, const char* key) {
  std::vector<std::string> out;
  if (const auto node = tree.get_child_optional(path))
    for (const auto& [name, child] : *node) out.push_back(child.get<std::string>(key, "?"));
  return out;
}

}  // namespace CloudTest
