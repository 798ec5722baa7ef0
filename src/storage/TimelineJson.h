// The JSON text of a timeline event group, as the common JSON writer
// (Util::toJsonString) makes it, written straight into a string: saving a
// timeline part writes one per sample, and the writer's streams cost more
// than the database does.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace TimelineSQLService {

// Compact JSON: the root always an object, a node without children its
// value as a string, a node whose children all have empty keys an array;
// every byte below 0x20 and '"', '/', '\' escaped, all others as they are.
// A root with a value, or a node with both a value and children, throws
// std::runtime_error, as Util::toJsonString does.
std::string writeEventGroupJson(const boost::property_tree::ptree& group);

}  // namespace TimelineSQLService
