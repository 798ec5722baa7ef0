// Shared part of the message codec's fuzz targets: logging silenced once,
// and the input copied to a buffer of exactly its size, so the sanitizer
// sees any read beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Log.h"

namespace VexaFuzz {

class ExactInput {
 public:
  ExactInput(const std::uint8_t* data, std::size_t size) : mSize(size) {
    static const bool quiet = [] {
      Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
      return true;
    }();
    (void)quiet;
    if (size > 0) mBytes = std::make_unique<std::uint8_t[]>(size);
    for (std::size_t i = 0; i < size; ++i) mBytes[i] = data[i];
  }
  const std::uint8_t* data() const { return mBytes.get(); }
  std::size_t size() const { return mSize; }

 private:
  std::unique_ptr<std::uint8_t[]> mBytes;
  std::size_t mSize;
};

}  // namespace VexaFuzz
