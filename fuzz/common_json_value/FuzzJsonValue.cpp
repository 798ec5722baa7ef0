// JSON text to the library's JSON values: no input may crash the reader
// (deep nesting included), a failed read raises nothing, and a value read
// must be written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Util::Json::Value value;
  bool ok = false;
  try {
    ok = Util::Json::read(text, value);
  } catch (...) {
    std::abort();  // read reports failures, it never raises
  }
  if (!ok) return 0;
  const std::string written = Util::Json::write(value);
  Util::Json::Value again;
  if (!Util::Json::read(written, again)) std::abort();
  if (Util::Json::write(again) != written) std::abort();
  (void)Util::Json::writePretty(value);
  return 0;
}
