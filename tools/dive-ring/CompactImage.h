// Memory images of the 32 KiB CSP dive computers (the first-generation
// wrist models Lumar, Tesmo and Kalder, and the console model) for tests,
// the emulator and fuzz seeds, written from their memory map and log
// header tables alone (no code of the decoder): the serial number at 35,
// the free-dive history at 150 (Lumar), the personal text at 350, the dive
// history with its check byte at 390 and the log ring at 400 (through
// RingImageBuilder, data area 410 to 32,765), whose dives begin with a
// 59-byte (first generation, console) or 60-byte (Lumar) log header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RingImageBuilder.h"

namespace DiveRing {

// The three header layouts. The console header has the first-generation
// layout; it differs only in what its decoder reads.
enum class CompactKind { FirstGen, Lumar, Console };

// The log header fields by their table names; bytes() lays them out at
// the kind's offsets and appends the descriptors.
struct CompactHeader {
  CompactKind kind = CompactKind::FirstGen;
  std::uint32_t tag = 0;  // 0: the kind's own tag
  std::uint16_t maxDepth = 1830;     // cm
  std::uint16_t duration = 42;       // minutes (Lumar: seconds)
  std::uint16_t pressure = 0xFFFF;   // 0xFFFF: none
  std::uint8_t olf = 35;             // percent
  std::uint8_t hour = 9, minute = 15, second = 40;
  std::uint16_t year = 2012;
  std::uint8_t month = 7, day = 14;
  std::uint8_t interval = 20;
  std::uint8_t mode = 0;  // 0 Air, 1 EAN, 2 Gauge, 3 Free
  std::uint8_t numberInSeries = 2;
  std::uint8_t surfaceHours = 1, surfaceMinutes = 5;
  std::uint8_t byte28 = 0;
  std::uint8_t conservatism = 1;  // as stored (Lumar: plus 2)
  std::uint8_t altitude = 0;
  std::uint8_t pressurePresent = 0;
  std::array<std::uint8_t, 3> oxygen{};  // Lumar: only the first
  std::array<std::uint16_t, 9> tissues{};
  std::array<std::uint8_t, 3> alarmFlags{};  // 2 bytes except for the Lumar
  std::uint8_t startState = 0;
  std::vector<Bytes> descriptors{descriptor('d', 1, 0x11)};
  int declaredDescriptors = -1;  // -1: descriptors.size()

  static std::size_t sizeOf(CompactKind kind) { return kind == CompactKind::Lumar ? 60 : 59; }
  Bytes bytes() const;
};

// One dive: block 0 with the header, then depth rows (one 2-byte value
// each, the first one interval after the start).
DiveData compactDive(const CompactHeader& header,
                     const std::vector<std::uint16_t>& depthRows = {150, 600, 1200, 400});

// The ring layout of every 32 KiB model.
RingLayout compactLayout();

struct CompactMemory {
  CompactKind kind = CompactKind::FirstGen;
  std::array<std::uint8_t, 4> serial{12, 34, 5, 67};
  std::uint16_t historyMaxDepth = 3456, historyTotalMinutes = 900, historyDives = 27;
  std::uint8_t historyByte7 = 0;
  int historyCheckDelta = 0;
  // The free-dive record (written for the Lumar only).
  std::uint16_t deepestDepth = 2150, longestDepth = 1020;
  std::array<std::uint8_t, 3> deepestTime{0, 1, 32}, longestTime{0, 3, 5};  // h, m, s
  std::uint32_t freeTotal = 3600;
  std::uint16_t freeDives = 14;
  std::string personal = "Jo Diver";
  std::vector<DiveData> dives;

  // The whole 32,768-byte memory (unused bytes 0xFF).
  Bytes image() const;
};

// The history check byte: the start value combined by exclusive or with
// bytes 0 to 5 (start 0 for the first generation, 6 for the console).
std::uint8_t compactHistoryCheck(const std::uint8_t* bytes, std::uint8_t start);

}  // namespace DiveRing
