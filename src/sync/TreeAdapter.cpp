// The tree adapter and its two rule interpreters: the plain-value rules
// (format "") and the full rules (format "2") with mapped value tables,
// dates, activity names, arrays, list items and lists of lists.
//
// Sections: reading and writing values; the value pipeline; the
// plain-value rules; mapped values; plain values; list items; dates and
// the full rules; convert.
#include "sync/TreeAdapter.h"

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/SportType.h"
#include "common/Unit.h"
#include "core/Log.h"
#include "sync/Converters.h"
#include "sync/JSONAdapter.h"
#include "sync/TreePath.h"
#include "sync/TreeRules.h"

namespace pt = boost::property_tree;
using Tree = pt::ptree;

namespace {

using Byte = unsigned char;

// The source path of a node without "key" that has a default: no source
// holds it, so the default applies.
const char* const kMissingValuePath = "___missing_value";
const std::string_view kListMarker = "[].";

bool isNumeralType(const std::string& type) {
  return type == "uint8" || type == "uint16" || type == "uint32" || type == "int8" ||
         type == "int16" || type == "int32" || type == "float" || type == "double";
}

// --- Reading and writing values ---------------------------------------------

std::string text(double value) { return TreePath::numberText(value); }

std::string text(Byte value) { return std::to_string(static_cast<unsigned>(value)); }

void write(Tree& target, const std::string& path, const std::string& value, bool listMode) {
  if (listMode)
    TreePath::add(target, path, value);
  else
    TreePath::put(target, path, value);
}

// The attribute's text, or fallback when it is absent.
std::string attribute(const Tree& attributes, const char* name, const char* fallback) {
  const Tree* found = TreePath::child(attributes, name);
  return found ? found->data() : std::string(fallback);
}

// The node's "key" for a log line that names it as required: a node
// without one ends the conversion with the tree's bad-path error.
const std::string& requiredKey(const Tree& attributes) { return attributes.get_child("key").data(); }

// --- The value pipeline ------------------------------------------------------

template <typename T>
T clamp(T value, const Tree& attributes) {
  if (const Tree* min = TreePath::child(attributes, "min")) {
    const T bound = TreePath::valueOf<T>(*min);
    if (value < bound) return bound;
  }
  if (const Tree* max = TreePath::child(attributes, "max")) {
    const T bound = TreePath::valueOf<T>(*max);
    if (value > bound) return bound;
  }
  return value;
}

// The service unit of a rule's unit text and the internal unit it pairs with.
struct UnitPair {
  Unit::UnitType service;
  Unit::UnitType internal;
};

UnitPair unitPair(const std::string& unit) {
  const Unit::UnitType service = Unit::TypeFromString(unit);
  return {service, Unit::InternalTypeForUnit(service)};
}

double convertUnit(double value, const UnitPair& units, bool reverse) {
  return reverse ? Unit::Convert(units.internal, units.service, value)
                 : Unit::Convert(units.service, units.internal, value);
}

double convertUnit(double value, const Tree& attributes, bool reverse) {
  const std::string unit = attribute(attributes, "unit", "none");
  if (unit == "none") return value;
  return convertUnit(value, unitPair(unit), reverse);
}

// The value converters of the value pipeline; any other converter text
// leaves the value as it is.
enum class ValueConverter : std::uint8_t { kNone, kInvert, kComplement };

ValueConverter valueConverter(const std::string& converter) {
  if (converter == "invert") return ValueConverter::kInvert;
  if (converter == "complement") return ValueConverter::kComplement;
  return ValueConverter::kNone;
}

double applyConverter(double value, ValueConverter converter) {
  if (converter == ValueConverter::kInvert) return value == 0 ? 1 : 0;
  if (converter == ValueConverter::kComplement) return value != 0 ? -value : value;
  return value;
}

Byte applyConverter(Byte value, ValueConverter converter) {
  if (converter == ValueConverter::kInvert) return value == 0 ? 1 : 0;
  if (converter == ValueConverter::kComplement)
    return value != 0 ? static_cast<Byte>(256 - value) : value;
  return value;
}

// A byte after a unit conversion gave converted: truncated to a whole
// number, its low eight bits kept. A result outside the signed 32-bit
// range (or not finite) counts as a missing value: a plain cast would be
// undefined.
Byte unitByte(double converted) {
  converted = std::trunc(converted);
  if (!(converted >= std::numeric_limits<std::int32_t>::min() &&
        converted <= std::numeric_limits<std::int32_t>::max()))
    throw NotFoundException();
  return static_cast<Byte>(static_cast<std::uint32_t>(static_cast<std::int32_t>(converted)));
}

Byte convertUnit(Byte value, const Tree& attributes, bool reverse) {
  return unitByte(convertUnit(static_cast<double>(value), attributes, reverse));
}

// Halves away from zero; decimals first, else whole numbers for integer
// types. A value that is not finite under an integer type raises the math
// library's rounding error.
double roundTo(double value, std::optional<signed char> decimals, bool integerType) {
  if (decimals && *decimals >= 0) {
    const double scale = std::pow(10.0, *decimals);
    const double scaled = value * scale;
    if (!std::isfinite(scaled)) return value;
    return boost::math::round(scaled) / scale;
  }
  if (integerType) return boost::math::round(value);
  return value;
}

std::optional<signed char> decimalsOf(const Tree& attributes) {
  const Tree* decimalsNode = TreePath::child(attributes, "decimals");
  return decimalsNode ? TreePath::parseSignedByte(decimalsNode->data()) : std::nullopt;
}

bool isIntegerType(const std::string& type) { return type.find("int") != std::string::npos; }

double roundValue(double value, const Tree& attributes) {
  const auto decimals = decimalsOf(attributes);
  if (decimals && *decimals >= 0) return roundTo(value, decimals, false);
  return roundTo(value, std::nullopt, isIntegerType(attributes.get_child("type").data()));
}

// Reverse: clamp, converter, unit. Forward: converter, unit, rounding
// (when asked for), clamp.
template <typename T>
T convertValue(T value, const Tree& attributes, bool reverse, bool round) {
  const ValueConverter converter = valueConverter(attribute(attributes, "converter", "none"));
  if (reverse) {
    value = clamp(value, attributes);
    value = applyConverter(value, converter);
    return convertUnit(value, attributes, true);
  }
  value = applyConverter(value, converter);
  value = convertUnit(value, attributes, false);
  if constexpr (std::is_same_v<T, double>)
    if (round) value = roundValue(value, attributes);
  return clamp(value, attributes);
}

// The source value at path as a byte or a double. Reverse, a default is
// the starting value; forward, a default stands in for a missing value
// after one pass through the pipeline (the caller's pass is the second).
template <typename T>
T get(const Tree& source, const std::string& path, const Tree& attributes, bool reverse) {
  const Tree* fallback = TreePath::child(attributes, "default");
  if (reverse && fallback) {
    T value = TreePath::valueOf<T>(*fallback);
    if (const auto read = TreePath::readAt<T>(source, path)) value = *read;
    return value;
  }
  if (const auto read = TreePath::readAt<T>(source, path)) return *read;
  if (!reverse && fallback)
    return convertValue(TreePath::valueOf<T>(*fallback), attributes, false, false);
  throw NotFoundException();
}

Byte getBool(const Tree& source, const std::string& path, const Tree& attributes, bool reverse) {
  return get<Byte>(source, path, attributes, reverse) != 0 ? 1 : 0;
}

// A mapped value entry's field as T; missing or unparsable is a missing
// value.
template <typename T>
T entryField(const Tree& entry, const char* field) {
  const Tree* found = TreePath::child(entry, field);
  if (!found) throw NotFoundException();
  if constexpr (std::is_same_v<T, std::string>) {
    return found->data();
  } else {
    const auto value = TreePath::parse<T>(found->data());
    if (!value) throw NotFoundException();
    return *value;
  }
}

// --- The plain-value rules ---------------------------------------------------

void convertNode(Tree& target, const Tree& source, const Tree& attributes,
                 const std::string& sourcePath, const std::string& targetPath, bool reverse,
                 const std::string& type, const std::string& tag) {
  try {
    if (type == "bool") {
      const Byte value = convertValue(getBool(source, sourcePath, attributes, reverse), attributes,
                                      reverse, false);
      TreePath::put(target, targetPath, text(value));
    } else if (isNumeralType(type)) {
      const double value =
          convertValue(get<double>(source, sourcePath, attributes, reverse), attributes, reverse,
                       false);
      TreePath::put(target, targetPath, text(value));
    } else if (type == "string") {
      if (const Tree* node = TreePath::find(source, sourcePath))
        TreePath::put(target, targetPath, node->data());
    } else {
      HLOG_ERROR("[%s] %s: Unknown type %s for node %s", tag.c_str(), "convertNode", type.c_str(),
                 requiredKey(attributes).c_str());
    }
  } catch (const NotFoundException&) {
    // The value is missing: the node writes nothing.
  }
}

// --- Mapped values -------------------------------------------------------------

// True when an entry of the node's "value" table matched and wrote.
bool convertMappedValue(Tree& target, const Tree& source, const Tree& node, const Tree& attributes,
                        const std::string& sourcePath, const std::string& targetPath,
                        bool reverse, const std::string& tag) {
  const std::string nodeType = attribute(attributes, "type", "none");
  const std::string key = attribute(attributes, "key", "");
  const char* matched = reverse ? "target" : "source";
  const char* written = reverse ? "source" : "target";
  for (const auto& [name, entry] : node) {
    if (name != "value") continue;
    try {
      const Tree& fields = entry.get_child("<xmlattr>");
      const std::string entryType = attribute(fields, "type", "string");
      const std::string& inType = reverse ? nodeType : entryType;
      const std::string& outType = reverse ? entryType : nodeType;
      bool match;
      if (isNumeralType(inType))
        match = get<double>(source, sourcePath, attributes, reverse) ==
                entryField<double>(fields, matched);
      else if (inType == "string")
        match = source.get<std::string>(sourcePath, "") == entryField<std::string>(fields, matched);
      else if (inType == "bool")
        match = get<Byte>(source, sourcePath, attributes, reverse) ==
                entryField<Byte>(fields, matched);
      else {
        HLOG_ERROR("[%s] %s: unknown (from) type %s for node %s", tag.c_str(),
                   "convertMappedValue", inType.c_str(), key.c_str());
        continue;
      }
      if (!match) continue;
      if (isNumeralType(outType)) {
        const double value =
            convertValue(entryField<double>(fields, written), attributes, reverse, true);
        TreePath::put(target, targetPath, text(value));
      } else if (outType == "string") {
        TreePath::put(target, targetPath, entryField<std::string>(fields, written));
      } else if (outType == "bool") {
        const Byte value = entryField<Byte>(fields, written) != 0 ? 1 : 0;
        TreePath::put(target, targetPath, text(convertValue(value, attributes, reverse, false)));
      } else {
        HLOG_ERROR("[%s] %s: unknown (to) type %s for node %s", tag.c_str(), "convertMappedValue",
                   outType.c_str(), key.c_str());
        return false;
      }
      return true;
    } catch (const std::exception&) {
      // This entry cannot be compared or written: no match.
    }
  }
  HLOG_INFO("[%s] %s: No matching map value in node %s", tag.c_str(), "convertMappedValue",
            key.c_str());
  return false;
}

}  // namespace

