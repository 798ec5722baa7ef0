// Device event log records and area images, byte by byte.
#include "devlogs/EventLogFixture.h"

namespace EventLogFixture {

// Low byte first: 2024 is 0x07E8 and comes out as E8 07. The casts drop whatever lies above the
// byte being written.
Bytes u16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

Bytes text(const std::string& value, bool terminated) {
  Bytes out(value.begin(), value.end());
  if (terminated) out.push_back(0);
  return out;
}

Bytes record(std::uint8_t type, std::uint32_t tick, const Bytes& fields) {
  Bytes out{type};
  // Shifts of 0, 8, 16 and 24 store the tick low byte first, so 32768 (0x8000) becomes 00 80 00
  // 00.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(tick >> shift));
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

Bytes startTime(std::uint32_t tick, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                std::uint8_t hour, std::uint8_t minute, std::uint8_t second, unsigned timeFields) {
  Bytes fields = u16(year);
  fields.push_back(month);
  fields.push_back(day);
  const std::uint8_t timeOfDay[3] = {hour, minute, second};
  // The bound of 3 keeps a larger timeFields inside the array. With 0 the record ends after the
  // day, at 1 + 4 + 4 = 9 bytes.
  for (unsigned i = 0; i < timeFields && i < 3; ++i) fields.push_back(timeOfDay[i]);
  return record(kStartTime, tick, fields);
}

Bytes areaImage(const std::vector<std::vector<Bytes>>& slicesOldestFirst, std::uint32_t base,
                bool open, std::uint32_t areaSize) {
  // areaSize must be at least 18, because the unsigned subtraction wraps below that.
  PMemFixture::ImageBuilder builder(areaSize, 0, areaSize - 18);
  builder.setBase(base);
  std::vector<PMemFixture::SliceSpec> slices;
  for (const auto& records : slicesOldestFirst) slices.push_back({records});
  builder.putRing(builder.dataStart(), slices, open);  // writes the RAT too
  return builder.image();
}

}  // namespace EventLogFixture
