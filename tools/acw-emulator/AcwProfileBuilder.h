// AcwEmu::StoredDive: one stored dive profile of an ACW dive computer, built
// from the device's profile format: the start block (surface time, number
// in series, sample interval, flags, start pressure in units of 2 bar,
// oxygen percents, start temperature, two-digit year, month, day, hour,
// minute), the sample bytes (signed feet per interval, event bytes, 0x87
// and an oxygen byte for a gas switch) and the end block (end mark 0x80,
// temperatures at maximum depth and at the end, end pressure in units of 2
// bar, maximum OLF in sign-and-magnitude halves). Blocks longer than their
// fields are padded with zeros. The device hands a profile out reversed
// (wire). Used by the emulator, the tests and the fuzz seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace AcwEmu {

struct StoredDive {
  using Bytes = std::vector<std::uint8_t>;

  // Sample bytes.
  static constexpr std::uint8_t kNothing = 0x79;
  static constexpr std::uint8_t kAscentSpeed = 0x7A;
  static constexpr std::uint8_t kBookmark = 0x7C;
  static constexpr std::uint8_t kBelowSurface = 0x7D;
  static constexpr std::uint8_t kDeco = 0x7E;
  static constexpr std::uint8_t kCeilingBroken = 0x7F;
  static constexpr std::uint8_t kEndMark = 0x80;
  static constexpr std::uint8_t kSafetyStopBroken = 0x81;
  static constexpr std::uint8_t kNothing2 = 0x82;
  static constexpr std::uint8_t kGasSwitch = 0x87;

  // Start block.
  std::uint8_t surfaceMinutes = 30;
  std::uint8_t surfaceHours = 2;
  std::uint8_t numberInSeries = 1;
  std::uint8_t interval = 20;
  std::uint8_t flags = 0;
  std::uint8_t startPressure = 100;  // x 2 bar
  std::uint8_t oxygen = 0;           // percent; 0 is air
  std::uint8_t furtherOxygen = 0;
  std::uint8_t tempStart = 24;  // signed degrees Celsius
  std::uint8_t year = 24;       // two digits
  std::uint8_t month = 5, day = 6, hour = 10, minute = 20;
  // Sample bytes.
  Bytes samples;
  // End block.
  std::uint8_t tempMaxDepth = 12;
  std::uint8_t tempEnd = 22;
  std::uint8_t endPressure = 40;  // x 2 bar
  std::uint8_t maxOlf = 0;        // bit 7 negative, magnitude in halves
  // Block lengths (at least 14 and 5 hold every field).
  std::size_t startLength = 14;
  std::size_t endLength = 5;

  StoredDive& depth(int feet) {
    samples.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(feet)));
    return *this;
  }
  StoredDive& event(std::uint8_t byte) {
    samples.push_back(byte);
    return *this;
  }
  StoredDive& gasSwitch(std::uint8_t oxygenPercent) {
    samples.push_back(kGasSwitch);
    samples.push_back(oxygenPercent);
    return *this;
  }

  // Start block, samples, end block.
  Bytes decoded() const {
    Bytes start(std::max<std::size_t>(startLength, 14), 0);
    const std::uint8_t fields[14] = {surfaceMinutes, surfaceHours, numberInSeries, interval,
                                     flags,          startPressure, oxygen,       furtherOxygen,
                                     tempStart,      year,          month,        day,
                                     hour,           minute};
    std::copy(fields, fields + 14, start.begin());
    start.resize(startLength);
    Bytes end(std::max<std::size_t>(endLength, 5), 0);
    const std::uint8_t tail[5] = {kEndMark, tempMaxDepth, tempEnd, endPressure, maxOlf};
    std::copy(tail, tail + 5, end.begin());
    end.resize(endLength);
    Bytes all = start;
    all.insert(all.end(), samples.begin(), samples.end());
    all.insert(all.end(), end.begin(), end.end());
    return all;
  }
  // As the device hands it out.
  Bytes wire() const {
    Bytes bytes = decoded();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
  }
};

}  // namespace AcwEmu