// --- Plain values ----------------------------------------------------------------

namespace TreeRules {

void setValue(Tree& target, const Tree& source, const Tree& node, const Tree& attributes,
              const std::string& sourcePath, const std::string& targetPath, bool reverse,
              bool listMode, const std::string& tag) {
  const std::string type = attribute(attributes, "type", "");
  if (type == "bool") {
    const Byte value =
        convertValue(getBool(source, sourcePath, attributes, reverse), attributes, reverse, false);
    write(target, targetPath, text(value), listMode);
  } else if (isNumeralType(type)) {
    const double value =
        convertValue(get<double>(source, sourcePath, attributes, reverse), attributes, reverse, true);
    write(target, targetPath, text(value), listMode);
  } else if (type == "string") {
    std::optional<std::string> value;
    try {
      if (const Tree* found = TreePath::find(source, sourcePath))
        value = found->data();
      else if (!reverse)
        if (const Tree* fallback = TreePath::child(attributes, "default")) value = fallback->data();
    } catch (const pt::ptree_error&) {
    }
    if (!value) throw NotFoundException();
    write(target, targetPath, *value, listMode);
  } else if (type == "array") {
    const Tree* list = TreePath::find(source, sourcePath);
    if (!list) return;
    const Tree& item = node.get_child("listItem");
    const Tree& itemAttributes = item.get_child("<xmlattr>");
    const std::string itemSource = attribute(itemAttributes, reverse ? "target" : "key", "");
    const std::string itemTarget = attribute(itemAttributes, reverse ? "key" : "target", "");
    Tree& elements = TreePath::putChild(target, targetPath, Tree());
    // One entry, refilled for each element.
    Tree one;
    Tree& entry = TreePath::force(one, itemSource);
    for (const auto& [name, element] : *list) {
      if (name != itemSource) continue;
      entry.data() = element.data();
      setValue(elements, one, item, itemAttributes, itemSource, itemTarget, reverse, true, tag);
    }
  } else {
    HLOG_ERROR("[%s] %s: unknown type %s for node %s", tag.c_str(), "setValue", type.c_str(),
               requiredKey(attributes).c_str());
  }
}

}  // namespace TreeRules

