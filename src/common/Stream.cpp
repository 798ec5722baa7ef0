// Util::Stream: opening and measuring a binary input file.
#include "common/Stream.h"

#include <system_error>

namespace Util {

Stream::Stream(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
  if (!file->is_open()) return;
  file->seekg(0, std::ios::end);
  const std::streamoff end = file->tellg();
  file->seekg(0, std::ios::beg);
  if (!*file || end < 0) return;
  size = static_cast<std::uint64_t>(end);
  stream = std::move(file);
}

Stream::~Stream() {
  if (stream) stream->close();
}

}  // namespace Util
