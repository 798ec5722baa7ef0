// Parsing, printing and ordering of three-number versions.
#include "tessarine/NspVersion.h"

#include <boost/lexical_cast.hpp>
#include <cstdio>
#include <exception>
#include <tuple>
#include <vector>

#include "core/Version.h"
#include "tessarine/LittleEndian.h"

NspVersion NspVersion::fromString(const std::string& text) {
  const std::vector<std::string> pieces = Holvine::breakVersion(text);
  if (pieces.size() < 3) throw boost::bad_lexical_cast();
  std::uint16_t numbers[3];
  for (int i = 0; i < 3; ++i) {
    // lexical_cast to an unsigned type accepts a leading '-' and wraps;
    // only plain digits count as a version number.
    for (char c : pieces[i])
      if (c < '0' || c > '9') throw boost::bad_lexical_cast();
    numbers[i] = boost::lexical_cast<std::uint16_t>(pieces[i]);
  }
  NspVersion version;
  version.major = static_cast<std::uint8_t>(numbers[0] & 0xFF);
  version.minor = static_cast<std::uint8_t>(numbers[1] & 0xFF);
  version.patch = numbers[2];
  return version;
}

NspVersion NspVersion::fromStringOrZero(const std::string& text) {
  try {
    return fromString(text);
  } catch (const std::exception&) {
    return NspVersion{};
  }
}

std::string NspVersion::toString() const {
  char text[24];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
  return text;
}

NspVersion NspVersion::fromBytes(const std::uint8_t* bytes) {
  NspVersion version;
  version.major = bytes[0];
  version.minor = bytes[1];
  version.patch = Tessarine::readLe16(bytes + 2);
  return version;
}

void NspVersion::toBytes(std::uint8_t* bytes) const {
  bytes[0] = major;
  bytes[1] = minor;
  Tessarine::writeLe16(bytes + 2, patch);
}

bool NspVersion::operator<(const NspVersion& other) const {
  return std::tie(major, minor, patch) < std::tie(other.major, other.minor, other.patch);
}
