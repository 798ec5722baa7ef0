// Vantor images from the memory map and the log header tables.
#include "VantorImage.h"

#include <algorithm>

namespace DiveRing {
namespace {

void put8(Bytes& b, std::size_t at, std::uint8_t v) { b[at] = v; }

}  // namespace

// Overwrites two bytes in place and does not grow the vector, so at + 1 must already be inside it.
void put16At(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32At(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putGasAt(Bytes& b, std::size_t at, const VantorGas& g) {
  b[at] = g.state;
  b[at + 1] = g.oxygen;
  b[at + 2] = g.helium;
  b[at + 3] = g.po2Limit;
  put16At(b, at + 4, g.spare);
}

// Starts from a zeroed block of the version's fixed size and writes each field at its offset, so
// gaps such as bytes 4 to 7 stay zero. The descriptors then go after the fixed part.
Bytes VantorHeader::bytes() const {
  const bool v2 = version == 2;
  // Version 2 has an extra 2-byte field at 50, which moves everything after it: the start state is
  // at 54 in version 1 and at 56 in version 2.
  const std::size_t s = v2 ? 2 : 0;
  Bytes b(v2 ? 262 : 260, 0);
  const std::uint32_t t = tag != 0 ? tag : (v2 ? 0x18924062u : 0x18922062u);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(t >> (8 * i));
  put16At(b, 8, maxDepth);
  put16At(b, 10, avgDepth);
  put16At(b, 12, duration);
  put16At(b, 14, bottomTime);
  put16At(b, 16, ascentTime);
  put16At(b, 18, tankUsed);
  put16At(b, 22, year);
  put8(b, 24, month);
  put8(b, 25, day);
  put8(b, 26, hour);
  put8(b, 27, minute);
  put8(b, 28, second);
  put8(b, 29, transitionCode);
  put8(b, 30, surfaceHours);
  put8(b, 31, surfaceMinutes);
  put8(b, 32, modeCode);
  put8(b, 33, interval);
  put16At(b, 34, numberInSeries);
  put8(b, 36, conservatismPlus2);
  put8(b, 37, altitudeClass);
  put16At(b, 38, previousDepth);
  put8(b, 40, daysInSeries);
  put16At(b, 42, surfacePressure);
  put16At(b, 44, battery);
  put8(b, 48, startGas);
  put8(b, 49, startPo2);
  if (v2) put16At(b, 50, timeFromReset);
  for (int i = 0; i < 4; ++i) put8(b, 50 + s + i, alarmFlags[i]);
  put8(b, 54 + s, startState);
  put16At(b, 56 + s, startCns);
  put16At(b, 58 + s, startOtu);
  // Thirty 2-byte values fill 60 bytes, so in version 1 they run from 60 to 119 and the next field
  // starts at 120.
  for (int i = 0; i < 30; ++i) put16At(b, 60 + s + 2 * i, startTissues[i]);
  put16At(b, 120 + s, startRgbmN2);
  put16At(b, 122 + s, startRgbmHe);
  put16At(b, 124 + s, endCns);
  put16At(b, 126 + s, endOtu);
  for (int i = 0; i < 30; ++i) put16At(b, 128 + s + 2 * i, endTissues[i]);
  put16At(b, 188 + s, endRgbmN2);
  put16At(b, 190 + s, endRgbmHe);
  // Three entries of 6 bytes take 18, from 192 up to the mixtures at 210; eight more take 48 and
  // end at the descriptor count at 258.
  for (int i = 0; i < 3; ++i) putGasAt(b, 192 + s + 6 * i, diluents[i]);
  for (int i = 0; i < 8; ++i) putGasAt(b, 210 + s + 6 * i, mixtures[i]);
  // The declared count may differ from the number of descriptors appended, which lets a test build
  // a header that contradicts itself.
  put8(b, 258 + s,
       static_cast<std::uint8_t>(declaredDescriptors >= 0 ? declaredDescriptors
                                                          : static_cast<int>(descriptors.size())));
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  return b;
}

DiveData vantorDive(const VantorHeader& header, const std::vector<std::uint16_t>& depthRows) {
  return headerDive(header.bytes(), depthRows);
}

DiveData headerDive(const Bytes& header, const std::vector<std::uint16_t>& depthRows) {
  DiveData dive;
  // The leading 0 is the block's type byte, and the header follows it. With no depth rows the dive
  // holds this block alone.
  Bytes block{0};
  block.insert(block.end(), header.begin(), header.end());
  dive.raw(block);
  if (!depthRows.empty()) {
    Bytes rows;
    for (std::uint16_t d : depthRows) putU16(rows, d);
    dive.samples(1, static_cast<std::uint16_t>(depthRows.size()), rows);
  }
  return dive;
}

// The count seeds the check. The default history bytes E1 10 58 02 0C 00 with count 6 give 0xA1.
std::uint8_t historyCheck(const std::uint8_t* bytes, int count) {
  std::uint8_t check = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) check = static_cast<std::uint8_t>(check ^ bytes[i]);
  return check;
}

Bytes VantorMemory::image() const {
  Bytes image(65536, 0xFF);
  std::copy(serial.begin(), serial.end(), image.begin() + 36);
  put16At(image, 148, historyMaxDepth);
  put16At(image, 150, historyTotalMinutes);
  put16At(image, 152, historyDives);
  // Reads back the six bytes just written, so it must follow them. A delta that is not a multiple
  // of 256 makes the check wrong on purpose.
  image[154] = static_cast<std::uint8_t>(historyCheck(&image[148], 6) + historyCheckDelta);
  // Clears 40 bytes but copies at most 39, so a zero byte ends even the longest text.
  std::fill(image.begin() + 360, image.begin() + 400, std::uint8_t{0});
  std::copy_n(personal.begin(), std::min<std::size_t>(personal.size(), 39), image.begin() + 360);
  RingImageBuilder ring;
  for (const DiveData& dive : dives) ring.addDive(dive);
  const Bytes area = ring.logArea();
  // The copy has no bound of its own: the area must fit in the 65,136 bytes after offset 400.
  std::copy(area.begin(), area.end(), image.begin() + 400);
  return image;
}

}  // namespace DiveRing
