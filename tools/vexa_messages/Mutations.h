// Random messages for the randomised decoder tests: messages of a pool with
// a few random edits (bit flips, bytes that mean something in the format,
// deletions, insertions, splices from other messages, cuts; the 8-byte
// header is left alone), and random bytes after a header. Deterministic for
// a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "MessageWriter.h"

namespace VexaTestKit {

class Mutator {
 public:
  Mutator(std::vector<Bytes> pool, std::uint32_t seed);

  // A message of the pool with 1 to 6 edits.
  Bytes next();
  // The header, then up to maxLength random bytes (one in eight a NUL).
  Bytes randomAfter(const std::string& header, std::size_t maxLength);

 private:
  std::size_t pick(std::size_t n);

  std::vector<Bytes> mPool;
  std::mt19937 mRandom;
};

}  // namespace VexaTestKit
