// Runs one message through a whole decoder and back: the markup decoder
// (tree, XML text, the tree encoded again) or the JSON decoder (document,
// timeline documents, embedded output, the document encoded again), each
// from a fresh descriptor set. Shared by the fuzz targets and the
// randomised tests of the decoders; the caller passes a buffer of exactly
// the message's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VexaTestKit {

enum class Outcome {
  Decoded,     // decoded (and encoded again)
  Rejected,    // VexaException: not a message
  Refused,     // a value the tree or JSON refuses (an alias count that is no number)
  Unexpected,  // any other exception: a fault
};

Outcome workMarkupDecoder(const std::uint8_t* data, std::size_t size, std::string* what = nullptr);
Outcome workJsonDecoder(const std::uint8_t* data, std::size_t size, std::string* what = nullptr);

}  // namespace VexaTestKit
