// Mutated device event log areas fed to the event log parser: the walk must
// end by itself, read nothing outside the area image and raise nothing,
// whatever the RAT, links, entries and records hold.
//
// Input: byte 0 holds flags (1 repair the RAT check byte, 2 addresses are
// stored from device address 0x1000, 4 also decode the rest as records of
// a u8 length and bytes straight into a parser); the rest is the area image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devlogs/PMemEventLogParser.h"
#include "devlogs/PMemLogger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t flags = data[0];
  // An exact-size copy, so the sanitizer sees any read past the image.
  std::vector<std::uint8_t> image(data + 1, data + size);
  if ((flags & 1) && image.size() >= PMEM_RAT_SIZE) image[17] = lrcChkSizeSum(image.data(), 17);

  boost::property_tree::ptree out;
  const bool ok = Logging::PMemEventLogParser::parseArea(
      out, (flags & 2) ? 0x1000 : 0, image.data(), static_cast<unsigned>(image.size()), "fuzz");
  if (ok && !out.empty() && out.begin()->first != "EventLog") std::abort();

  if (flags & 4) {
    Logging::PMemEventLogParser parser;
    parser.newSlice(0);
    std::size_t pos = 1;
    while (pos < size) {
      const std::size_t n = data[pos++];
      if (n > size - pos) break;
      const std::vector<std::uint8_t> record(data + pos, data + pos + n);
      parser.processDataBuffer(record.data(), static_cast<unsigned>(record.size()));
      pos += n;
    }
    parser.getLog();
  }
  return 0;
}
