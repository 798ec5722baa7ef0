// Dotted-path writes into property trees for the adapters.
#include "sync/TreePath.h"

#include <cstdio>
#include <utility>

namespace TreePath {

namespace {

// Calls step(part, isLast) for each part of the path as the tree library
// walks it. False for the empty path (no parts).
template <typename Step>
bool forEachPart(std::string_view path, Step&& step) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      step(path.substr(start), true);
      return true;
    }
    const bool last = dot + 1 == path.size();  // a trailing "." ends the path
    step(path.substr(start, dot - start), last);
    if (last) return true;
    start = dot + 1;
  }
}

Tree& childOf(Tree& tree, std::string_view name) {
  const std::string key(name);
  auto found = tree.find(key);
  if (found != tree.not_found()) return found->second;
  return tree.push_back(Tree::value_type(key, Tree()))->second;
}

}  // namespace

Tree& force(Tree& tree, std::string_view path) {
  Tree* node = &tree;
  forEachPart(path, [&](std::string_view part, bool) { node = &childOf(*node, part); });
  return *node;
}

void put(Tree& tree, std::string_view path, const std::string& text) {
  force(tree, path).data() = text;
}

Tree& add(Tree& tree, std::string_view path, const std::string& text) {
  Tree* parent = &tree;
  std::string_view leaf;
  forEachPart(path, [&](std::string_view part, bool last) {
    if (last)
      leaf = part;
    else
      parent = &childOf(*parent, part);
  });
  return parent->push_back(Tree::value_type(std::string(leaf), Tree(text)))->second;
}

Tree& putChild(Tree& tree, std::string_view path, Tree child) {
  Tree& node = force(tree, path);
  node = std::move(child);
  return node;
}

std::string numberText(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string_view lastName(std::string_view path) { return splitLast(path).second; }

std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

}  // namespace TreePath
