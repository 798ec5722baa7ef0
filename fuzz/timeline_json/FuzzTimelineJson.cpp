// The common JSON writer, which the timeline store uses for its event
// groups, against the property-tree JSON writer whose bytes stored events
// were made with: for any tree, both give the same text or both refuse it. Input
// starting with '{' or '[' is read as JSON; anything else builds a tree
// line by line ("path=value" puts, "+path=value" adds a sibling), which
// also makes nodes with a value and children, and empty keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/json_parser.hpp>

#include "common/StringUtil.h"

namespace pt = boost::property_tree;

namespace {

pt::ptree treeFromLines(const std::string& text) {
  pt::ptree tree;
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line) && ++count <= 64) {
    const bool add = !line.empty() && line[0] == '+';
    if (add) line.erase(0, 1);
    const std::size_t equals = line.find('=');
    const std::string path = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (path.size() > 64) continue;
    if (add)
      tree.add(path, value);
    else
      tree.put(path, value);
  }
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pt::ptree tree;
  if (!text.empty() && (text[0] == '{' || text[0] == '[')) {
    try {
      tree = Util::jsonStringToTree(text);
    } catch (const std::runtime_error&) {
      return 0;
    }
  } else {
    tree = treeFromLines(text);
  }
  std::string reference, ours;
  bool referenceRefused = false, oursRefused = false;
  try {
    std::ostringstream out;
    pt::write_json(out, tree, false);
    reference = out.str();
    if (!reference.empty() && reference.back() == '\n') reference.pop_back();
  } catch (const pt::json_parser_error&) {
    referenceRefused = true;
  }
  try {
    ours = Util::toJsonString(tree);
  } catch (const std::runtime_error&) {
    oursRefused = true;
  }
  if (referenceRefused != oursRefused || reference != ours) std::abort();
  return 0;
}
