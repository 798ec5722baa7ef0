// A binary log file of any content read by the log library as a stored
// binary log: the 4-byte tag, the window it sets and every record read
// from the file are checked; nothing may be read outside the file and no
// failure may escape.
//
// Input: byte 0 holds flags (bits 0-1 the log option version: none, "1.0",
// "2.0" or "2.0.1"; 4 the ZML layout); the rest is the file.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ExerciseFuzzOptions.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;

class FuzzLibrary : public Holvine::LogLibrary {
 public:
  FuzzLibrary() = default;
};

const fs::path& root() {
  static const Scratch::ScratchDir dir = [] {
    // Every line is made (so the messages' arguments are checked too); the
    // harness drops them.
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    return Scratch::ScratchDir("holvine-fuzz-binlog");
  }();
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static FuzzLibrary library;
  const std::uint8_t flags = data[0];
  static const char* const kVersions[] = {"", "1.0", "2.0", "2.0.1"};
  const fs::path file = root() / "log.bin";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  boost::property_tree::ptree tree;
  library.readBinaryLogFile(ExerciseFuzz::logOptions(kVersions[flags & 3]), file, tree,
                            (flags & 4) != 0);
  return 0;
}
