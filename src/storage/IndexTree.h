// Small helpers over the log library's index tree, shared by the files
// that implement the library: first-child lookups in document order, the
// checks that keep keys and texts storable in "library.xml", and file name
// parts made from outside texts. Private to src/storage; stateless.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace Holvine::IndexTree {

using ptree = boost::property_tree::ptree;

// The first child with exactly this key, in document order (the tree's own
// key search does not promise which of several equal keys it finds).
inline ptree* firstChild(ptree& tree, const std::string& key) {
  for (auto& child : tree)
    if (child.first == key) return &child.second;
  return nullptr;
}
inline const ptree* firstChild(const ptree& tree, const std::string& key) {
  return firstChild(const_cast<ptree&>(tree), key);
}

// The text of the first child with this key; empty when there is none.
inline std::string text(const ptree& tree, const std::string& key) {
  const ptree* child = firstChild(tree, key);
  return child ? child->data() : std::string();
}

inline bool hasChild(const ptree& tree, const std::string& key) {
  return firstChild(tree, key) != nullptr;
}

// The first child with this key, added at the end when there is none.
inline ptree& childOrAdd(ptree& tree, const std::string& key) {
  if (ptree* child = firstChild(tree, key)) return *child;
  return tree.push_back({key, ptree()})->second;
}

// --- What the index file can hold ------------------------------------------
// The XML writer copies keys and texts as they are: a key that is no element
// name or a text with a NUL byte would make "library.xml" unreadable, and
// with it every record. Such input is refused before it reaches the index.

// An element name (ASCII letters, digits, '_', '-', '.', and any non-ASCII
// byte; not starting with a digit, '-' or '.').
bool isElementName(const std::string& key);

inline bool isStorableText(const std::string& text) { return text.find('\0') == std::string::npos; }

// Keys are element names (or one level of attributes), texts hold no NUL.
bool isStorableTree(const ptree& tree);

// A dotted key path whose every part is an element name ("a.b", not "a..b").
bool isStorablePath(const std::string& path);

// --- File names from outside texts ----------------------------------------

// A serial, version or model as a part of a file name in the data
// directory: kept as it is when it is empty or a single safe path component
// (Util::isSafePathComponent), else Util::toSafePathComponent of it. Joined
// to a non-empty prefix, the name then stays one component.
std::string fileNamePart(const std::string& text);

}  // namespace Holvine::IndexTree