namespace {

void convertNode2(Tree& target, const Tree& source, const Tree& node, const Tree& attributes,
                  const std::string& sourcePath, const std::string& targetPath, bool reverse,
                  const std::string& tag, bool inListItem);

// --- List items ------------------------------------------------------------------

// The text of the item's field ("" when missing).
std::string fieldText(const Tree& item, const std::string& field) {
  return item.get<std::string>(field, "");
}

// A rule whose "key" holds the list marker: List.Path.Item[].Field names
// the field Field of the items of the list List.Path (the items are all
// children of the list, whatever their names; new ones are named Item).
// The conversions inside read the field as a plain path: a second marker
// in it does not start another list walk.
void convertListItem(Tree& target, const Tree& source, const Tree& node, const Tree& attributes,
                     const std::string& sourcePath, const std::string& targetPath, bool reverse,
                     const std::string& tag) {
  const std::string key = attribute(attributes, "key", "");
  const std::size_t marker = key.find(kListMarker);
  if (marker == std::string::npos) return;  // a marker only in "target": not supported
  const auto [listView, itemView] = TreePath::splitLast(std::string_view(key).substr(0, marker));
  const std::string listPath(listView);
  const std::string itemName(itemView);
  const std::string field = key.substr(marker + kListMarker.size());
  const int index = attributes.get_optional<signed char>("index").value_or(-1);
  std::string refField, refValue;
  if (const auto ref = node.get_child_optional("ref")) {
    refField = ref->get<std::string>("<xmlattr>.field", "");
    refValue = ref->get<std::string>("<xmlattr>.value", "");
  }
  const bool byRef = !refField.empty();

  if (!reverse) {
    const auto list = source.get_child_optional(listPath);
    if (!list) return;
    const Tree* item = nullptr;
    if (index >= 0) {
      if (static_cast<std::size_t>(index) >= list->size()) return;
      auto it = list->begin();
      std::advance(it, index);
      if (byRef && fieldText(it->second, refField) != refValue) return;
      item = &it->second;
    } else if (byRef) {
      for (const auto& entry : *list)
        if (fieldText(entry.second, refField) == refValue) {
          item = &entry.second;
          break;
        }
    }
    if (item) convertNode2(target, *item, node, attributes, field, targetPath, false, tag, true);
    return;
  }

  Tree itemTree;
  if (byRef) TreePath::put(itemTree, refField, refValue);
  const std::size_t before = itemTree.size();
  convertNode2(itemTree, source, node, attributes, sourcePath, field, true, tag, true);
  if (itemTree.size() != before + 1) return;
  const auto existing = target.get_child_optional(listPath);
  if (!existing) {
    Tree& list = TreePath::force(target, listPath);
    TreePath::append(list, itemName, itemTree);
    return;
  }
  Tree& list = *existing;
  Tree* chosen = nullptr;
  if (index >= 0) {
    if (static_cast<std::size_t>(index) < list.size()) {
      auto it = list.begin();
      std::advance(it, index);
      if (byRef && fieldText(it->second, refField) != refValue) return;
      chosen = &it->second;
    }
  } else if (byRef) {
    for (auto& entry : list)
      if (fieldText(entry.second, refField) == refValue) {
        chosen = &entry.second;
        break;
      }
  }
  if (!chosen) {
    TreePath::append(list, itemName, itemTree);
    return;
  }
  for (auto& [name, child] : itemTree) {
    const auto found = chosen->find(name);
    if (found != chosen->not_found())
      found->second = child;
    else
      chosen->push_back(Tree::value_type(name, child));
  }
}

// --- Dates and the full rules ----------------------------------------------------

void convertDateYear(Tree& target, const Tree& source, const Tree& attributes,
                     const std::string& sourcePath, const std::string& targetPath, bool reverse) {
  if (!reverse) {
    std::uint16_t year = Converters::dateToYear(source.get<std::string>(sourcePath, ""));
    if (attribute(attributes, "unit", "none") != "none") {
      const double converted = std::trunc(convertUnit(static_cast<double>(year), attributes, false));
      if (!(converted >= 0 && converted <= std::numeric_limits<std::uint16_t>::max()))
        throw std::range_error("year out of range");
      year = static_cast<std::uint16_t>(converted);
    }
    year = clamp<std::uint16_t>(year, attributes);
    TreePath::put(target, targetPath, std::to_string(year));
    return;
  }
  std::optional<short> year;
  if (const auto fallback = attributes.get_child_optional("default")) year = fallback->get_value<short>();
  if (const auto read = source.get_optional<short>(sourcePath)) year = *read;
  if (!year) return;
  TreePath::put(target, targetPath, Converters::yearToDate(static_cast<std::uint16_t>(*year)));
}

void convertNode2(Tree& target, const Tree& source, const Tree& node, const Tree& attributes,
                  const std::string& sourcePath, const std::string& targetPath, bool reverse,
                  const std::string& tag, bool inListItem) {
  if (!inListItem && (sourcePath.find(kListMarker) != std::string::npos ||
                      targetPath.find(kListMarker) != std::string::npos)) {
    try {
      convertListItem(target, source, node, attributes, sourcePath, targetPath, reverse, tag);
    } catch (const std::exception&) {
      // The list item ends here; what was merged stays.
    }
    return;
  }
  const std::string converter = attribute(attributes, "converter", "none");
  if (converter == "dateYear") {
    try {
      convertDateYear(target, source, attributes, sourcePath, targetPath, reverse);
    } catch (const std::exception&) {
      // Not a date, no year, or a bad bound: the node writes nothing.
    }
    return;
  }
  if (converter == "dateOnly") {
    TreePath::put(target, targetPath, Converters::dateOnly(source.get<std::string>(sourcePath)));
    return;
  }
  const Tree* found = TreePath::find(source, sourcePath);
  if (converter == "listOfLists") {
    if (found)
      Converters::listOfLists(target, source, node, reverse, sourcePath, targetPath, tag);
    return;
  }
  if (converter == "activityMap" && found) {
    const Sports::SportType sports;
    if (!reverse)
      TreePath::put(target, targetPath,
                    std::to_string(static_cast<std::uint16_t>(sports.getActivityIdByStr(found->data()))));
    else
      TreePath::put(target, targetPath,
                    sports.getActivityStrById(found->get_value<unsigned short>()));
    return;
  }
  if (found && node.find("value") != node.not_found() &&
      convertMappedValue(target, source, node, attributes, sourcePath, targetPath, reverse, tag))
    return;
  // A value that is missing, without a default, writes nothing for the
  // plain types: known here without raising the missing-value exception
  // (most samples of a log lack most of the rules' values).
  if (!found && !TreePath::child(attributes, "default")) {
    const std::string type = attribute(attributes, "type", "");
    if (type == "bool" || type == "string" || type == "array" || isNumeralType(type)) return;
  }
  try {
    TreeRules::setValue(target, source, node, attributes, sourcePath, targetPath, reverse, false,
                        tag);
  } catch (const NotFoundException&) {
    // The value is missing: the node writes nothing more.
  }
}

}  // namespace

