// Point-of-interest name check, byte by byte with the byte before in mind.
#include "common/PoiName.h"

#include <cstring>

namespace Kestrova {
namespace {

bool acceptedAscii(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c != 0 && std::strchr(" !\"%'()+,-./:?", c) != nullptr;
}

bool acceptedAfterC3(unsigned char c) {
  return (c >= 0x80 && c <= 0xBF) && c != 0x90 && c != 0x97 && c != 0x9E && c != 0xB0 &&
         c != 0xB7 && c != 0xBE;
}

bool acceptedAfterC2(unsigned char c) { return c == 0x8C || c == 0x9C || c == 0x9F || c == 0xB0; }

}  // namespace

bool isValidPOIName(const std::string& name) {
  unsigned char previous = 0;
  bool hasPrevious = false;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool accepted;
    if (acceptedAscii(c) || c == 0xC2 || c == 0xC3)
      accepted = true;
    else if (hasPrevious && previous == 0xC3)
      accepted = acceptedAfterC3(c);
    else if (hasPrevious && previous == 0xC2)
      accepted = acceptedAfterC2(c);
    else
      accepted = false;
    if (!accepted) return false;
    previous = c;
    hasPrevious = true;
  }
  return true;
}

}  // namespace Kestrova
