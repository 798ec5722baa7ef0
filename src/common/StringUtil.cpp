// Implementation of the text helpers: JSON and XML text of property trees,
// hexadecimal parsing and printing, escapes and formatting.
#include "common/StringUtil.h"

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/Json.h"
#include "core/Exceptions.h"

namespace pt = boost::property_tree;

namespace Util {

namespace {

// True when the JSON text from position start nests arrays and objects
// deeper than the limit. Brackets inside strings do not count.
bool nestedTooDeeply(const std::string& text, std::size_t start, unsigned limit) {
  unsigned depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Compact JSON of node appended to out: the root always an object, a node
// without children its value, a node whose children all have empty keys
// an array. A root with a value or a node with both a value and children
// throws the property-tree writer's message as std::runtime_error.
void appendJson(std::string& out, const pt::ptree& node, bool root) {
  if (node.empty() && !root) {
    Json::appendString(out, node.data(), Json::StringForm::kPropertyTree);
    return;
  }
  if (!node.data().empty())
    throw std::runtime_error(
        "<unspecified file>: ptree contains data that cannot be represented in JSON format");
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
      Json::appendString(out, child.first, Json::StringForm::kPropertyTree);
      out += ':';
    }
    appendJson(out, child.second, false);
  }
  out += array ? ']' : '}';
}

// --- XML in the property-tree writer's form (tab indents, one per level) ----

// What a child of a tree stands for in XML. Only keys starting with '<'
// can be one of the writer's special keys.
enum class XmlChild { Element, Attributes, Text, Comment };

XmlChild xmlChildOf(const std::string& key) {
  if (key.empty() || key[0] != '<') return XmlChild::Element;
  if (key == "<xmlattr>") return XmlChild::Attributes;
  if (key == "<xmltext>") return XmlChild::Text;
  if (key == "<xmlcomment>") return XmlChild::Comment;
  return XmlChild::Element;
}

// Text with the writer's entities; a text of spaces only starts with &#32;
// so that it reads back as it is. Runs without entities are copied whole.
void appendXmlText(std::string& out, const std::string& text) {
  if (text.empty()) return;
  if (text.find_first_not_of(' ') == std::string::npos) {
    out += "&#32;";
    out.append(text.size() - 1, ' ');
    return;
  }
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const char* entity;
    switch (*p) {
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '&':
        entity = "&amp;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      default:
        continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += entity;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void appendXmlIndent(std::string& out, int indent) {
  if (indent > 0) out.append(static_cast<std::size_t>(indent), '\t');
}

// An element without children at the indent (0 and up).
void appendXmlLeaf(std::string& out, const std::string& key, const std::string& text, int indent) {
  appendXmlIndent(out, indent);
  out += '<';
  out += key;
  if (text.empty()) {
    out += "/>\n";
  } else {
    out += '>';
    appendXmlText(out, text);
    out += "</";
    out += key;
    out += ">\n";
  }
}

// One element at the indent (-1 for the root, which writes only what it
// holds), as the property-tree writer lays it out. With a source, the
// elements at its depth below this one come from it first.
void appendXmlElement(std::string& out, const std::string& key, const pt::ptree& node, int indent,
                      const XmlElementSource* source = nullptr) {
  // Most nodes are leaves: written without looking at anything else.
  if (node.empty() && indent >= 0) {
    appendXmlLeaf(out, key, node.data(), indent);
    return;
  }

  // One pass over the children for the layout; the first attribute node
  // counts, as the writer's own lookup finds it. The walk is bound by
  // memory latency (every node a separate allocation), so this short loop
  // also touches the children's and grandchildren's nodes: the processor
  // fetches them side by side here rather than one by one as the writing
  // reaches them.
  bool hasElements = false;
  bool hasAttributesOnly = node.data().empty();
  bool allLeaves = true;
  const pt::ptree* attributes = nullptr;
  for (const auto& child : node) {
    const XmlChild kind = xmlChildOf(child.first);
    if (!child.second.empty()) {
      allLeaves = false;
      std::size_t leaves = 0;
      for (const auto& grandchild : child.second) leaves += grandchild.second.empty();
      const volatile std::size_t touched = leaves;
      (void)touched;
    }
    if (kind == XmlChild::Attributes) {
      if (!attributes) attributes = &child.second;
    } else {
      hasAttributesOnly = false;
      if (kind != XmlChild::Text) hasElements = true;
    }
  }

  if (indent >= 0) {
    appendXmlIndent(out, indent);
    out += '<';
    out += key;
    if (attributes) {
      for (const auto& attribute : *attributes) {
        out += ' ';
        out += attribute.first;
        out += "=\"";
        appendXmlText(out, attribute.second.data());
        out += '"';
      }
    }
    if (hasAttributesOnly) {
      out += "/>\n";
    } else {
      out += '>';
      if (hasElements) out += '\n';
    }
  }

  const auto appendText = [&](const std::string& text) {
    if (hasElements) appendXmlIndent(out, indent + 1);
    appendXmlText(out, text);
    if (hasElements) out += '\n';
  };
  if (!node.data().empty()) appendText(node.data());
  for (const auto& child : node) {
    switch (xmlChildOf(child.first)) {
      case XmlChild::Attributes:
        break;
      case XmlChild::Comment:
        appendXmlIndent(out, indent + 1);
        out += "<!--";
        out += child.second.data();
        out += "-->\n";
        break;
      case XmlChild::Text:
        appendText(child.second.data());
        break;
      case XmlChild::Element:
        if (allLeaves)
          appendXmlLeaf(out, child.first, child.second.data(), indent + 1);
        else if (!source)
          appendXmlElement(out, child.first, child.second, indent + 1);
        else if (indent + 1 < source->depth)
          appendXmlElement(out, child.first, child.second, indent + 1, source);
        else if (!source->write(out, child.first, child.second))
          appendXmlElement(out, child.first, child.second, indent + 1);
    }
  }

  if (indent >= 0 && !hasAttributesOnly) {
    if (hasElements) appendXmlIndent(out, indent);
    out += "</";
    out += key;
    out += ">\n";
  }
}

}  // namespace

std::string toJsonString(const pt::ptree& tree) {
  std::string out;
  out.reserve(128);
  appendJson(out, tree, true);
  return out;
}

void appendJsonString(std::string& out, const pt::ptree& tree) { appendJson(out, tree, true); }

std::string toXmlString(const pt::ptree& tree, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  appendXmlElement(out, std::string(), tree, -1);
  return out;
}

std::string toXmlString(const pt::ptree& tree, std::size_t sizeHint,
                        const XmlElementSource& source) {
  if (!source.write || source.depth < 0) return toXmlString(tree, sizeHint);
  std::string out;
  out.reserve(sizeHint);
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  appendXmlElement(out, std::string(), tree, -1, &source);
  return out;
}

void appendXmlElementText(std::string& out, const std::string& key, const pt::ptree& node,
                          int depth) {
  appendXmlElement(out, key, node, depth < 0 ? 0 : depth);
}

pt::ptree jsonStringToTree(const std::string& text) {
  pt::ptree tree;
  if (text.empty()) return tree;
  std::stringstream in(text);
  read_json_thread_safe(in, tree);
  return tree;
}

void read_json_thread_safe(std::stringstream& in, pt::ptree& out) {
  static std::mutex jsonMutex;
  std::lock_guard<std::mutex> lock(jsonMutex);
  // The parser recurses once per nesting level; a hostile document must
  // not be able to exhaust the stack.
  const std::streampos position = in.tellg();
  const std::size_t start = position > 0 ? static_cast<std::size_t>(position) : 0;
  if (nestedTooDeeply(in.str(), start, kMaxJsonDepth))
    throw std::runtime_error("JSON document nested too deeply");
  try {
    pt::read_json(in, out);
  } catch (const pt::json_parser_error& e) {
    throw std::runtime_error(e.what());
  }
}

std::string HexToString(unsigned int value) { return Format("0x%04x", value); }

unsigned int StringToHex(const std::string& text) { return boost::lexical_cast<HexTo>(text).value; }

unsigned int StringToHexBuffer(const std::string& text, std::uint8_t* buffer,
                               unsigned int capacity) {
  if (buffer == nullptr) capacity = 0;
  unsigned int stored = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of(",|:", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) {
      const unsigned int value = StringToHex(text.substr(pos, end - pos));
      if (stored >= capacity) return 0xFFFFFFFF;
      buffer[stored++] = static_cast<std::uint8_t>(value & 0xFF);
    }
    pos = end + 1;
  }
  return stored;
}

std::string BufferToHexString(const std::uint8_t* buffer, unsigned int length) {
  HOLVINE_ASSERT(buffer != nullptr || length == 0);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  if (length == 0) return text;
  text.reserve(static_cast<std::size_t>(length) * 3 - 1);
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[buffer[i] >> 4];
    text += kDigits[buffer[i] & 0x0F];
  }
  return text;
}

