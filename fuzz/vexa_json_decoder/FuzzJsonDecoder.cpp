// Binary messages come from devices: decoding any byte string with the
// json decoder must end, raise nothing but the codec's exception or a
// refused value, and read nothing outside the message; encoding what was
// decoded must not fail either. The input is copied to a buffer of exactly
// its size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../VexaFuzzSupport.h"
#include "DecoderWorkout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const VexaFuzz::ExactInput input(data, size);
  std::string what;
  if (VexaTestKit::workJsonDecoder(input.data(), input.size(), &what) ==
      VexaTestKit::Outcome::Unexpected) {
    std::fprintf(stderr, "unexpected exception: %s\n", what.c_str());
    std::abort();
  }
  return 0;
}
