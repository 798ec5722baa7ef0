// Internal to the file utilities: the whole-stream reader behind
// readFileToBuffer, open to tests so that short reads and oversized
// streams can be played without real files of that kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

namespace Util::detail {

// Measures the stream by seeking to its end, rewinds it and reads that
// many bytes. True only when the size was known, at most kMaxReadFileSize,
// and every byte was read; buffer and size are set only then. The name is
// used in log lines.
bool readStreamToBuffer(std::istream& in, const char* name, std::unique_ptr<std::uint8_t[]>& buffer,
                        std::size_t& size);

}  // namespace Util::detail