// --- The prepared rules ------------------------------------------------------------

namespace {

enum class PlainKind : std::uint8_t { kBool, kNumeral, kString };

// The JSON adapter's readings of the numeral types: "double", "uint32",
// the other integer types, and "float" (read through its text).
enum class JsonNumber : std::uint8_t { kDouble, kUnsigned64, kInteger, kByText };

// A full-rules node that, forward, reads one plain value (bool, number or
// string) at its key and writes it at its target: no list marker, no
// converter beyond the value converters, no mapped values, and a
// default, min and max that read as its kind. Its attributes are read
// here once; every other node is interpreted from its element each time.
struct PlainRule {
  std::string key;
  std::string target;
  std::string type;
  PlainKind kind = PlainKind::kString;
  ValueConverter converter = ValueConverter::kNone;
  std::optional<UnitPair> units;
  std::optional<double> min, max, realDefault;
  std::optional<Byte> byteMin, byteMax, byteDefault;
  std::optional<std::string> textDefault;
  std::optional<signed char> decimals;
  bool integerType = false;
  // The target has more than one part.
  bool dotted = false;
  // How the JSON adapter reads a number of this type back, and for
  // integers the range it reads exactly.
  JsonNumber json = JsonNumber::kByText;
  std::int64_t jsonMin = 0, jsonMax = 0;
};

template <typename T>
T clampTo(T value, const std::optional<T>& min, const std::optional<T>& max) {
  if (min && value < *min) return *min;
  if (max && value > *max) return *max;
  return value;
}

// The attribute read as T when present; false when present and not
// readable (the node is then interpreted, which raises the error when it
// is reached).
template <typename T>
bool readAttribute(const Tree& attributes, const char* name, std::optional<T>& value) {
  const Tree* found = TreePath::child(attributes, name);
  if (!found) return true;
  value = TreePath::parse<T>(found->data());
  return value.has_value();
}

bool cleanPath(const std::string& path) {
  if (path.empty() || path.front() == '.' || path.back() == '.') return false;
  return path.find("..") == std::string::npos;
}

std::optional<PlainRule> plainRule(const Tree& node) {
  const Tree* attributes = TreePath::child(node, "<xmlattr>");
  if (!attributes) return std::nullopt;
  const Tree* target = TreePath::child(*attributes, "target");
  const Tree* type = TreePath::child(*attributes, "type");
  if (!target || !type) return std::nullopt;
  PlainRule rule;
  rule.key = attribute(*attributes, "key", "");
  rule.target = target->data();
  rule.type = type->data();
  if (rule.key.empty() || rule.key.find(kListMarker) != std::string::npos ||
      rule.target.find(kListMarker) != std::string::npos)
    return std::nullopt;
  if (node.find("value") != node.not_found()) return std::nullopt;
  const std::string converter = attribute(*attributes, "converter", "none");
  if (converter == "dateYear" || converter == "dateOnly" || converter == "listOfLists" ||
      converter == "activityMap")
    return std::nullopt;
  rule.converter = valueConverter(converter);
  if (rule.type == "bool") {
    rule.kind = PlainKind::kBool;
    if (!readAttribute(*attributes, "min", rule.byteMin) ||
        !readAttribute(*attributes, "max", rule.byteMax) ||
        !readAttribute(*attributes, "default", rule.byteDefault))
      return std::nullopt;
  } else if (isNumeralType(rule.type)) {
    rule.kind = PlainKind::kNumeral;
    if (!readAttribute(*attributes, "min", rule.min) ||
        !readAttribute(*attributes, "max", rule.max) ||
        !readAttribute(*attributes, "default", rule.realDefault))
      return std::nullopt;
  } else if (rule.type == "string") {
    rule.kind = PlainKind::kString;
    if (const Tree* fallback = TreePath::child(*attributes, "default"))
      rule.textDefault = fallback->data();
  } else {
    return std::nullopt;
  }
  const std::string unit = attribute(*attributes, "unit", "none");
  if (unit != "none") rule.units = unitPair(unit);
  rule.decimals = decimalsOf(*attributes);
  rule.integerType = isIntegerType(rule.type);
  rule.dotted = rule.target.find('.') != std::string::npos;
  if (rule.type == "double") {
    rule.json = JsonNumber::kDouble;
  } else if (rule.type == "uint32") {
    rule.json = JsonNumber::kUnsigned64;
  } else if (rule.type != "float") {
    rule.json = JsonNumber::kInteger;
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {0, 255}, {0, 65535}, {-128, 127}, {-32768, 32767}, {INT32_MIN, INT32_MAX}};
    const char* const names[] = {"uint8", "uint16", "int8", "int16", "int32"};
    for (std::size_t i = 0; i < 5; ++i)
      if (rule.type == names[i]) std::tie(rule.jsonMin, rule.jsonMax) = ranges[i];
  }
  return rule;
}

