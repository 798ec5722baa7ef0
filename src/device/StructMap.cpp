// Conversions of device memory blocks described by structure maps to and
// from property trees and JSON objects.
#include "device/StructMap.h"

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Log.h"

namespace Tessarine::Serialization {

namespace {

bool isEnd(const StructMap& row) { return row.name == nullptr || row.type == TYPE_END; }

// Calls f with a value of the C++ type of a numeric field type; false for
// text and unknown codes.
template <typename F>
bool withNumericType(std::uint32_t type, F&& f) {
  switch (type) {
    case TYPE_UINT8:
      f(std::uint8_t{});
      return true;
    case TYPE_INT8:
      f(std::int8_t{});
      return true;
    case TYPE_UINT16:
      f(std::uint16_t{});
      return true;
    case TYPE_INT16:
      f(std::int16_t{});
      return true;
    case TYPE_UINT32:
      f(std::uint32_t{});
      return true;
    case TYPE_INT32:
      f(std::int32_t{});
      return true;
    case TYPE_FLOAT:
      f(float{});
      return true;
    default:
      return false;
  }
}

template <typename T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;

// Little-endian, byte by byte: fields need not be aligned.
template <typename T>
T loadField(const void* structure, std::uint64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(structure) + offset;
  Bits<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits<T>>(bytes[i]) << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

template <typename T>
void storeField(void* structure, std::uint64_t offset, T value) {
  auto* bytes = static_cast<std::uint8_t*>(structure) + offset;
  Bits<T> bits;
  std::memcpy(&bits, &value, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The field's number in the internal unit of the row's unit.
template <typename T>
double readNumber(const StructMap& row, const void* structure) {
  const double raw = static_cast<double>(loadField<T>(structure, row.offset));
  return Unit::Convert(Unit::InternalTypeForUnit(row.unit), row.unit, raw);
}

// Stores a number given in the internal unit, in the row's unit.
template <typename T>
void writeNumber(const StructMap& row, void* structure, double internal, bool round) {
  double value = Unit::Convert(row.unit, Unit::InternalTypeForUnit(row.unit), internal);
  if (round || std::is_integral_v<T>) {
    // Half away from zero; NaN and infinity throw rounding_error.
    value = round || !std::isfinite(value) ? boost::math::round(value) : std::trunc(value);
  }
  const double low = std::is_integral_v<T> ? static_cast<double>(std::numeric_limits<T>::min())
                                           : -static_cast<double>(std::numeric_limits<T>::max());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  if (value < low || value > high) {
    const double clamped = std::clamp(value, low, high);
    HLOG_DEBUG("StructMap: value %g for %s is out of the field's range, stored as %g", value,
               row.name, clamped);
    value = clamped;
  }
  storeField<T>(structure, row.offset, static_cast<T>(value));
}

std::string readText(const StructMap& row, const void* structure) {
  const char* field = static_cast<const char*>(structure) + row.offset;
  return std::string(field, strnlen(field, row.size));
}

void writeText(const StructMap& row, void* structure, const std::string& text) {
  char* field = static_cast<char*>(structure) + row.offset;
  std::memset(field, 0, row.size);
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), row.size));
}

std::vector<std::string> splitPath(const char* name) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = name; *c; ++c) {
    if (*c == '.') {
      parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  parts.push_back(part);
  return parts;
}

// The member a row names, or null when a component is missing. A
// component below a member that is not an object throws.
const nlohmann::json* findMember(const nlohmann::json& root, const char* name) {
  const nlohmann::json* current = &root;
  for (const std::string& part : splitPath(name)) {
    if (!current->is_object()) throw std::runtime_error("member is not an object");
    const auto it = current->find(part);
    if (it == current->end()) return nullptr;
    current = &*it;
  }
  return current;
}

}  // namespace

template <typename T>
void jsonFromType(nlohmann::json& object, const StructMap& row, const void* structure) {
  const std::vector<std::string> parts = splitPath(row.name);
  nlohmann::json* current = &object;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = current->find(parts[i]);
    if (it == current->end()) {
      current = &((*current)[parts[i]] = nlohmann::json::object());
    } else if (it->is_object()) {
      current = &*it;
    } else {
      throw std::runtime_error("member is not an object");
    }
  }
  if (current->contains(parts.back())) return;
  if (row.type == TYPE_STRING) {
    (*current)[parts.back()] = readText(row, structure);
  } else {
    (*current)[parts.back()] = readNumber<T>(row, structure);
  }
}

