// The device catalogue reader on outside text: a document is either read
// (and its rows listed) or rejected with HolvineException, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/Exceptions.h"
#include "device/DeviceCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto catalogue = Tessarine::readDeviceCatalogue(in);
    for (const auto* row : Tessarine::catalogueRows(catalogue)) {
      (void)row->get<std::string>("<xmlattr>.name", "");
      (void)row->get_child_optional("port.match");
    }
  } catch (const HolvineException&) {
  }
  return 0;
}
