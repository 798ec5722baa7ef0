// Packing and ordering of firmware version values.
#include "storage/XPKVersionInternal.h"

#include <exception>

#include "tessarine/NspVersion.h"

namespace KTX {

std::uint32_t XPKVersionInternal::fromString(const std::string& text) {
  try {
    const NspVersion version = NspVersion::fromString(text);
    return std::uint32_t{version.major} | std::uint32_t{version.minor} << 8 |
           std::uint32_t{version.patch} << 16;
  } catch (const std::exception&) {
    return 0;
  }
}

std::uint32_t XPKVersionInternal::orderKey(std::uint32_t value) {
  return (value & 0xFFu) << 24 | ((value >> 8) & 0xFFu) << 16 | value >> 16;
}

}  // namespace KTX