template <typename T>
void jsonToType(const StructMap& row, void* structure, const nlohmann::json& object, bool round) {
  const nlohmann::json* member = findMember(object, row.name);
  if (!member) return;
  if (row.type == TYPE_STRING) {
    if (!member->is_string()) throw std::runtime_error("member is not a string");
    writeText(row, structure, member->get<std::string>());
  } else {
    if (!member->is_number()) throw std::runtime_error("member is not a number");
    writeNumber<T>(row, structure, member->get<double>(), round);
  }
}

#define HOLVINE_STRUCTMAP_INSTANTIATE(T)                                         \
  template void jsonFromType<T>(nlohmann::json&, const StructMap&, const void*); \
  template void jsonToType<T>(const StructMap&, void*, const nlohmann::json&, bool);
HOLVINE_STRUCTMAP_INSTANTIATE(std::uint8_t)
HOLVINE_STRUCTMAP_INSTANTIATE(std::int8_t)
HOLVINE_STRUCTMAP_INSTANTIATE(std::uint16_t)
HOLVINE_STRUCTMAP_INSTANTIATE(std::int16_t)
HOLVINE_STRUCTMAP_INSTANTIATE(std::uint32_t)
HOLVINE_STRUCTMAP_INSTANTIATE(std::int32_t)
HOLVINE_STRUCTMAP_INSTANTIATE(float)
#undef HOLVINE_STRUCTMAP_INSTANTIATE

boost::property_tree::ptree StructToTree(const StructMap* map, const void* structure) {
  boost::property_tree::ptree tree;
  for (const StructMap* row = map; !isEnd(*row); ++row) {
    if (row->type == TYPE_STRING) {
      tree.put(row->name, readText(*row, structure));
      continue;
    }
    withNumericType(row->type, [&](auto type) {
      tree.put(row->name, readNumber<decltype(type)>(*row, structure));
    });
  }
  return tree;
}

bool TreeToStruct(const StructMap* map, void* structure, const boost::property_tree::ptree& tree) {
  for (const StructMap* row = map; !isEnd(*row); ++row) {
    if (row->type > TYPE_STRING) continue;
    const auto node = tree.get_child_optional(row->name);
    if (!node) continue;
    if (row->type == TYPE_STRING) {
      writeText(*row, structure, node->data());
      continue;
    }
    const auto value = node->get_value_optional<double>();
    if (!value) {
      HLOG_ERROR("TreeToStruct: value '%s' of %s is not a number, field left as it was",
                 node->data().c_str(), row->name);
      continue;
    }
    withNumericType(row->type, [&](auto type) {
      using T = decltype(type);
      writeNumber<T>(*row, structure, *value, std::is_integral_v<T>);
    });
  }
  return true;
}

nlohmann::json StructToJson(const StructMap* map, const void* structure) {
  nlohmann::json object = nlohmann::json::object();
  for (const StructMap* row = map; !isEnd(*row); ++row) {
    try {
      if (row->type == TYPE_STRING) {
        jsonFromType<float>(object, *row, structure);
      } else {
        withNumericType(row->type,
                        [&](auto type) { jsonFromType<decltype(type)>(object, *row, structure); });
      }
    } catch (const std::exception&) {
      HLOG_ERROR("Setting value failed for node with name %s.", row->name);
    }
  }
  return object;
}

bool JsonToStruct(const StructMap* map, void* structure, const nlohmann::json& value) {
  if (!value.is_object()) {
    HLOG_ERROR("Unhandled exception while parsing json.");
    return true;
  }
  for (const StructMap* row = map; !isEnd(*row); ++row) {
    try {
      if (row->type == TYPE_STRING) {
        jsonToType<std::uint8_t>(*row, structure, value, true);
      } else {
        withNumericType(row->type, [&](auto type) {
          using T = decltype(type);
          jsonToType<T>(*row, structure, value, std::is_integral_v<T>);
        });
      }
    } catch (const std::exception&) {
      HLOG_ERROR("Setting struct failed for node with name %s.", row->name);
    }
  }
  return true;
}

std::size_t StructSize(const StructMap* map) {
  std::size_t end = 0;
  for (const StructMap* row = map; !isEnd(*row); ++row) {
    std::size_t width = 0;
    if (row->type == TYPE_STRING) {
      width = row->size;
    } else if (!withNumericType(row->type, [&](auto type) { width = sizeof(type); })) {
      continue;
    }
    end = std::max<std::size_t>(end, row->offset + width);
  }
  return end;
}

}  // namespace Tessarine::Serialization
