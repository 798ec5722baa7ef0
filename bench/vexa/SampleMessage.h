// The synthetic exercise log of the codec benchmarks: sample records
// (time, heart rate, temperature with a modifier, altitude, cadence: 10
// bytes each) in chunks of 100 records, made once per record count.
#pragma once

#include <cstdint>
#include <map>

#include "MessageWriter.h"

namespace VexaBench {

inline void defineSamples(VexaTestKit::MessageWriter& m) {
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint32"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8,nill=255"})
      .definition(3, {"<PTH>Log.Samples.Sample.Temperature", "<FRM>int16,prec=1",
                      "<MOD>x/10,y*10"})
      .definition(4, {"<PTH>Log.Samples.Sample.Altitude", "<FRM>int16"})
      .definition(5, {"<PTH>Log.Samples.Sample.Cadence", "<FRM>uint8"})
      .definition(6, {"<GRP>1,2,3,4,5"});
}

inline const VexaTestKit::Bytes& message(int records) {
  constexpr int kRecordsPerChunk = 100;
  static std::map<int, VexaTestKit::Bytes> made;
  VexaTestKit::Bytes& bytes = made[records];
  if (!bytes.empty()) return bytes;
  VexaTestKit::MessageWriter m("0102");
  defineSamples(m);
  VexaTestKit::Bytes chunk;
  for (int i = 0; i < records; ++i) {
    chunk = VexaTestKit::cat({chunk, VexaTestKit::le32(static_cast<std::uint32_t>(i)),
                              VexaTestKit::u8(static_cast<std::uint8_t>(100 + i % 80)),
                              VexaTestKit::le16(static_cast<std::uint16_t>(200 + i % 50)),
                              VexaTestKit::le16(static_cast<std::uint16_t>(300 + i % 40)),
                              VexaTestKit::u8(85)});
    if ((i + 1) % kRecordsPerChunk == 0 || i + 1 == records) {
      m.chunk(6, chunk);
      chunk.clear();
    }
  }
  bytes = m.bytes();
  return bytes;
}

}  // namespace VexaBench
