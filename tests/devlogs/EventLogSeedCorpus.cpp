// Writes the seed inputs of the event log fuzz target (a flag byte and an
// area image each, as the target reads them) into the folder given on the
// command line. Run by hand when the seeds are to be made again.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "devlogs/EventLogFixture.h"

namespace {

using namespace EventLogFixture;

void save(const std::string& dir, const std::string& name, std::uint8_t flags, const Bytes& image) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(flags));
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: event_log_seed_corpus <folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<Bytes> everyType = {
      startTime(32768, 2024, 3, 5, 10, 20, 30),
      record(kInternalBufferFull, 40000, u16(3)),
      record(kAssert, 50000, cat({u16(42), u16(3), text("main.c")})),
      record(kTrace, 60000, cat({u16(1), u16(2), text("a.c"), text("x")})),
      record(kAntError, 65536),
      record(kAntNotify, 70000),
      startTime(80000, 2024, 3, 6, 0, 0, 0, 0)};
  save(dir, "empty", 0, areaImage({}, 0, false, 64));
  save(dir, "one-slice", 0,
       areaImage({{startTime(32768, 2024, 3, 5, 10, 20, 30), record(kAntError, 65536)}}, 0, false,
                 128));
  save(dir, "every-type", 0, areaImage({everyType}, 0, false, 256));
  save(dir, "two-slices-open-based", 2,
       areaImage({{record(kAntNotify, 3)}, {startTime(0, 2023, 12, 31, 23, 59, 0)}}, 0x1000, true,
                 128));
  save(dir, "invalid-date", 0,
       areaImage({{startTime(0, 2024, 2, 30, 8, 0, 0), record(kAntError, 200u * 32768u)}}, 0, false,
                 128));
  // Records straight into a parser: flags 4, an empty area, then u8-length records.
  Bytes records;
  for (const Bytes& r : everyType) {
    records.push_back(static_cast<std::uint8_t>(r.size()));
    records.insert(records.end(), r.begin(), r.end());
  }
  save(dir, "records", 4, records);
  return 0;
}
