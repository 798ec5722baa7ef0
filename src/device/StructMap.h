// Tessarine::Serialization: structure maps, tables that describe a block of
// device memory field by field (where a value lies, how wide it is,
// whether it is signed, in which unit the device stores it), and the
// conversions of such blocks to and from property trees and JSON objects.
// Numbers cross into trees and JSON in the internal unit of their row's
// unit and back into the device's unit on the way in.
//
// A map is a constant array of rows closed by a row of zeros; it ends at
// the first row with a null name or type TYPE_END, and rows with an
// unknown type code are skipped. Multi-byte fields are little-endian and
// may lie at any offset; rows may overlap (a later row wins for the shared
// bytes when a block is filled) and need not cover every byte (bytes no row
// names are never touched). The caller guarantees that the block holds
// every byte the map names (see StructSize).
//
// Filling a block keeps what is already there wherever the input has no
// usable value: a missing node or member leaves its field's bytes as they
// were, and a value outside a field's range is clamped to that range.
//
// Stateless and lock-free: any number of threads may convert at once, each
// with its own block, tree or JSON value.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "common/Unit.h"

namespace Tessarine::Serialization {

enum FieldType : std::uint32_t {
  TYPE_END = 0,
  TYPE_UINT8 = 1,
  TYPE_INT8 = 2,
  TYPE_UINT16 = 3,
  TYPE_INT16 = 4,
  TYPE_UINT32 = 5,
  TYPE_INT32 = 6,
  TYPE_FLOAT = 7,
  TYPE_STRING = 8,  // size bytes, NUL-padded; no NUL when the text fills it
};

struct StructMap {
  const char* name;      // "."-separated path; null in the terminator
  std::uint64_t offset;  // from the start of the block
  std::uint32_t type;    // a FieldType
  std::uint32_t size;    // bytes: the type's width for numbers, the capacity for text
  Unit::UnitType unit;   // the device's unit; Unit::None for a plain number
};

// One node per row. Numbers are written in the property tree's default
// form of a double; text is the field up to its first NUL. A unit without a
// conversion throws HolvineException and the tree is lost.
boost::property_tree::ptree StructToTree(const StructMap* map, const void* structure);

// Fills the fields named by the tree and returns true. Integer fields take
// the value rounded half away from zero and clamped to the field's range;
// a NaN or infinite value throws boost::math::rounding_error. A node that
// is missing or does not hold a whole number leaves its field untouched
// (the latter is logged). Text longer than the field fills it without a
// NUL. A unit without a conversion throws HolvineException; the rows
// before it have been written.
bool TreeToStruct(const StructMap* map, void* structure, const boost::property_tree::ptree& tree);

// An object with one member per row; of two rows with the same path the
// first one's value stays. A row that fails (a path through a member that
// is not an object, a unit without a conversion) is logged and left out.
// Never throws.
nlohmann::json StructToJson(const StructMap* map, const void* structure);

// Fills the fields named by the object's members (rounding and clamping as
// TreeToStruct). A missing member leaves its field untouched; a member of
// the wrong kind, a path through a non-object or a NaN for an integer
// field is logged and leaves the field untouched too. A value that is not
// an object is logged and fills nothing. Always returns true; never throws.
bool JsonToStruct(const StructMap* map, void* structure, const nlohmann::json& value);

// The size of the block the map describes: the end of its furthest field
// (a number's width by its type, a text's size); 0 for an empty map.
std::size_t StructSize(const StructMap* map);

// The work of one row for the JSON forms, reading or writing the number
// as T (uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t or float); a
// text row is handled as text whatever T is. They throw on failure; the
// callers above catch and log.
template <typename T>
void jsonFromType(nlohmann::json& object, const StructMap& row, const void* structure);
template <typename T>
void jsonToType(const StructMap& row, void* structure, const nlohmann::json& object, bool round);

}  // namespace Tessarine::Serialization
