// Ring addressing of a PMEM log area, shared by the slice logger and its
// iterators: address checks, advancing with wrap-around, reads and writes
// split at the area end, rebasing of stored addresses, and the codecs of the
// RAT and the slice header. Private to the log-memory code.
#pragma once

#include <cstdint>
#include <optional>

#include "devlogs/PMemLoggerTypes.h"

namespace PMemRing {

// A usable descriptor: non-null, with a RAT copy and a data area of at
// least one byte that ends at or before 2^32.
bool validLogger(const PMemLogger* logger);

// True when address lies inside [dataStart, dataStart + dataSize).
bool inArea(const PMemLogger& logger, std::uint64_t address);

// address (inside the area) advanced by n with wrap-around at the area end;
// nothing when address is outside the area or the result does not land inside it.
std::optional<std::uint32_t> advance(const PMemLogger& logger, std::uint32_t address,
                                     std::uint64_t n);

// Bytes from `from` forward to `to` along the ring (both inside the area); 0 when equal.
std::uint32_t distance(const PMemLogger& logger, std::uint32_t from, std::uint32_t to);

// A stored address as used: less the address base when that lands inside
// the data area, else unchanged.
std::uint32_t rebase(const PMemLogger& logger, std::uint32_t stored);

// Reads or writes length bytes at address, split at the area end: 1 for a
// length of 0 (or a null buffer when reading), 6 when longer than the area,
// 7 for an address outside it, else the store's result. A write of null
// bytes writes nothing and succeeds.
int read(const PMemLogger& logger, std::uint32_t address, void* buffer, std::uint32_t length);
int write(const PMemLogger& logger, std::uint32_t address, const void* bytes, std::uint32_t length);

int readU16(const PMemLogger& logger, std::uint32_t address, std::uint16_t* value);
int writeU16(const PMemLogger& logger, std::uint32_t address, std::uint16_t value);

// The header at address with both links rebased.
int readHeader(const PMemLogger& logger, std::uint32_t address, PMemRingHeader* header);
int writeHeader(const PMemLogger& logger, std::uint32_t address, const PMemRingHeader& header);

// Stored form of the RAT (18 bytes) and of a slice header (12 bytes).
void encodeRat(const PMemRat& rat, std::uint8_t* bytes);
void decodeRat(const std::uint8_t* bytes, PMemRat* rat);
void encodeHeader(const PMemRingHeader& header, std::uint8_t* bytes);
void decodeHeader(const std::uint8_t* bytes, PMemRingHeader* header);

// Sets the copy's check byte and writes the RAT at the RAT address (not
// ring-wrapped).
int saveRat(const PMemLogger& logger);

}  // namespace PMemRing
