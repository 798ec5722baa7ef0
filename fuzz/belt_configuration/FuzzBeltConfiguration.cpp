// The belt's device configuration reply is device text: whatever it holds,
// reading the memory entries must not throw, and a text that does not
// parse gives no sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platformdevices/sorvel/WendleDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  WendleDevice::MemorySizes sizes;
  const bool parsed = WendleDevice::parseMemorySizes(text, sizes);
  if (!parsed && !sizes.empty()) std::abort();
  for (const auto& [type, bytes] : sizes)
    if (type.empty()) std::abort();
  return 0;
}
