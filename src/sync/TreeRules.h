// The plain value step of the tree adapter's full rules, shared with the
// list-of-lists converter. Internal to the adapters.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace TreeRules {

// Writes the value at sourcePath in source to targetPath in target by the
// rule attributes (type, default, converter, unit, min, max, decimals);
// node is the rule element that holds a "listItem" for type "array".
// listMode appends a new child instead of replacing the value. A missing
// value throws NotFoundException.
void setValue(boost::property_tree::ptree& target, const boost::property_tree::ptree& source,
              const boost::property_tree::ptree& node,
              const boost::property_tree::ptree& attributes, const std::string& sourcePath,
              const std::string& targetPath, bool reverse, bool listMode, const std::string& tag);

}  // namespace TreeRules
