// Writing into property trees at dotted paths that come from outside (rule
// documents, JSON member names), without the tree library's assertion on
// paths that end in "." or are empty. A path is split as the tree library
// reads it: at every ".", a trailing empty part dropped, the empty path
// naming the tree itself. Internal to the adapters.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <string_view>

namespace TreePath {

using Tree = boost::property_tree::ptree;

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

// The text after the last "."; the whole path when it has none.
std::string_view lastName(std::string_view path);

// Splits at the last ".": before and after; without "." before is empty.
std::pair<std::string_view, std::string_view> splitLast(std::string_view path);

}  // namespace TreePath
