// An adapter rule document of any content: reading it fails only with the
// tree library's errors, and lookups agree with what was registered.
#include <boost/property_tree/exceptions.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/ServiceAdapterFactory.h"

namespace {

class FuzzFactory : public ServiceAdapterFactory {
 public:
  FuzzFactory() = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzFactory factory;
  try {
    factory.init(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const boost::property_tree::ptree_error&) {
    // Parse errors and missing names; what was registered before stays.
  }
  for (const char* name : {"Kestrova", "", "a"}) {
    const auto set = factory.getAdapter(name);
    if (static_cast<bool>(set) != factory.hasAdapter(name)) std::abort();
    if (set && set->getName() != name) std::abort();
  }
  return 0;
}
