// Property trees at dotted paths that come from outside (rule documents,
// JSON member names): lookups and writes without the tree library's
// assertion on paths that end in "." or are empty, and reading numbers as
// the tree library's stream extraction reads them, without a stream. A
// path is split as the tree library reads it: at every ".", a trailing
// empty part dropped, the empty path naming the tree itself. Internal to
// the adapters.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace TreePath {

using Tree = boost::property_tree::ptree;

// The node at the path (the first child of each name), or null.
const Tree* find(const Tree& tree, std::string_view path);
// The direct child of that name (not a path), or null.
const Tree* child(const Tree& tree, const std::string& name);

// The text read as a T by the tree library's rules: optional white space,
// the number, optional white space and nothing else; a number beyond T's
// range does not read. Fast for double and the two byte types.
std::optional<double> parseDouble(std::string_view text);
std::optional<unsigned char> parseByte(std::string_view text);
std::optional<signed char> parseSignedByte(std::string_view text);
// [space] [sign] digits [space] within 64 bits: the digits' value, and
// negative tells the sign; none for any other text.
std::optional<std::uint64_t> parseWhole(std::string_view text, bool& negative);
template <typename T>
std::optional<T> parse(const std::string& text) {
  if constexpr (std::is_same_v<T, double>) {
    return parseDouble(text);
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    return parseByte(text);
  } else if constexpr (std::is_same_v<T, signed char>) {
    return parseSignedByte(text);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) >= 2 &&
                       sizeof(T) <= 8) {
    // A plain whole number reads as the stream reads it: a value beyond
    // T's range does not. A minus sign before an unsigned type (which the
    // stream negates modulo 2^N) and other texts go to the stream.
    using Unsigned = std::make_unsigned_t<T>;
    bool negative;
    if (const auto whole = parseWhole(text, negative); whole && (!negative || std::is_signed_v<T>)) {
      if (!negative)
        return *whole <= static_cast<Unsigned>(std::numeric_limits<T>::max())
                   ? std::optional<T>(static_cast<T>(*whole))
                   : std::nullopt;
      const auto magnitude = static_cast<Unsigned>(std::numeric_limits<T>::max()) + 1u;
      return *whole <= magnitude
                 ? std::optional<T>(static_cast<T>(Unsigned(0) - static_cast<Unsigned>(*whole)))
                 : std::nullopt;
    }
    const auto value = typename boost::property_tree::translator_between<std::string, T>::type()
                           .get_value(text);
    return value ? std::optional<T>(*value) : std::nullopt;
  } else {
    const auto value = typename boost::property_tree::translator_between<std::string, T>::type()
                           .get_value(text);
    return value ? std::optional<T>(*value) : std::nullopt;
  }
}
// The node's text as a T; the tree library's bad-data error when it does
// not read.
template <typename T>
T valueOf(const Tree& node) {
  if (const auto value = parse<T>(node.data())) return *value;
  throw boost::property_tree::ptree_bad_data(
      std::string("conversion of data to type \"") + typeid(T).name() + "\" failed", node.data());
}
// The value at the path as a T; none when missing or not readable.
template <typename T>
std::optional<T> readAt(const Tree& tree, std::string_view path) {
  const Tree* node = find(tree, path);
  if (!node) return std::nullopt;
  return parse<T>(node->data());
}

// The node at the path, creating missing nodes (the first child of a name
// is followed, as the tree library does).
Tree& force(Tree& tree, std::string_view path);

// Replaces the value at the path, creating it (the node keeps its
// children).
void put(Tree& tree, std::string_view path, const std::string& text);

// Appends a new child named by the path's last part under the node at the
// rest of the path, even when one of that name exists. The empty path
// appends a child named "".
Tree& add(Tree& tree, std::string_view path, const std::string& text);

// Replaces the node at the path by a copy of child and returns it. The
// empty path replaces the whole tree.
Tree& putChild(Tree& tree, std::string_view path, Tree child);

// A number as the adapters write it: 17 significant digits, the shorter of
// fixed and exponent notation, trailing zeros dropped ("%.17g").
std::string numberText(double value);

// Appends an empty child named name (not a path).
Tree& appendEmpty(Tree& tree, const std::string& name);

// Appends a child named name (not a path) and moves child's content into
// it (child is left empty); the new child.
Tree& append(Tree& tree, const std::string& name, Tree& child);

// The text after the last "."; the whole path when it has none.
std::string_view lastName(std::string_view path);

// Splits at the last ".": before and after; without "." before is empty.
std::pair<std::string_view, std::string_view> splitLast(std::string_view path);

}  // namespace TreePath
