// Checks and builds single, safe path components for names from outside.
#include "common/PathComponent.h"

#include <boost/algorithm/string/replace.hpp>

namespace Util {

bool isSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string toSafePathComponent(std::string_view text) {
  if (text.empty()) return "_";
  std::string out(text);
  for (char& c : out) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!kept) c = '_';
  }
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
