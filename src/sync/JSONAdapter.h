// Ombrel::JSONAdapter: the web service's JSON and property trees.
//
// Reading is generic: every member becomes a node named after it (a dotted
// name is a path), an array named N becomes a node N whose children are
// all named N, one per element. Writing is driven by the rule tree of a
// tree adapter: each "node" rule names the dotted "target" path of a value,
// which is the same in the tree and in the JSON, and the JSON "type" it
// gets. Reading a JSON value as a kind it does not hold (an object where a
// number stands, a text that is not an object) raises std::runtime_error,
// the JSON library's type error.
//
// serialize, deserializeToPtree and deserializeArrayToPtree run under one
// process-wide non-recursive mutex; the other operations take no lock and
// may run on any thread with their own data.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Json.h"

namespace Ombrel {

class JSONAdapter {
 public:
  using Tree = boost::property_tree::ptree;
  using Object = Util::Json::Object;
  using Array = Util::Json::Array;
  using Value = Util::Json::Value;

  // Object to tree, members in key order, each put at its name as a path
  // (a later member at the same path replaces an earlier one): strings as
  // they are, bools as 1 or 0, integers as their low 32 bits read as a
  // signed number, reals narrowed to float and written with nine
  // significant digits, nulls as "null" only when includeNulls is set.
  static Tree convert(const Object& object, bool includeNulls);
  // Array to tree: one child named name per element, in order; null
  // elements are skipped whatever includeNulls says.
  static Tree convertArray(const std::string& name, const Array& array, bool includeNulls);

  // Tree to JSON by the "node" children of a rule tree (attributes
  // "target" and "type"; a rule without them raises the tree's bad-path
  // error). Starts from a copy of output when given. A value that is
  // missing or not of the rule's kind is null and written only when
  // includeNulls is set. An integer type other than "uint32" whose value
  // rounds outside the signed 32-bit range (or, for "uint32", outside the
  // unsigned 64-bit range) is such a value. A target below a member that is
  // not an object raises the type error.
  static Object convert(const Tree& source, const Tree& rules, const Object* output,
                        bool includeNulls);
  // The JSON value of a rule's type for the text of a tree value, as
  // convert (tree form) writes it for any type but "array": null when the
  // text does not read as that kind or the type is unknown.
  static Value typedValue(const std::string& text, const std::string& type);
  // The JSON array text of the children named name of node: a child that
  // has children named name is a nested array; other children give their
  // texts, as JSON strings when type is "string", unchanged otherwise.
  static std::string convertArray(const Tree& node, const std::string& name,
                                  const std::string& type);

  // The object that holds the path's last name, creating empty objects
  // along the path including the last name (which must then hold an object
  // or nothing, else the type error is raised). Empty parts are dropped; a
  // path of one part gives object itself.
  static Object& getOrCreateParent(Object& object, const std::string& path);
  // The text after the last "."; the whole path when it has none.
  static std::string getNameFromPath(const std::string& path);

  // Compact text (UTF-8 as it is, reals as the JSON writer writes them).
  static std::string serialize(const Object& object);
  static std::string serialize(const Array& array);
  // The object the text holds; text that does not parse or holds no object
  // raises the type error. Takes no lock.
  static Object deserialize(const std::string& text);
  // deserialize, then convert (object form).
  static Tree deserializeToPtree(const std::string& text, bool includeNulls);
  // The tree of an array text (children named name, nulls skipped); text
  // that does not parse or holds no array gives an empty tree.
  static Tree deserializeArrayToPtree(const std::string& text, const std::string& name);

  // The low 8 bits of each integer element of an array value, in a byte
  // array allocated with new[] that the caller releases with delete[];
  // the element count. An empty array gives 0 and leaves buffer untouched;
  // a value that is no array or an element that is no integer raises the
  // type error and nothing is handed out.
  static std::size_t arrayToBuffer(const Value& array, std::uint8_t** buffer);
};

}  // namespace Ombrel
