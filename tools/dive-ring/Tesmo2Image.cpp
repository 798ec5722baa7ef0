// Tesmo2 and Tralox images from the memory maps and the log header tables.
#include "Tesmo2Image.h"

#include <algorithm>

#include "TechnicalImage.h"

namespace DiveRing {
namespace {

// A negative count means the real number of descriptors; zero or more is written as it is, even if
// it disagrees with the list.
std::uint8_t declared(int count, const std::vector<Bytes>& descriptors) {
  return static_cast<std::uint8_t>(count >= 0 ? count : static_cast<int>(descriptors.size()));
}
// Clears the 40-byte field first, because the image is filled with 0xFF, then copies at most 39
// characters, so the last byte is always zero. "Tess Diver" gives 10 characters and 30 zeros.
void putText(Bytes& image, std::size_t at, const std::string& text) {
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(at + 40), std::uint8_t{0});
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 39),
              image.begin() + static_cast<std::ptrdiff_t>(at));
}
void putHistory(Bytes& image, std::size_t at, std::uint16_t depth, std::uint16_t minutes,
                std::uint16_t dives, int delta) {
  put16At(image, at, depth);
  put16At(image, at + 2, minutes);
  put16At(image, at + 4, dives);
  // Covers the six bytes just written, so it has to come after them.
  image[at + 6] = static_cast<std::uint8_t>(historyCheck(&image[at], 6) + delta);
}
// The ring is built in an image of its own and only its log area is copied over, leaving the
// fields outside it alone. Unused bytes inside the log area become 0, not 0xFF.
void putRing(Bytes& image, const RingLayout& layout, const std::vector<DiveData>& dives) {
  RingImageBuilder ring(layout);
  for (const DiveData& dive : dives) ring.addDive(dive);
  const Bytes area = ring.logArea();
  std::copy(area.begin(), area.end(), image.begin() + layout.logAreaStart);
}

}  // namespace

RingLayout tesmo2Layout() { return RingLayout{65536, 400, 60000}; }
// The area ends before 400 + 32,366 = 32,766, so the last two bytes of the memory stay outside the
// ring.
RingLayout traloxLayout() { return RingLayout{32768, 400, 32366}; }

// --- Tesmo2 ---------------------------------------------------------------------

std::size_t Tesmo2Header::size() const {
  // Version 2 has three gas entries whatever gasEntries says. In version 1 the third entry
  // accounts for the 6 bytes between 108 and 114.
  if (version == 2) return 122;
  return gasEntries == 2 ? 108 : 114;
}

Bytes Tesmo2Header::bytes() const {
  const bool v2 = version == 2;
  // For version 1 this drives the gas loop below, so gasEntries must be 2 or 3 to agree with
  // size() and the gases array.
  const int entries = v2 ? 3 : gasEntries;
  Bytes b(size(), 0);
  const std::uint32_t t =
      tag != 0 ? tag : (v2 ? 0x18724062u : (gasEntries == 2 ? 0x1871C062u : 0x1871C063u));
  put32At(b, 0, t);
  put16At(b, 8, maxDepth);
  put16At(b, 10, avgDepth);
  put16At(b, 12, duration);
  put16At(b, 14, tankUsed);
  put16At(b, 18, year);
  b[20] = month;
  b[21] = day;
  b[22] = hour;
  b[23] = minute;
  b[24] = second;
  b[26] = surfaceHours;
  b[27] = surfaceMinutes;
  b[28] = modeCode;
  b[29] = interval;
  b[30] = numberInSeries;
  b[32] = conservatismPlus2;
  b[33] = altitudeClass;
  // The versions differ in layout only before this point; everything after it is placed relative
  // to at.
  std::size_t at;  // the start CNS
  if (v2) {
    put16At(b, 34, previousDepth);
    b[36] = daysInSeries;
    put16At(b, 38, surfacePressure);
    put16At(b, 40, battery);
    b[44] = startGas;
    put16At(b, 46, timeFromReset);
    for (int i = 0; i < 4; ++i) b[48 + i] = alarmFlags[i];
    b[52] = startState;
    at = 54;
  } else {
    put16At(b, 34, surfacePressure);
    put16At(b, 36, battery);
    b[39] = startGas;
    for (int i = 0; i < 4; ++i) b[40 + i] = alarmFlags[i];
    b[44] = startState;
    at = 46;
  }
  put16At(b, at, startCns);
  put16At(b, at + 2, startOtu);
  for (int i = 0; i < 9; ++i) put16At(b, at + 4 + 2 * i, startTissues[i]);
  put16At(b, at + 22, startRgbm);
  put16At(b, at + 24, endCns);
  put16At(b, at + 26, endOtu);
  for (int i = 0; i < 9; ++i) put16At(b, at + 28 + 2 * i, endTissues[i]);
  put16At(b, at + 46, endRgbm);
  for (int i = 0; i < entries; ++i) putGasAt(b, at + 48 + 6 * i, gases[i]);
  // With version 1 and three entries the count lands at 46 + 48 + 18 = 112. Byte 113 stays zero
  // and the descriptors start at 114.
  b[at + 48 + 6 * entries] = declared(declaredDescriptors, descriptors);
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  return b;
}

