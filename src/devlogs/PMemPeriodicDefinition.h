// A periodic sample definition of the log options, read once per sample id
// by the exercise log parser (private to the device logs).
#pragma once

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "common/Unit.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

enum class ValueType { Unknown, U8, U16, U32, I8, I16, I32, Float, Double };

struct TypeInfo {
  const char* name;
  ValueType type;
  unsigned width;
};

inline constexpr TypeInfo kTypes[] = {
    {"uint8", ValueType::U8, 1},    {"uint16", ValueType::U16, 2},    {"uint32", ValueType::U32, 4},
    {"int8", ValueType::I8, 1},     {"int16", ValueType::I16, 2},     {"int32", ValueType::I32, 4},
    {"float", ValueType::Float, 4}, {"double", ValueType::Double, 8},
};

// A number child: none when missing; a child whose text is not a number
// is kept as its node, so reading it raises the tree's bad-data error at
// the step that uses it.
struct NumberChild {
  boost::optional<double> value;
  const boost::property_tree::ptree* bad = nullptr;
  bool present() const { return value || bad; }
  double get() const { return value ? *value : bad->get_value<double>(); }
};

struct PMemExerciseParser::PeriodicDefinition {
  std::string name;
  std::string typeName;
  ValueType type = ValueType::Unknown;
  unsigned width = 0;
  bool hasValue = false;
  Unit::UnitType unit = Unit::None;
  Unit::UnitType internal = Unit::None;
  int precision = -1;
  double offset = 0.0;
  double scale = 1.0;
  NumberChild ignoreIf, limitMin, limitMax;
  boost::optional<std::string> saveMax;
  bool isTime = false;
  bool isRuleOutput = false;
  // An empty child named name, copied into tree samples.
  std::unique_ptr<const boost::property_tree::ptree::value_type> treeChild;
};

}  // namespace Logging
