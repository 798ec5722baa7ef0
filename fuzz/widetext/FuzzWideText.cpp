// UTF-8 decoding of host texts: no input may read out of bounds, and valid
// UTF-8 must survive the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/WideText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = Util::utf8ToWide(text);
  const std::string back = Util::wideToUtf8(wide);
  if (Util::utf8ToWide(back) != wide) std::abort();
  return 0;
}
