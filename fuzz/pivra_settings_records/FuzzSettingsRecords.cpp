// The watch's settings record list is outside input: every key and value
// length is checked against the buffer, so no read leaves it, and no key
// builds a tree too deep to take apart.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platformdevices/pivra/PivraSettingsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // Exactly size bytes on the heap, so any read past them is caught.
  const std::vector<std::uint8_t> buffer(data, data + size);
  parseVintaSettings(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  return 0;
}
