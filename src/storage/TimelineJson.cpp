// Compact JSON text of a property tree into a string, byte for byte the
// text of the common JSON writer.
#include "storage/TimelineJson.h"

#include <stdexcept>

namespace TimelineSQLService {
namespace {

namespace pt = boost::property_tree;

// Values and keys in quotes, with the writer's escapes.
void appendQuoted(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '/':
        out += "\\/";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

[[noreturn]] void refuse() {
  throw std::runtime_error(
      "<unspecified file>: ptree contains data that cannot be represented in JSON format");
}

// Refuses a node with a value and children as it comes to it; the text
// written so far is dropped with the exception.
void append(std::string& out, const pt::ptree& node, bool root) {
  if (node.empty() && !root) {
    appendQuoted(out, node.data());
    return;
  }
  if (!node.data().empty()) refuse();
  bool array = !root;
  for (const auto& child : node) {
    if (!child.first.empty()) {
      array = false;
      break;
    }
  }
  out += array ? '[' : '{';
  bool first = true;
  for (const auto& child : node) {
    if (!first) out += ',';
    first = false;
    if (!array) {
      appendQuoted(out, child.first);
      out += ':';
    }
    append(out, child.second, false);
  }
  out += array ? ']' : '}';
}

}  // namespace

std::string writeEventGroupJson(const pt::ptree& group) {
  std::string out;
  out.reserve(128);
  append(out, group, true);
  return out;
}

}  // namespace TimelineSQLService
