// JSON text of any content through the JSON adapter's readers, and the
// trees they give back out as JSON: no crash, hang or sanitizer report;
// the type error is the only failure.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "sync/JSONAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using Ombrel::JSONAdapter;
  try {
    const JSONAdapter::Tree tree = JSONAdapter::deserializeToPtree(text, size % 2 == 0);
    // Every member back out by a rule of each kind.
    JSONAdapter::Tree rules;
    for (const auto& [name, child] : tree) {
      for (const char* type : {"uint8", "int16", "uint32", "float", "string", "array"}) {
        JSONAdapter::Tree& rule = rules.add_child("node", JSONAdapter::Tree());
        rule.put("<xmlattr>.target", name);
        rule.put("<xmlattr>.type", type);
      }
    }
    try {
      JSONAdapter::serialize(JSONAdapter::convert(tree, rules, nullptr, true));
    } catch (const std::runtime_error&) {
      // The same target twice: the type error.
    }
  } catch (const std::runtime_error&) {
    // Not an object.
  }
  const JSONAdapter::Tree list = JSONAdapter::deserializeArrayToPtree(text, "e");
  JSONAdapter::convertArray(list, "e", "string");
  return 0;
}
