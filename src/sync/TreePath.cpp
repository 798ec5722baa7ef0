// Dotted-path writes into property trees for the adapters.
#include "sync/TreePath.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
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
  return appendEmpty(tree, key);
}

}  // namespace

Tree& appendEmpty(Tree& tree, const std::string& name) {
  // Every tree the library constructs allocates, and inserting copies the
  // pair given: copying one empty tree per thread saves a construction.
  thread_local const Tree empty;
  return tree.push_back(Tree::value_type(name, empty))->second;
}

const Tree* find(const Tree& tree, std::string_view path) {
  const Tree* node = &tree;
  forEachPart(path, [&](std::string_view part, bool) {
    if (!node) return;
    node = child(*node, std::string(part));
  });
  return node;
}

const Tree* child(const Tree& tree, const std::string& name) {
  const auto found = tree.find(name);
  return found == tree.not_found() ? nullptr : &found->second;
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint64_t> parseWhole(std::string_view text, bool& negative) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first = i;
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < n && isDigit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (i == first) return std::nullopt;
  while (i < n && isSpace(text[i])) ++i;
  if (i != n || overflow) return std::nullopt;
  return value;
}

std::optional<double> parseDouble(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < n && isDigit(text[i]); ++i) ++digits;
  if (i < n && text[i] == '.')
    for (++i; i < n && isDigit(text[i]); ++i) ++digits;
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < n && isDigit(text[i]); ++i) ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  const std::size_t end = i;
  while (i < n && isSpace(text[i])) ++i;
  if (i != n) return std::nullopt;
  if (text[start] == '+') ++start;
  double value;
  const auto result = std::from_chars(text.data() + start, text.data() + end, value);
  if (result.ec == std::errc() && result.ptr == text.data() + end) return value;
  // Beyond the range of double: the stream's own verdict (an underflow
  // reads as zero or a denormal, an overflow does not read).
  const auto slow = boost::property_tree::translator_between<std::string, double>::type().get_value(
      std::string(text));
  return slow ? std::optional<double>(*slow) : std::nullopt;
}

std::optional<unsigned char> parseByte(std::string_view text) {
  // As "unsigned" is extracted: a minus sign negates modulo 2^32, so only
  // "-0" stays in range.
  bool negative;
  const auto value = parseWhole(text, negative);
  if (!value || *value > 255 || (negative && *value != 0)) return std::nullopt;
  return static_cast<unsigned char>(*value);
}

std::optional<signed char> parseSignedByte(std::string_view text) {
  bool negative;
  const auto value = parseWhole(text, negative);
  if (!value || *value > (negative ? 128u : 127u)) return std::nullopt;
  return static_cast<signed char>(negative ? -static_cast<int>(*value) : static_cast<int>(*value));
}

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
  Tree& node = appendEmpty(*parent, std::string(leaf));
  node.data() = text;
  return node;
}

Tree& putChild(Tree& tree, std::string_view path, Tree child) {
  Tree& node = force(tree, path);
  node.swap(child);  // the tree library's trees copy when moved
  return node;
}

Tree& append(Tree& tree, const std::string& name, Tree& child) {
  Tree& node = appendEmpty(tree, name);
  node.swap(child);
  return node;
}

std::string numberText(double value) {
  char buffer[40];
  if (!std::isfinite(value)) {
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
  }
  // to_chars with a precision writes exactly what printf writes, faster.
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
  return std::string(buffer, end);
}

std::string_view lastName(std::string_view path) { return splitLast(path).second; }

std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

}  // namespace TreePath
