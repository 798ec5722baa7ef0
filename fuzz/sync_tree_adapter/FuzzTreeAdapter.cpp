// A rule element and a source tree cut from the input (XML, separated by
// the first NUL byte) through TreeAdapter::convert forward and reverse and
// the JSON adapter's rule form: no crash, hang or sanitizer report;
// standard exceptions are the only failures.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/Log.h"
#include "core/XmlFile.h"
#include "sync/JSONAdapter.h"
#include "sync/TreeAdapter.h"

namespace {

using Tree = boost::property_tree::ptree;

void convert(const TreeAdapter& adapter, Tree& target, const Tree& source, bool reverse) {
  try {
    adapter.convert(target, source, reverse, "fuzz@example.com");
  } catch (const std::exception&) {
    // Ends the conversion; what was written stays.
  }
  try {
    Ombrel::JSONAdapter::serialize(
        Ombrel::JSONAdapter::convert(target, adapter.getRuleTree(), nullptr, reverse));
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  Tree rules, source;
  try {
    Holvine::readXmlText(input.substr(0, cut), rules);
    if (cut != std::string::npos) Holvine::readXmlText(input.substr(cut + 1), source);
  } catch (const std::exception&) {
    return 0;
  }
  if (rules.empty()) return 0;
  const Tree& element = rules.front().second;
  const TreeAdapter adapter("fuzz", element, element.get<std::string>("<xmlattr>.format", ""));
  Tree forward;
  convert(adapter, forward, source, false);
  Tree reverse = source;  // reverse into a target that already holds data
  convert(adapter, reverse, forward, true);
  convert(adapter, source, source, true);  // the target is the source
  return 0;
}
