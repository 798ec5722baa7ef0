// Util::Stream: a binary input file opened once, with its size measured,
// for readers that take the stream and read from it themselves (stored
// slices of log memory, binary logs). Owned by the thread that made it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Util {

struct Stream {
  // Opens the file for binary reading and measures it; the read position is
  // then at the start. A missing or unopenable file, or anything that is not
  // a regular file (a FIFO would block the opener, a directory has no
  // bytes), leaves no stream and a size of 0. Never throws.
  explicit Stream(const std::filesystem::path& path);
  ~Stream();  // closes the file
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  std::unique_ptr<std::ifstream> stream;  // null when the file could not be opened
  std::uint64_t size = 0;                 // bytes in the file; 0 without a stream
};

}  // namespace Util
