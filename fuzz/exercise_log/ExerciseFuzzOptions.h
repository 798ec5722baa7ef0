// Log options for the exercise log fuzz target: the built-in periodic
// definitions and a few rule outputs, by log option version.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace ExerciseFuzz {

// Options with "<xmlattr>.version" (none when version is empty), made once.
const boost::property_tree::ptree& logOptions(const std::string& version);

}  // namespace ExerciseFuzz
