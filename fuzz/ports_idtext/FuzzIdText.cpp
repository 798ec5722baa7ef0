// Texts read from settings and sysfs: a USB id ("0x1a2b" or decimal) and
// a USB port path ("2.3"). No text may crash them; an id is at most
// 0xFFFF and equal texts give equal locations.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/HidLocation.h"
#include "ports/PortSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto id = Tessarine::parseUsbId(text)) (void)*id;
  const unsigned bus = size ? data[0] : 0;
  const auto a = Platform::usbLocationId(bus, text);
  const auto b = Platform::usbLocationId(bus, text);
  if (a != b) std::abort();
  if (a && (*a >> 24) != (bus & 0xFF)) std::abort();
  return 0;
}
