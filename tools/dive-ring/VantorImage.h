// Vantor memory images for tests, the emulator and the benchmark, written
// from the model's memory map and log header tables alone (no code of the
// decoder): the serial number at 36, the dive history with its check byte
// at 148, the personal text at 360, and the log ring at 400 (through
// RingImageBuilder) whose dives begin with a version 1 or 2 log header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RingImageBuilder.h"

namespace DiveRing {

// A 6-byte mixture or diluent entry.
struct VantorGas {
  std::uint8_t state = 0, oxygen = 21, helium = 0, po2Limit = 14;
  std::uint16_t spare = 0;
};

// The log header fields by their table names; bytes() lays them out at
// the version's offsets and appends the descriptors.
struct VantorHeader {
  int version = 1;        // 1 (260 bytes) or 2 (262 bytes)
  std::uint32_t tag = 0;  // 0: the version's own tag
  std::uint16_t maxDepth = 2540, avgDepth = 1200, duration = 1800;
  std::uint16_t bottomTime = 30, ascentTime = 3, tankUsed = 65535;
  std::uint16_t year = 2021;
  std::uint8_t month = 5, day = 6, hour = 10, minute = 20, second = 30;
  std::uint8_t transitionCode = 18, surfaceHours = 1, surfaceMinutes = 30;
  std::uint8_t modeCode = 0, interval = 10;
  std::uint16_t numberInSeries = 1;
  std::uint8_t conservatismPlus2 = 2, altitudeClass = 0;
  std::uint16_t previousDepth = 0;
  std::uint8_t daysInSeries = 1;
  std::uint16_t surfacePressure = 1013, battery = 3100;
  std::uint8_t startGas = 0, startPo2 = 0;
  std::uint16_t timeFromReset = 90;  // version 2 only
  std::array<std::uint8_t, 4> alarmFlags{};
  std::uint8_t startState = 0;
  std::uint16_t startCns = 0, startOtu = 0, endCns = 0, endOtu = 0;
  std::array<std::uint16_t, 30> startTissues{}, endTissues{};  // nitrogen, helium pairs
  std::uint16_t startRgbmN2 = 0, startRgbmHe = 0, endRgbmN2 = 0, endRgbmHe = 0;
  std::array<VantorGas, 3> diluents{};
  std::array<VantorGas, 8> mixtures{};
  std::vector<Bytes> descriptors{descriptor('d', 1, 0x11)};
  int declaredDescriptors = -1;  // -1: descriptors.size()

  Bytes bytes() const;
};

// Little-endian values and the 6-byte gas entry (state, oxygen, helium,
// PO2 limit, spare u16) written at an offset of a header or image.
void put16At(Bytes& bytes, std::size_t at, std::uint16_t value);
void put32At(Bytes& bytes, std::size_t at, std::uint32_t value);
void putGasAt(Bytes& bytes, std::size_t at, const VantorGas& gas);

// One dive: a header block of these bytes, then depth rows (one 2-byte
// value each, the first one interval after the start).
DiveData headerDive(const Bytes& header,
                    const std::vector<std::uint16_t>& depthRows = {100, 500, 1000, 500});
DiveData vantorDive(const VantorHeader& header,
                    const std::vector<std::uint16_t>& depthRows = {100, 500, 1000, 500});

struct VantorMemory {
  std::array<std::uint8_t, 4> serial{12, 34, 5, 67};
  std::uint16_t historyMaxDepth = 4321, historyTotalMinutes = 600, historyDives = 12;
  int historyCheckDelta = 0;
  std::string personal = "Jo Diver";
  std::vector<DiveData> dives;

  // The whole 65,536-byte EEPROM (unused bytes 0xFF).
  Bytes image() const;
};

// The check byte of the history: the byte count combined by exclusive or
// with every byte.
std::uint8_t historyCheck(const std::uint8_t* bytes, int count);

}  // namespace DiveRing
