// Device event log fixtures written from the stored record layout: event
// records (u8 type, u32 tick, the type's fields, little-endian) and event
// log area images (the RAT at the area's start, the ring of slices behind
// it) laid out by the PMEM image builder, never by the parser's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlogs/PMemImageBuilder.h"

namespace EventLogFixture {

using PMemFixture::Bytes;

enum Type : std::uint8_t {
  kStartTime = 2,
  kInternalBufferFull = 3,
  kAssert = 4,
  kTrace = 5,
  kAntError = 6,
  kAntNotify = 7,
};

// Little-endian pieces.
Bytes u16(std::uint16_t value);
// The text's bytes, followed by a zero byte when terminated.
Bytes text(const std::string& value, bool terminated = true);

// Type, tick, then the field bytes as given.
Bytes record(std::uint8_t type, std::uint32_t tick, const Bytes& fields = {});

// A start time record: year, month, day, then the first timeFields of
// hour, minute, second (0 to 3; 9 + timeFields bytes in all).
Bytes startTime(std::uint32_t tick, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                std::uint8_t hour = 0, std::uint8_t minute = 0, std::uint8_t second = 0,
                unsigned timeFields = 3);

// An event log area of areaSize bytes: the RAT at 0 and the slices (oldest
// first, each a list of records) laid out from the data start; addresses
// stored from device address base. The newest slice is left open when open.
Bytes areaImage(const std::vector<std::vector<Bytes>>& slicesOldestFirst, std::uint32_t base = 0,
                bool open = false, std::uint32_t areaSize = 1024);

}  // namespace EventLogFixture