// The forward value pipeline of convertValue with the attributes read.
double convertPlain(double value, const PlainRule& rule, bool round) {
  value = applyConverter(value, rule.converter);
  if (rule.units) value = convertUnit(value, *rule.units, false);
  if (round) value = roundTo(value, rule.decimals, rule.integerType);
  return clampTo(value, rule.min, rule.max);
}

Byte convertPlain(Byte value, const PlainRule& rule) {
  value = applyConverter(value, rule.converter);
  if (rule.units) value = unitByte(convertUnit(static_cast<double>(value), *rule.units, false));
  return clampTo(value, rule.byteMin, rule.byteMax);
}

// The value the rule writes at its target, forward, as the interpreter
// writes it, from the source value found (null: none); none when it
// writes nothing (a missing value). Errors of the pipeline (a unit pair
// without conversion, rounding a value that is not finite) leave as they
// do from convert.
std::optional<double> plainNumber(const PlainRule& rule, const Tree* found) {
  std::optional<double> read;
  if (found) read = TreePath::parseDouble(found->data());
  try {
    if (!read) {
      if (!rule.realDefault) return std::nullopt;
      read = convertPlain(*rule.realDefault, rule, false);
    }
    return convertPlain(*read, rule, true);
  } catch (const NotFoundException&) {
    return std::nullopt;
  }
}