DiveData tesmo2Dive(const Tesmo2Header& header, const std::vector<std::uint16_t>& depthRows) {
  return headerDive(header.bytes(), depthRows);
}

Bytes Tesmo2Memory::image() const {
  Bytes image(65536, 0xFF);
  std::copy(serial.begin(), serial.end(), image.begin() + 36);
  const Tesmo2FreeDives& f = freeDives;
  std::fill(image.begin() + 124, image.begin() + 145, std::uint8_t{0});
  // Filled by position, so the order must match the members of FreeDiveRecord; neighbouring fields
  // of the same type would swap without an error.
  const FreeDiveRecord record{f.deepestDepth,  f.deepestHours,  f.deepestMinutes,
                              f.deepestSeconds, f.longestDepth,  f.longestHours,
                              f.longestMinutes, f.longestSeconds, f.totalTime,
                              f.dives,          f.checkDelta};
  const auto bytes = record.bytes();
  std::copy(bytes.begin(), bytes.end(), image.begin() + 124);
  putHistory(image, 148, historyMaxDepth, historyTotalMinutes, historyDives, historyCheckDelta);
  // The 40 bytes end at 399, directly before the log ring.
  putText(image, 360, personal);
  putRing(image, tesmo2Layout(), dives);
  return image;
}

// --- Tralox ---------------------------------------------------------------------

Bytes TraloxHeader::bytes() const {
  // This header has its own offsets, several of them odd for 16-bit values. Bytes 4 to 7, 21, 36,
  // 38 and 132 are left zero.
  Bytes b(133, 0);
  put32At(b, 0, tag);
  put16At(b, 8, maxDepth);
  put16At(b, 10, avgDepth);
  put16At(b, 12, durationMinutes);
  put16At(b, 14, tankUsed);
  b[16] = olf;
  put16At(b, 17, cns);
  put16At(b, 19, otu);
  b[22] = hour;
  b[23] = minute;
  b[24] = second;
  put16At(b, 25, year);
  b[27] = month;
  b[28] = day;
  b[29] = interval;
  b[30] = modeCode;
  b[31] = numberInSeries;
  b[32] = surfaceHours;
  b[33] = surfaceMinutes;
  b[34] = conservatismPlus2;
  b[35] = altitudeClass;
  b[37] = startGas;
  put16At(b, 39, rgbmNitrogen);
  put16At(b, 41, rgbmHelium);
  for (int i = 0; i < 3; ++i) b[43 + i] = alarmFlags[i];
  b[46] = startState;
  // The tissues fill 47 to 82 and the eight gas entries 83 to 130, so the descriptor count follows
  // at 131.
  for (int i = 0; i < 18; ++i) put16At(b, 47 + 2 * i, tissues[i]);
  for (int i = 0; i < 8; ++i) putGasAt(b, 83 + 6 * i, gases[i]);
  b[131] = declared(declaredDescriptors, descriptors);
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  return b;
}

DiveData traloxDive(const TraloxHeader& header, const std::vector<std::uint16_t>& depthRows) {
  return headerDive(header.bytes(), depthRows);
}

Bytes TraloxMemory::image() const {
  Bytes image(kSize, 0xFF);
  std::copy(serial.begin(), serial.end(), image.begin() + 35);
  putText(image, 350, personal);
  // The text field ends at 389, so the record starts right behind it and takes 390 to 396; bytes
  // 397 to 399 keep 0xFF.
  putHistory(image, 390, historyMaxDepth, historyTotalMinutes, historyDives, historyCheckDelta);
  putRing(image, traloxLayout(), dives);
  return image;
}

}  // namespace DiveRing
