// Lumar2 and Kalder2 images from the memory maps and log header tables.
#include "TechnicalImage.h"

#include <algorithm>

namespace DiveRing {
namespace {


// Bytes 0 to 33, the same in every format.
void putCommon(Bytes& b, const TechnicalHeaderCommon& h, std::uint32_t tag) {
  // Bytes 4 to 7, 16, 17, 25 and 31 are not written and keep the zeros of the caller's buffer.
  put32At(b, 0, h.tag != 0 ? h.tag : tag);
  put16At(b, 8, h.maxDepth);
  put16At(b, 10, h.avgDepth);
  put16At(b, 12, h.duration);
  put16At(b, 14, h.tankUsed);
  put16At(b, 18, h.year);
  b[20] = h.month;
  b[21] = h.day;
  b[22] = h.hour;
  b[23] = h.minute;
  b[24] = h.second;
  b[26] = h.surfaceHours;
  b[27] = h.surfaceMinutes;
  b[28] = h.modeCode;
  b[29] = h.interval;
  b[30] = h.numberInSeries;
  b[32] = h.conservatismPlus2;
  b[33] = h.altitudeClass;
}

// Must run last, since it lengthens the buffer: the descriptors follow the fixed header, whose
// final byte, just after the count, stays zero. A declared count may differ from the number
// appended.
void appendDescriptors(Bytes& b, std::size_t countAt, const TechnicalHeaderCommon& h) {
  b[countAt] = static_cast<std::uint8_t>(
      h.declaredDescriptors >= 0 ? h.declaredDescriptors : static_cast<int>(h.descriptors.size()));
  for (const Bytes& d : h.descriptors) b.insert(b.end(), d.begin(), d.end());
}

}  // namespace

std::array<std::uint8_t, 21> FreeDiveRecord::bytes() const {
  Bytes b(21, 0);
  put16At(b, 0, deepestDepth);
  b[2] = deepestHours;
  b[3] = deepestMinutes;
  b[4] = deepestSeconds;
  put16At(b, 6, longestDepth);
  b[8] = longestHours;
  b[9] = longestMinutes;
  b[10] = longestSeconds;
  put32At(b, 12, totalTime);
  put16At(b, 16, dives);
  // The check covers bytes 0 to 19, so it is computed once all fields are in place; the sum with
  // checkDelta is cut to one byte.
  b[20] = static_cast<std::uint8_t>(historyCheck(b.data(), 20) + checkDelta);
  std::array<std::uint8_t, 21> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

Bytes Lumar2Header::bytes() const {
  const bool v2 = version == 2;
  Bytes b(v2 ? 110 : 102, 0);
  putCommon(b, *this, v2 ? 0x18724062u : 0x1871C062u);
  // Offsets of version 1, and of version 2 where they differ.
  const std::size_t startAt = v2 ? 54 : 46, endAt = v2 ? 78 : 70;
  if (v2) {
    put16At(b, 34, previousDepth);
    b[36] = daysInSeries;
    put16At(b, 38, surfacePressure);
    put16At(b, 40, battery);
    b[44] = startGas;
    put16At(b, 46, timeFromReset);
  } else {
    put16At(b, 34, surfacePressure);
    put16At(b, 36, battery);
    b[39] = startGas;
  }
  const std::size_t flagsAt = v2 ? 48 : 40;
  std::copy(alarmFlags.begin(), alarmFlags.end(), b.begin() + flagsAt);
  b[flagsAt + 4] = startState;
  put16At(b, startAt, startCns);
  put16At(b, startAt + 2, startOtu);
  for (int i = 0; i < 9; ++i) put16At(b, startAt + 4 + 2 * i, startNitrogen[i]);
  put16At(b, startAt + 22, startRgbm);
  put16At(b, endAt, endCns);
  put16At(b, endAt + 2, endOtu);
  for (int i = 0; i < 9; ++i) put16At(b, endAt + 4 + 2 * i, endNitrogen[i]);
  put16At(b, endAt + 22, endRgbm);
  putGasAt(b, v2 ? 102 : 94, gas);
  appendDescriptors(b, v2 ? 108 : 100, *this);
  return b;
}

// The default tag equals that of Lumar2 version 1, so the tag alone does not tell the two formats
// apart.
Bytes Kalder2Header::bytes() const {
  Bytes b(184, 0);
  putCommon(b, *this, 0x1871C062u);
  put16At(b, 34, surfacePressure);
  put16At(b, 36, battery);
  b[39] = startGas;
  std::copy(alarmFlags.begin(), alarmFlags.end(), b.begin() + 40);
  b[44] = startState;
  put16At(b, 46, startCns);
  put16At(b, 48, startOtu);
  // The 18 values fill bytes 50 to 85, right up to the RGBM pair at 86; the end group repeats the
  // same layout 44 bytes further on.
  for (int i = 0; i < 18; ++i) put16At(b, 50 + 2 * i, startTissues[i]);
  put16At(b, 86, startRgbmN2);
  put16At(b, 88, startRgbmHe);
  put16At(b, 90, endCns);
  put16At(b, 92, endOtu);
  for (int i = 0; i < 18; ++i) put16At(b, 94 + 2 * i, endTissues[i]);
  put16At(b, 130, endRgbmN2);
  put16At(b, 132, endRgbmHe);
  // Eight entries of 6 bytes run from 134 to 181, which puts the descriptor count at 182.
  for (int i = 0; i < 8; ++i) putGasAt(b, 134 + 6 * i, gases[i]);
  appendDescriptors(b, 182, *this);
  return b;
}

Bytes TechnicalMemory::image() const {
  Bytes image = common.image();
  const auto record = freeDives.bytes();
  // Copied after the common image is built, so the record replaces whatever that image holds at
  // 124 to 144.
  std::copy(record.begin(), record.end(), image.begin() + 124);
  return image;
}

}  // namespace DiveRing