std::optional<Byte> plainBool(const PlainRule& rule, const Tree* found) {
  std::optional<Byte> read;
  if (found) read = TreePath::parseByte(found->data());
  try {
    if (!read) {
      if (!rule.byteDefault) return std::nullopt;
      read = convertPlain(*rule.byteDefault, rule);
    }
    return convertPlain(static_cast<Byte>(*read != 0 ? 1 : 0), rule);
  } catch (const NotFoundException&) {
    return std::nullopt;
  }
}

const std::string* plainString(const PlainRule& rule, const Tree* found) {
  if (found) return &found->data();
  return rule.textDefault ? &*rule.textDefault : nullptr;
}

// The text the rule writes at its target; false when it writes nothing.
bool plainText(const PlainRule& rule, const Tree& source, std::string& text) {
  const Tree* found = TreePath::find(source, rule.key);
  switch (rule.kind) {
    case PlainKind::kString:
      if (const std::string* value = plainString(rule, found)) {
        text = *value;
        return true;
      }
      return false;
    case PlainKind::kBool:
      if (const auto value = plainBool(rule, found)) {
        text = ::text(*value);
        return true;
      }
      return false;
    case PlainKind::kNumeral:
      if (const auto value = plainNumber(rule, found)) {
        text = ::text(*value);
        return true;
      }
      return false;
  }
  return false;
}

