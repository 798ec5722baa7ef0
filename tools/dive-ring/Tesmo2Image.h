// Tesmo2 and Tralox memory images for tests, the emulator and the fuzz
// seeds, written from the models' memory maps and log header tables alone
// (no code of the decoder).
//
// Tesmo2 (64 KiB EEPROM): the serial number at 36, the free-dive history
// with its check byte at 124, the dive history at 148, the personal text
// at 360 and the log ring at 400 (60,000 bytes) whose dives begin with a
// version 1 header (108 bytes with two gas entries, 114 with three) or a
// version 2 header (122 bytes).
//
// Tralox (32 KiB memory): the serial number at 35, the personal text at
// 350, the dive history at 390 and the log ring at 400 (32,366 bytes)
// whose dives begin with the 133-byte trimix header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RingImageBuilder.h"
#include "VantorImage.h"

namespace DiveRing {

// The log header fields by their table names; bytes() lays them out at
// the version's offsets and appends the descriptors.
struct Tesmo2Header {
  int version = 1;        // 1 or 2
  int gasEntries = 3;     // version 1: 2 or 3 (tag 0x1871C062 or 0x1871C063)
  std::uint32_t tag = 0;  // 0: the version's own tag
  std::uint16_t maxDepth = 1870, avgDepth = 950, duration = 2400, tankUsed = 65535;
  std::uint16_t year = 2022;
  std::uint8_t month = 7, day = 8, hour = 9, minute = 15, second = 45;
  std::uint8_t surfaceHours = 2, surfaceMinutes = 5;
  std::uint8_t modeCode = 0, interval = 20, numberInSeries = 2;
  std::uint8_t conservatismPlus2 = 3, altitudeClass = 1;
  std::uint16_t surfacePressure = 1009, battery = 2950;
  std::uint16_t previousDepth = 1234;  // version 2
  std::uint8_t daysInSeries = 3;       // version 2
  std::uint16_t timeFromReset = 45;    // version 2, minutes
  std::uint8_t startGas = 0;
  std::array<std::uint8_t, 4> alarmFlags{};
  std::uint8_t startState = 0;
  std::uint16_t startCns = 0, startOtu = 0, endCns = 0, endOtu = 0;
  std::array<std::uint16_t, 9> startTissues{}, endTissues{};
  std::uint16_t startRgbm = 0, endRgbm = 0;
  std::array<VantorGas, 3> gases{};
  std::vector<Bytes> descriptors{descriptor('d', 1, 0x11)};
  int declaredDescriptors = -1;  // -1: descriptors.size()

  // The header's own length (108, 114 or 122 bytes).
  std::size_t size() const;
  Bytes bytes() const;
};

// One dive: the header, then depth rows (one 2-byte value each).
DiveData tesmo2Dive(const Tesmo2Header& header,
                    const std::vector<std::uint16_t>& depthRows = {100, 500, 1000, 500});

// The 21-byte free-dive record's values.
struct Tesmo2FreeDives {
  std::uint16_t deepestDepth = 1250;
  std::uint8_t deepestHours = 0, deepestMinutes = 1, deepestSeconds = 5;
  std::uint16_t longestDepth = 800;
  std::uint8_t longestHours = 0, longestMinutes = 2, longestSeconds = 30;
  std::uint32_t totalTime = 4321;
  std::uint16_t dives = 17;
  int checkDelta = 0;
};

struct Tesmo2Memory {
  std::array<std::uint8_t, 4> serial{12, 34, 5, 68};
  std::uint16_t historyMaxDepth = 3456, historyTotalMinutes = 480, historyDives = 9;
  int historyCheckDelta = 0;
  Tesmo2FreeDives freeDives;
  std::string personal = "Tess Diver";
  std::vector<DiveData> dives;

  // The whole 65,536-byte EEPROM (unused bytes 0xFF).
  Bytes image() const;
};

// The Tralox log header by its table names.
struct TraloxHeader {
  std::uint32_t tag = 0x18919062;
  std::uint16_t maxDepth = 4560, avgDepth = 2100, durationMinutes = 55, tankUsed = 170;
  std::uint8_t olf = 0;
  std::uint16_t cns = 0, otu = 0;
  std::uint8_t hour = 11, minute = 12, second = 13;
  std::uint16_t year = 2023;
  std::uint8_t month = 3, day = 4;
  std::uint8_t interval = 10, modeCode = 0, numberInSeries = 1;
  std::uint8_t surfaceHours = 0, surfaceMinutes = 45;
  std::uint8_t conservatismPlus2 = 2, altitudeClass = 0, startGas = 0;
  std::uint16_t rgbmNitrogen = 0, rgbmHelium = 0;
  std::array<std::uint8_t, 3> alarmFlags{};
  std::uint8_t startState = 0;
  std::array<std::uint16_t, 18> tissues{};  // nitrogen 1, helium 1, nitrogen 2 ...
  std::array<VantorGas, 8> gases{};         // state, oxygen, helium (the rest not read)
  std::vector<Bytes> descriptors{descriptor('d', 1, 0x11)};
  int declaredDescriptors = -1;

  Bytes bytes() const;  // 133 bytes and the descriptors
};

DiveData traloxDive(const TraloxHeader& header,
                    const std::vector<std::uint16_t>& depthRows = {100, 500, 1000, 500});

struct TraloxMemory {
  static constexpr std::size_t kSize = 32768;
  std::array<std::uint8_t, 4> serial{12, 34, 5, 69};
  std::uint16_t historyMaxDepth = 6543, historyTotalMinutes = 1200, historyDives = 31;
  int historyCheckDelta = 0;
  std::string personal = "Trix Diver";
  std::vector<DiveData> dives;

  // The whole 32,768-byte memory (unused bytes 0xFF).
  Bytes image() const;
};

// The rings' layouts.
RingLayout tesmo2Layout();
RingLayout traloxLayout();

}  // namespace DiveRing
