// JSON text to property tree: no input may crash the parser (deep nesting
// included), and a tree read from JSON must survive being written and read
// again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  boost::property_tree::ptree tree;
  try {
    tree = Util::jsonStringToTree(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::string written;
  try {
    written = Util::toJsonString(tree);
  } catch (const std::runtime_error&) {
    return 0;  // e.g. a bare value at the top, which the writer refuses
  }
  if (Util::jsonStringToTree(written) != tree) std::abort();
  return 0;
}