// The JSON value of a number the rule writes, as the JSON adapter reads
// the number's text back by the rule's type: at once for the values whose
// text reads back exactly, through the text otherwise.
Util::Json::Value jsonNumber(const PlainRule& rule, double value) {
  using Util::Json::Value;
  const bool integral = std::isfinite(value) && value == std::trunc(value);
  switch (rule.json) {
    case JsonNumber::kDouble:
      // 17 digits read back as the same double; subnormals go the long way.
      if (std::isfinite(value) && (value == 0 || std::fabs(value) >= 1e-300)) return Value(value);
      break;
    case JsonNumber::kUnsigned64:
      if (integral && value >= 0 && value <= 9007199254740992.0)
        return Value(static_cast<std::uint64_t>(value));
      break;
    case JsonNumber::kInteger:
      if (integral && value >= static_cast<double>(rule.jsonMin) &&
          value <= static_cast<double>(rule.jsonMax))
        return Value(static_cast<std::int64_t>(value));
      break;
    case JsonNumber::kByText:
      break;
  }
  return Ombrel::JSONAdapter::typedValue(::text(value), rule.type);
}

}  // namespace

struct TreeAdapter::Compiled {
  // One per "node" child of the rule tree, in order: its plain form, or
  // none when the node is interpreted. Only full rules have plain forms.
  std::vector<std::optional<PlainRule>> nodes;
  // Every node has a plain form and the targets are distinct paths of
  // non-empty parts, none the start of another: each target then holds
  // what its own rule wrote, and convertToJson needs no tree.
  bool direct = false;
};

namespace {

std::shared_ptr<const TreeAdapter::Compiled> compile(const Tree& rules, const std::string& format) {
  auto compiled = std::make_shared<TreeAdapter::Compiled>();
  const bool full = format == "2";
  bool direct = full;
  std::vector<std::string> targets;
  for (const auto& [name, node] : rules) {
    if (name != "node") continue;
    std::optional<PlainRule> rule;
    if (full) rule = plainRule(node);
    if (!rule || !cleanPath(rule->target))
      direct = false;
    else
      targets.push_back(rule->target);
    compiled->nodes.push_back(std::move(rule));
  }
  if (direct) {
    // Sorted, a target that starts another comes right before one that
    // it starts or right before an equal one.
    std::sort(targets.begin(), targets.end());
    for (std::size_t i = 1; i < targets.size() && direct; ++i) {
      const std::string& a = targets[i - 1];
      const std::string& b = targets[i];
      if (a == b || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '.'))
        direct = false;
    }
  }
  compiled->direct = direct;
  return compiled;
}

}  // namespace

