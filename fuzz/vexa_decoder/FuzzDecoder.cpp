// Binary messages come from devices: decoding any byte string must end,
// raise nothing but VexaException and read nothing outside the message.
// Each input is decoded into a fresh descriptor set, once in stream order
// and once with the descriptor pre-pass, from a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../VexaFuzzSupport.h"
#include "RecordingDecoder.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const VexaFuzz::ExactInput input(data, size);
  for (bool prePass : {false, true}) {
    BZML::ZmlParser parser;
    VexaTestKit::RecordingDecoder decoder(parser.getDescriptor(), prePass, false);
    try {
      parser.decodeWith(decoder, input.data(), input.size());
    } catch (const VexaException&) {
    } catch (...) {
      std::abort();
    }
  }
  return 0;
}
