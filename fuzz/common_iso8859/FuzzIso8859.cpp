// ISO 8859 device text and UTF-8: no input may read past its end, and
// device text converted to UTF-8 and back keeps every byte up to its first
// zero byte except the characters the device fields do not take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Iso8859.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Util::ConvertToISO8859(bytes);

  std::string expected;
  for (unsigned char c : bytes) {
    if (c == 0) break;
    if (c < 0x20 || (c >= 0x7B && c <= 0x7F)) continue;
    expected += static_cast<char>(c);
  }
  if (Util::ConvertToISO8859(Util::ConvertFromISO8859(bytes)) != expected) std::abort();
  return 0;
}