TreeAdapter::TreeAdapter(std::string name, Tree element, std::string format)
    : mName(std::move(name)),
      mFormat(std::move(format)),
      mRuleTree(std::move(element)),
      mCompiled(compile(mRuleTree, mFormat)) {}

TreeAdapter::~TreeAdapter() = default;

// --- convert ------------------------------------------------------------------------

namespace {

// One "node" rule of convert, read from its element.
void convertRule(Tree& target, const Tree& source, const Tree& node, bool reverse, bool full,
                 const std::string& tag) {
  const Tree& attributes = node.get_child("<xmlattr>");
  const std::string& ruleTarget = attributes.get_child("target").data();
  const Tree* type = TreePath::child(attributes, "type");
  if (!type) {
    HLOG_ERROR("[%s] %s: Type missing for target key %s", tag.c_str(),
               full ? "convertNode2" : "convertNode", ruleTarget.c_str());
    return;
  }
  const std::string key = attribute(attributes, "key", "");
  std::string sourcePath, targetPath;
  if (key.empty()) {
    if (reverse || !TreePath::child(attributes, "default")) return;
    sourcePath = kMissingValuePath;
    targetPath = ruleTarget;
  } else if (!reverse) {
    sourcePath = key;
    targetPath = ruleTarget;
  } else {
    if (!TreePath::find(source, ruleTarget)) return;
    sourcePath = ruleTarget;
    targetPath = key;
  }
  if (full)
    convertNode2(target, source, node, attributes, sourcePath, targetPath, reverse, tag, false);
  else
    convertNode(target, source, attributes, sourcePath, targetPath, reverse, type->data(), tag);
}

}  // namespace

void TreeAdapter::convert(Tree& target, const Tree& source, bool reverse,
                          const std::string& tag) const {
  if (&target == &source) {
    const Tree copy(source);
    convert(target, copy, reverse, tag);
    return;
  }
  const bool full = mFormat == "2";
  if (!full && !mFormat.empty()) return;
  std::size_t index = 0;
  std::string text;
  for (const auto& [name, node] : mRuleTree) {
    if (name != "node") continue;
    const std::optional<PlainRule>& plain = mCompiled->nodes[index++];
    if (plain && !reverse) {
      if (plainText(*plain, source, text)) TreePath::put(target, plain->target, text);
      continue;
    }
    convertRule(target, source, node, reverse, full, tag);
  }
}

Util::Json::Object TreeAdapter::convertToJson(const Tree& source, bool includeNulls,
                                              const std::string& tag) const {
  using Ombrel::JSONAdapter;
  if (!mCompiled->direct) {
    Tree converted;
    convert(converted, source, false, tag);
    return JSONAdapter::convert(converted, mRuleTree, nullptr, includeNulls);
  }
  Util::Json::Object result;
  result.reserve(mCompiled->nodes.size());
  for (const std::optional<PlainRule>& rule : mCompiled->nodes) {
    const Tree* found = TreePath::find(source, rule->key);
    Util::Json::Value value;
    switch (rule->kind) {
      case PlainKind::kString:
        if (const std::string* read = plainString(*rule, found)) value = Util::Json::Value(*read);
        break;
      case PlainKind::kBool:
        if (const auto read = plainBool(*rule, found))
          value = Util::Json::Value(static_cast<std::int64_t>(*read));
        break;
      case PlainKind::kNumeral:
        if (const auto read = plainNumber(*rule, found)) value = jsonNumber(*rule, *read);
        break;
    }
    if (value.is_null() && !includeNulls) continue;
    if (!rule->dotted) {
      result.insert_or_assign(Util::Json::Key(rule->target), std::move(value));
      continue;
    }
    Util::Json::Object& parent = JSONAdapter::getOrCreateParent(result, rule->target);
    parent[JSONAdapter::getNameFromPath(rule->target)] = std::move(value);
  }
  return result;
}
