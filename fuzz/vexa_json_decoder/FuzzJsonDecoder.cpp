// Binary messages come from devices: decoding any byte string with the
// json decoder must end, raise nothing but the codec's exception or a
// refused value, and read nothing outside the message; encoding what was
// decoded must not fail either. The input is copied to a buffer of exactly
// its size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "DecoderWorkout.h"
#include "core/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  std::unique_ptr<std::uint8_t[]> exact;
  if (size > 0) exact = std::make_unique<std::uint8_t[]>(size);
  for (std::size_t i = 0; i < size; ++i) exact[i] = data[i];
  std::string what;
  if (VexaTestKit::workJsonDecoder(exact.get(), size, &what) == VexaTestKit::Outcome::Unexpected) {
    std::fprintf(stderr, "unexpected exception: %s\n", what.c_str());
    std::abort();
  }
  return 0;
}
