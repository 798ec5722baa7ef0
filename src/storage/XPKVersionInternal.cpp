// Packing and ordering of firmware version values.
#include "storage/XPKVersionInternal.h"

#include "tessarine/NspVersion.h"

namespace KTX {

// Packs a three-number version with the first number lowest, and rearranges such a value so that
// plain integer comparison orders versions.
std::uint32_t XPKVersionInternal::fromString(const std::string& text) {
  const NspVersion version = NspVersion::fromStringOrZero(text);
  return std::uint32_t{version.major} | std::uint32_t{version.minor} << 8 |
         std::uint32_t{version.patch} << 16;
}

// Packed 2.1.3 is 0x00030102; its key 0x02010003 exceeds 0x01090009 for 1.9.9.
std::uint32_t XPKVersionInternal::orderKey(std::uint32_t value) {
  return (value & 0xFFu) << 24 | ((value >> 8) & 0xFFu) << 16 | value >> 16;
}

}  // namespace KTX