unsigned int asciiStringToHexBuffer(std::uint8_t* out, unsigned int outLength, const char* hex,
                                    std::size_t hexLength) {
  if (hexLength == 0 || outLength == 0) return 0;
  HOLVINE_ASSERT(out != nullptr && hex != nullptr);
  std::size_t i = 0;
  for (; i < hexLength && i / 2 < outLength; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(hex[i]);
    std::uint8_t nibble;
    if (c < ':')
      nibble = static_cast<std::uint8_t>(c - '0');
    else if (c < 'a')
      nibble = static_cast<std::uint8_t>(c - '7');
    else
      nibble = static_cast<std::uint8_t>(c - 'W');
    std::uint8_t& byte = out[i / 2];
    if (i % 2 == 0)
      byte = static_cast<std::uint8_t>(nibble << 4);
    else
      byte = static_cast<std::uint8_t>(nibble | (byte & 0xF0));
  }
  return static_cast<unsigned int>(i / 2 + i % 2);
}

unsigned int hexBufferToAsciiString(char* out, unsigned int outLength, const std::uint8_t* in,
                                    std::size_t inLength) {
  if (inLength == 0 || outLength < 2) return 0;
  HOLVINE_ASSERT(out != nullptr && in != nullptr);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const unsigned int limit = outLength & ~1u;
  unsigned int written = 0;
  for (std::size_t i = 0; i < inLength && written < limit; ++i) {
    out[written++] = kDigits[in[i] >> 4];
    out[written++] = kDigits[in[i] & 0x0F];
  }
  return written;
}

