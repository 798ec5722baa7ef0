// Images of the 32 KiB models from their memory map and log header tables.
#include "CompactImage.h"

#include <algorithm>

namespace DiveRing {
namespace {

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

Bytes CompactHeader::bytes() const {
  const bool lumar = kind == CompactKind::Lumar;
  Bytes b(sizeOf(kind), 0);
  const std::uint32_t t = tag != 0 ? tag : (lumar ? 0x1662a061u : 0x16629061u);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(t >> (8 * i));
  put16(b, 8, maxDepth);
  put16(b, 10, duration);
  put16(b, 12, pressure);
  b[14] = olf;
  b[16] = hour;
  b[17] = minute;
  b[18] = second;
  put16(b, 19, year);
  b[21] = month;
  b[22] = day;
  b[23] = interval;
  b[24] = mode;
  b[25] = numberInSeries;
  b[26] = surfaceHours;
  b[27] = surfaceMinutes;
  b[28] = byte28;
  b[29] = conservatism;
  b[30] = altitude;
  b[31] = pressurePresent;
  for (int i = 0; i < 3; ++i) b[32 + i] = oxygen[i];
  for (int i = 0; i < 9; ++i) put16(b, 36 + 2 * i, tissues[i]);
  const int flagBytes = lumar ? 3 : 2;
  for (int i = 0; i < flagBytes; ++i) b[54 + i] = alarmFlags[i];
  b[54 + flagBytes] = startState;
  b[55 + flagBytes] =
      static_cast<std::uint8_t>(declaredDescriptors >= 0 ? declaredDescriptors
                                                         : static_cast<int>(descriptors.size()));
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  return b;
}

DiveData compactDive(const CompactHeader& header, const std::vector<std::uint16_t>& depthRows) {
  DiveData dive;
  Bytes block{0};
  const Bytes h = header.bytes();
  block.insert(block.end(), h.begin(), h.end());
  dive.raw(block);
  if (!depthRows.empty()) {
    Bytes rows;
    for (std::uint16_t d : depthRows) putU16(rows, d);
    dive.samples(1, static_cast<std::uint16_t>(depthRows.size()), rows);
  }
  return dive;
}

RingLayout compactLayout() {
  RingLayout layout;
  layout.memorySize = 32768;
  layout.logAreaStart = 400;
  layout.logAreaSize = 32366;
  return layout;
}

std::uint8_t compactHistoryCheck(const std::uint8_t* bytes, std::uint8_t start) {
  std::uint8_t check = start;
  for (int i = 0; i < 6; ++i) check = static_cast<std::uint8_t>(check ^ bytes[i]);
  return check;
}

Bytes CompactMemory::image() const {
  Bytes image(32768, 0xFF);
  std::copy(serial.begin(), serial.end(), image.begin() + 35);
  if (kind == CompactKind::Lumar) {
    put16(image, 150, deepestDepth);
    std::copy(deepestTime.begin(), deepestTime.end(), image.begin() + 152);
    put16(image, 155, longestDepth);
    std::copy(longestTime.begin(), longestTime.end(), image.begin() + 157);
    for (int i = 0; i < 4; ++i) image[160 + i] = static_cast<std::uint8_t>(freeTotal >> (8 * i));
    put16(image, 164, freeDives);
    image[166] = 0;
  }
  std::fill(image.begin() + 350, image.begin() + 390, std::uint8_t{0});
  std::copy_n(personal.begin(), std::min<std::size_t>(personal.size(), 39), image.begin() + 350);
  put16(image, 390, historyMaxDepth);
  put16(image, 392, historyTotalMinutes);
  put16(image, 394, historyDives);
  const std::uint8_t start = kind == CompactKind::Console ? 6 : 0;
  image[396] = static_cast<std::uint8_t>(compactHistoryCheck(&image[390], start) + historyCheckDelta);
  image[397] = historyByte7;
  RingImageBuilder ring(compactLayout());
  for (const DiveData& dive : dives) ring.addDive(dive);
  const Bytes area = ring.logArea();
  std::copy(area.begin(), area.end(), image.begin() + 400);
  return image;
}

}  // namespace DiveRing
