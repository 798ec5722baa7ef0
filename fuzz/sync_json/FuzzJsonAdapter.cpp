// JSON text of any content through the JSON adapter's readers, and the
// trees they give back out as JSON: no crash, hang or sanitizer report;
// the type error is the only failure. The trees read straight from the
// text must be those made through the JSON document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "sync/JSONAdapter.h"

namespace {

using Ombrel::JSONAdapter;

// The tree through the document, or the type error's text.
std::string throughDocument(const std::string& text, bool includeNulls, JSONAdapter::Tree& tree) {
  try {
    JSONAdapter::Tree made = JSONAdapter::convert(JSONAdapter::deserialize(text), includeNulls);
    tree.swap(made);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return std::string();
}

void checkAgainstDocument(const std::string& text, bool includeNulls) {
  JSONAdapter::Tree expected;
  const std::string expectedError = throughDocument(text, includeNulls, expected);
  try {
    const JSONAdapter::Tree tree = JSONAdapter::deserializeToPtree(text, includeNulls);
    if (!expectedError.empty() || !(tree == expected)) std::abort();
  } catch (const std::runtime_error& e) {
    if (expectedError != e.what()) std::abort();
  }
  JSONAdapter::Value value;
  const bool array = Util::Json::read(text, value) && value.type() == JSONAdapter::Value::array_type;
  const JSONAdapter::Tree list = JSONAdapter::deserializeArrayToPtree(text, "e");
  if (!(list == (array ? JSONAdapter::convertArray("e", value.get_array(), false) : JSONAdapter::Tree())))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkAgainstDocument(text, size % 2 == 0);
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
