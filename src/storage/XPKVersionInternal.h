// KTX::XPKVersionInternal: firmware versions of three numbers packed into
// one 32-bit value, as the firmware records and the firmware checks compare
// them. Stateless.
#pragma once

#include <cstdint>
#include <string>

namespace KTX {

struct XPKVersionInternal {
  // The dotted text (three numbers, as NspVersion reads them) packed as
  // first | second << 8 | third << 16: bits 0-7 the first number, 8-15 the
  // second, 16-31 the third. 0 for a text that is no such version (fewer
  // than three numbers, a part that is not a number). Never throws.
  static std::uint32_t fromString(const std::string& text);

  // The ordering key of a packed value: first << 24 | second << 16 | third,
  // so that keys compare by first, then second, then third number.
  static std::uint32_t orderKey(std::uint32_t value);
};

}  // namespace KTX