std::string toHexString(const std::string& decimal) {
  const long value = std::strtol(decimal.c_str(), nullptr, 10);
  return Format("%lx", static_cast<unsigned long>(value));
}

std::string convertUnicodeEscapes(std::string& text) {
  const std::size_t n = text.size();
  std::string result;
  result.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    if (i + 6 <= n && text[i] == '\\' && text[i + 1] == 'u') {
      const char digits[5] = {text[i + 2], text[i + 3], text[i + 4], text[i + 5], '\0'};
      const unsigned long value = std::strtoul(digits, nullptr, 16);
      if (value == 0) {
        i += 2;
      } else {
        result += static_cast<char>(value & 0xFF);
        i += 6;
      }
      continue;
    }
    result += text[i];
    ++i;
  }
  return result;
}

std::wstring StringToWString(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) wide += static_cast<wchar_t>(static_cast<signed char>(c));
  return wide;
}

std::string tolower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Format(const char* format, ...) {
  // vsnprintf fails (negative result) on an encoding error, which no
  // buffer size cures; give up with an empty text once the buffer is large.
  constexpr std::size_t kGiveUpSize = 1 << 20;
  std::vector<char> buffer(100);
  while (true) {
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (result < 0) {
      if (buffer.size() >= kGiveUpSize) return std::string();
      buffer.resize(buffer.size() * 2);
    } else if (static_cast<std::size_t>(result) >= buffer.size()) {
      buffer.resize(static_cast<std::size_t>(result) + 1);
    } else {
      return std::string(buffer.data(), static_cast<std::size_t>(result));
    }
  }
}

}  // namespace Util
