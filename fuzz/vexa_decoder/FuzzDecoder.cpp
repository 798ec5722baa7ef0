// Binary messages come from devices: decoding any byte string must end,
// raise nothing but VexaException and read nothing outside the message.
// Each input is decoded into a fresh descriptor set, once in stream order
// and once with the descriptor pre-pass, from a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "RecordingDecoder.h"
#include "core/Log.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  std::unique_ptr<std::uint8_t[]> exact;
  if (size > 0) exact = std::make_unique<std::uint8_t[]>(size);
  for (std::size_t i = 0; i < size; ++i) exact[i] = data[i];

  for (bool prePass : {false, true}) {
    BZML::ZmlParser parser;
    VexaTestKit::RecordingDecoder decoder(parser.getDescriptor(), prePass, false);
    try {
      parser.decodeWith(decoder, exact.get(), size);
    } catch (const VexaException&) {
    } catch (...) {
      std::abort();
    }
  }
  return 0;
}
