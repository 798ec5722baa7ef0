// Cutting the samples element out of stored log text: every input
// character ends up in exactly one of the two outputs, and the outputs
// only add the tags the slicing writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/FileUtil.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + what.size()))
    ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (bool stop : {false, true}) {
    std::istringstream in(input);
    std::stringstream rest, slice;
    Util::streamNodeSlice("Samples", in, rest, slice, stop);
    const std::string open = "<Samples>";
    const std::string close = "</Samples>";
    if (slice.str().compare(0, open.size(), open) != 0) std::abort();
    // rest gets one added close per element entered; slice gets the open.
    const std::size_t consumed = size - static_cast<std::size_t>(in.rdbuf()->in_avail());
    const std::size_t added = rest.str().size() + slice.str().size() - open.size();
    if (added < consumed || (added - consumed) % close.size() != 0) std::abort();
    if ((added - consumed) / close.size() > count(rest.str(), close)) std::abort();
  }
  return 0;
}
