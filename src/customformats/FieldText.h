// Texts of device and host trees for the customisation converters: strict
// decimal integers (no locale, no stream) and UTF-8 text cut to a fixed
// field. Private to the folder.
#pragma once

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessarine::Quarnel::Detail {

// The text as a whole signed decimal integer (an optional sign, digits;
// blanks around it allowed); none for anything else or beyond 64 bits.
inline std::optional<std::int64_t> signedDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text as digits only (no sign, no blanks) of a number not above max;
// none otherwise.
inline std::optional<std::uint64_t> plainDecimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// How many of the first limit bytes of UTF-8 text to keep so that the cut
// does not split a character (all of a text that fits).
inline std::size_t utf8Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Host values: a signed 32-bit integer, an unsigned one of at most max,
// and a boolean ("true", "false", "1", "0"); none when absent or not
// such a value.
inline std::optional<std::int64_t> hostInteger(std::string_view text) {
  const auto value = signedDecimal(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return value;
}
inline std::optional<std::uint64_t> hostUnsigned(std::string_view text, std::uint64_t max) {
  const auto value = signedDecimal(text);
  if (!value || *value < 0 || static_cast<std::uint64_t>(*value) > max) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}
inline std::optional<bool> hostBool(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}
inline std::optional<bool> hostBool(
    const boost::optional<const boost::property_tree::ptree&>& node) {
  if (!node) return std::nullopt;
  return hostBool(std::string_view(node->data()));
}

// Moves child (left empty) under parent as a new last child named key, or
// at the path, without copying its subtree; answers the new node.
inline boost::property_tree::ptree& adopt(boost::property_tree::ptree& parent,
                                          const std::string& key,
                                          boost::property_tree::ptree& child) {
  boost::property_tree::ptree& node =
      parent.push_back({key, boost::property_tree::ptree()})->second;
  node.swap(child);
  return node;
}
inline boost::property_tree::ptree& adoptAt(boost::property_tree::ptree& parent,
                                            const std::string& path,
                                            boost::property_tree::ptree& child) {
  boost::property_tree::ptree& node = parent.add_child(path, boost::property_tree::ptree());
  node.swap(child);
  return node;
}
// Appends a leaf named key holding text.
inline void addLeaf(boost::property_tree::ptree& parent, const std::string& key,
                    const std::string& text) {
  parent.push_back({key, boost::property_tree::ptree()})->second.data() = text;
}

}  // namespace Tessarine::Quarnel::Detail
