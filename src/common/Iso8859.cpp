// Implementation of the ISO 8859 text conversion.
#include "common/Iso8859.h"

#include <cstdint>

namespace Util {

std::string ConvertFromISO8859(std::string bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const std::uint8_t b = static_cast<std::uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b == 0xBC) {
      out += "\xC5\x92";
    } else if (b == 0xBD) {
      out += "\xC5\x93";
    } else if (b == 0xBE) {
      out += "\xC5\xB8";
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string ConvertToISO8859(std::string text) {
  std::string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n && text[i] != '\0'; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x20) continue;
    if (c <= 0x7A || (c >= 0xA1 && c <= 0xBF)) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xC0 && c <= 0xDF) {
      // The continuation is the next byte, or 0 when the text ends here
      // (at its end or at its terminating zero byte).
      std::uint8_t next = 0;
      if (i + 1 < n && text[i + 1] != '\0') next = static_cast<std::uint8_t>(text[++i]);
      if (c == 0xC5 && next == 0x92)
        out += static_cast<char>(0xBC);
      else if (c == 0xC5 && next == 0x93)
        out += static_cast<char>(0xBD);
      else if (c == 0xC5 && next == 0xB8)
        out += static_cast<char>(0xBE);
      else
        out += static_cast<char>((((c & 0x1F) << 6) | (next & 0x3F)) & 0xFF);
    }
    // 0x7B-0xA0 and the leads of longer sequences are dropped. The
    // continuation bytes of a dropped three- or four-byte character go
    // with it, so none of them reaches the watch as a letter of its own.
    if (c >= 0xE0 && c <= 0xF7) {
      int continuations = c <= 0xEF ? 2 : 3;
      while (continuations-- > 0 && i + 1 < n &&
             (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80)
        ++i;
    }
  }
  return out;
}

}  // namespace Util
