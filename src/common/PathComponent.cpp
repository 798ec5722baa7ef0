// Checks and builds single, safe path components for names from outside.
#include "common/PathComponent.h"

#include <boost/algorithm/string/replace.hpp>

#include "common/FileUtil.h"

namespace Util {

namespace {

constexpr std::size_t kHashDigits = 16;
constexpr std::size_t kMaxKeptExtension = 16;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the longest start of text of at most limit bytes that
// does not end inside a multi-byte UTF-8 character.
std::size_t utf8Cut(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && isUtf8Continuation(text[cut])) --cut;
  return cut;
}

}  // namespace

bool isSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string toSafePathComponent(std::string_view text, std::size_t maxBytes) {
  if (text.empty()) return "_";
  std::string out(text);
  for (char& c : out) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return fitPathComponent(out, maxBytes);
}

std::string fitPathComponent(std::string_view name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  const std::string digest =
      calcChecksum(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  std::string hash = "~";
  hash.append(digest, 0, kHashDigits);
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension)
    extension = name.substr(dot);
  if (hash.size() + extension.size() > maxBytes) extension = {};
  if (hash.size() > maxBytes) return hash.substr(1, maxBytes);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  std::string out(stem.substr(0, utf8Cut(stem, maxBytes - hash.size() - extension.size())));
  out += hash;
  out += extension;
  return out;
}

void deSlash(std::string& text) {
  // replace_all works left to right and never rescans what it put in.
  boost::algorithm::replace_all(text, "\\\\\\", "/");
  boost::algorithm::replace_all(text, "\\\\", "/");
  boost::algorithm::replace_all(text, "\\", "/");
  boost::algorithm::replace_all(text, "/./", "/");
}

}  // namespace Util
