// The storability checks and file name parts of the index tree helpers.
#include "storage/IndexTree.h"

#include "common/PathComponent.h"

namespace Holvine::IndexTree {
namespace {

// Takes an unsigned char because a signed char would turn bytes from 0x80 up negative and fail the
// range test. Multi-byte characters pass byte by byte, without a check that they form valid UTF-8.
bool isNameByte(unsigned char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

}  // namespace

bool isElementName(const std::string& key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!isNameByte(static_cast<unsigned char>(key[i]), i == 0)) return false;
  return true;
}

// Recurses through the children; the key of the root itself is not seen here.
bool isStorableTree(const ptree& tree) {
  if (!isStorableText(tree.data())) return false;
  for (const auto& child : tree) {
    // The property tree's key for attributes has to be tested first, since its '<' would fail
    // isElementName.
    if (child.first == "<xmlattr>") {
      if (!isStorableText(child.second.data())) return false;
      // empty() here means no children, so an attribute may carry text but nothing nested.
      for (const auto& attribute : child.second)
        if (!isElementName(attribute.first) || !attribute.second.empty() ||
            !isStorableText(attribute.second.data()))
          return false;
    } else if (!isElementName(child.first) || !isStorableTree(child.second)) {
      return false;
    }
  }
  return true;
}

bool isStorablePath(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    // "a..b" gives an empty middle part and "a." an empty last one (start equals the size, which
    // substr allows); both are refused.
    if (!isElementName(path.substr(start, dot == std::string::npos ? dot : dot - start)))
      return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

std::string fileNamePart(const std::string& text) {
  if (text.empty() || Util::isSafePathComponent(text)) return text;
  return Util::toSafePathComponent(text);
}

}  // namespace Holvine::IndexTree
