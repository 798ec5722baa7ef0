// Memory images of the technical wrist models (Lumar2 and LumarF, Kalder2)
// for tests, the emulator and fuzz seeds, written from their memory maps
// and log header tables alone (no code of the decoder): the Vantor layout
// of serial number, dive history, personal text and log ring
// (VantorMemory), the free-dive history with its check byte at 124, and
// dives that begin with a Lumar2 version 1 (102 bytes) or version 2 (110
// bytes) header or the Kalder2 184-byte header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "VantorImage.h"

namespace DiveRing {

// The 21-byte free-dive history record.
struct FreeDiveRecord {
  std::uint16_t deepestDepth = 1234;  // cm
  std::uint8_t deepestHours = 0, deepestMinutes = 1, deepestSeconds = 30;
  std::uint16_t longestDepth = 800;
  std::uint8_t longestHours = 0, longestMinutes = 3, longestSeconds = 5;
  std::uint32_t totalTime = 4000;
  std::uint16_t dives = 17;
  int checkDelta = 0;  // added to the correct check byte

  std::array<std::uint8_t, 21> bytes() const;
};

// The fields both header formats share, by their table names.
struct TechnicalHeaderCommon {
  std::uint32_t tag = 0;  // 0: the format's own tag
  std::uint16_t maxDepth = 2540, avgDepth = 1200, duration = 1800, tankUsed = 65535;
  std::uint16_t year = 2022;
  std::uint8_t month = 3, day = 4, hour = 9, minute = 15, second = 45;
  std::uint8_t surfaceHours = 2, surfaceMinutes = 10;
  std::uint8_t modeCode = 0, interval = 10, numberInSeries = 1;
  std::uint8_t conservatismPlus2 = 2, altitudeClass = 0;
  std::uint16_t surfacePressure = 1013, battery = 3050;
  std::uint8_t startGas = 0;
  std::array<std::uint8_t, 4> alarmFlags{};
  std::uint8_t startState = 0;
  std::uint16_t startCns = 0, startOtu = 0, endCns = 0, endOtu = 0;
  std::vector<Bytes> descriptors{descriptor('d', 1, 0x11)};
  int declaredDescriptors = -1;  // -1: descriptors.size()
};

struct Lumar2Header : TechnicalHeaderCommon {
  int version = 1;  // 1 (102 bytes) or 2 (110 bytes)
  std::uint16_t previousDepth = 0;    // version 2
  std::uint8_t daysInSeries = 1;      // version 2
  std::uint16_t timeFromReset = 90;   // version 2, minutes
  std::array<std::uint16_t, 9> startNitrogen{}, endNitrogen{};
  std::uint16_t startRgbm = 0, endRgbm = 0;
  VantorGas gas{};

  Bytes bytes() const;
};

struct Kalder2Header : TechnicalHeaderCommon {
  std::array<std::uint16_t, 18> startTissues{}, endTissues{};  // nitrogen, helium pairs
  std::uint16_t startRgbmN2 = 0, startRgbmHe = 0, endRgbmN2 = 0, endRgbmHe = 0;
  std::array<VantorGas, 8> gases{};

  Bytes bytes() const;
};

struct TechnicalMemory {
  VantorMemory common;
  FreeDiveRecord freeDives;

  Bytes image() const;
};

}  // namespace DiveRing
