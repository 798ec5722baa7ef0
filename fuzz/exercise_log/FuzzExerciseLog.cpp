// Mutated exercise logs fed to the exercise log parser: as a stored slice
// (records of a u16 length and a block) from a buffer and from a stream, or
// as a PMEM memory image walked slice by slice; the log options describe
// the shot and catch mark locations and the distance sources, so every
// episodic record kind is decoded. Nothing may be read outside
// the input, and every failure must be one the parser reports.
//
// Input: byte 0 holds flags (bits 0-1 the log option version: none, "1.0",
// "2.0" or "2.0.1"; 4 JSON containers; 8 the ZML layout; 16 the rest is a
// memory image with its RAT at 0; 32 repair the RAT's check byte); the rest
// is the slice or the image.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "ExerciseFuzzOptions.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemLogger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    // Every line is made (so the messages' arguments are checked too); the
    // harness drops them.
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    return true;
  }();
  (void)quiet;
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t flags = data[0];
  static const char* const kVersions[] = {"", "1.0", "2.0", "2.0.1"};
  const boost::property_tree::ptree& options = ExerciseFuzz::logOptions(kVersions[flags & 3]);
  const auto kind =
      (flags & 4) ? Holvine::LogContainer::CONTAINER_JSON : Holvine::LogContainer::CONTAINER_PTREE;
  // An exact-size copy, so the sanitizer sees any read past the input.
  std::vector<unsigned char> bytes(data + 1, data + size);
  const unsigned char* body = bytes.empty() ? nullptr : bytes.data();
  try {
    if (flags & 16) {
      if (bytes.size() < PMEM_RAT_SIZE) return 0;
      if (flags & 32) bytes[17] = lrcChkSizeSum(bytes.data(), 17);
      boost::property_tree::ptree out;
      Logging::PMemExerciseParser::parseDump(out, bytes.data(), 0,
                                             static_cast<unsigned>(bytes.size()),
                                             static_cast<unsigned>(bytes.size()), options, "f");
    } else {
      auto log = Holvine::LogContainerFactory::create(kind);
      Logging::PMemExerciseParser::parseSlice(log, body, bytes.size(), options, "f", flags & 8);
      auto streamed = Holvine::LogContainerFactory::create(kind);
      std::istringstream in(std::string(bytes.begin(), bytes.end()));
      Logging::PMemExerciseParser::parseSlice(streamed, in, bytes.size(), options, "f", flags & 8);
    }
  } catch (const DeviceException&) {
    // A RAT that fails its check.
  }
  return 0;
}
