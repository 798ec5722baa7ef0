// Ring addressing of a PMEM log area: checks, wrap-around, split transfers
// and the stored forms of the RAT and the slice header.
#include "devlogs/PMemRing.h"

#include <cstring>

#include "HolvinePMem.h"

namespace PMemRing {
namespace {

// The sum is taken in 64 bits because an area may end exactly at 2^32, which would wrap to 0 in 32
// bits and make every address look out of range.
std::uint64_t areaEnd(const PMemLogger& logger) {
  return std::uint64_t{logger.dataStart} + logger.dataSize;
}

std::uint32_t loadU32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift, so the top byte cannot run into a sign bit,
  // and the result does not depend on the host's byte order.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void storeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The checks shared by ring reads and writes; 0 when the transfer may go ahead.
int checkTransfer(const PMemLogger& logger, std::uint32_t address, std::uint32_t length) {
  if (length == 0) return PMEM_ERR_ARGUMENT;
  // A transfer no longer than the area wraps at most once, which is why read and write need only
  // two parts.
  if (length > logger.dataSize) return PMEM_ERR_NO_ROOM;
  if (!inArea(logger, address)) return PMEM_ERR_NO_SLICE;
  return PMEM_OK;
}

// Bytes from address up to the area end that belong to the first part.
std::uint32_t firstPart(const PMemLogger& logger, std::uint32_t address, std::uint32_t length) {
  // The address must already have passed inArea, or this subtraction would wrap. With an area of
  // 100 to 199, 12 bytes at 196 give a first part of 4, and the other 8 go to the area start.
  const std::uint64_t room = areaEnd(logger) - address;
  return room < length ? static_cast<std::uint32_t>(room) : length;
}

}  // namespace

bool validLogger(const PMemLogger* logger) {
  return logger && logger->pRat && logger->dataSize > 0 &&
         areaEnd(*logger) <= (std::uint64_t{1} << 32);
}

// The address is 64 bits wide so that advance can test a sum before it is narrowed.
bool inArea(const PMemLogger& logger, std::uint64_t address) {
  return address >= logger.dataStart && address < areaEnd(logger);
}

std::optional<std::uint32_t> advance(const PMemLogger& logger, std::uint32_t address,
                                     std::uint64_t n) {
  if (!inArea(logger, address)) return std::nullopt;
  std::uint64_t next = std::uint64_t{address} + n;
  // One lap at most is taken off: in an area of 100 to 199, 190 plus 12 is 202 and becomes 102. A
  // sum still past the end after that yields no address.
  if (next >= areaEnd(logger)) next -= logger.dataSize;
  if (!inArea(logger, next)) return std::nullopt;
  return static_cast<std::uint32_t>(next);
}

std::uint32_t distance(const PMemLogger& logger, std::uint32_t from, std::uint32_t to) {
  // Equal addresses give 0, never a whole lap. From 190 to 110 in an area of 100 bytes is 110 +
  // 100 - 190 = 20.
  return to >= from ? to - from : to + logger.dataSize - from;
}

std::uint32_t rebase(const PMemLogger& logger, std::uint32_t stored) {
  // The first comparison keeps the subtraction from wrapping below zero. With a base of 1000 and
  // an area of 100 to 199, 1150 becomes 150, while 150 stays as it is. The result may still lie
  // outside the area, so callers check it before use.
  if (stored >= logger.addressBase && inArea(logger, stored - logger.addressBase))
    return stored - logger.addressBase;
  return stored;
}

int read(const PMemLogger& logger, std::uint32_t address, void* buffer, std::uint32_t length) {
  if (!buffer) return PMEM_ERR_ARGUMENT;
  if (const int rc = checkTransfer(logger, address, length)) return rc;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint32_t first = firstPart(logger, address, length);
  if (const int rc = PMem_Read(out, address, first)) return rc;
  if (first == length) return PMEM_OK;
  return PMem_Read(out + first, logger.dataStart, length - first);
}

int write(const PMemLogger& logger, std::uint32_t address, const void* bytes,
          std::uint32_t length) {
  if (const int rc = checkTransfer(logger, address, length)) return rc;
  // A null source succeeds without writing, but only after the range checks; PMemLogger_PushFront2
  // relies on this to reserve bytes.
  if (!bytes) return PMEM_OK;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  const std::uint32_t first = firstPart(logger, address, length);
  if (const int rc = PMem_Write(address, in, first)) return rc;
  if (first == length) return PMEM_OK;
  // When this second part fails, the first part has already been written.
  return PMem_Write(logger.dataStart, in + first, length - first);
}

int readU16(const PMemLogger& logger, std::uint32_t address, std::uint16_t* value) {
  std::uint8_t bytes[2];
  if (const int rc = read(logger, address, bytes, sizeof bytes)) return rc;
  *value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  return PMEM_OK;
}

int writeU16(const PMemLogger& logger, std::uint32_t address, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8)};
  return write(logger, address, bytes, sizeof bytes);
}

int readHeader(const PMemLogger& logger, std::uint32_t address, PMemRingHeader* header) {
  std::uint8_t bytes[PMEM_RING_HEADER_SIZE];
  if (const int rc = read(logger, address, bytes, sizeof bytes)) return rc;
  decodeHeader(bytes, header);
  // Links are rebased on reading and writeHeader does not add the base back, so a header that is
  // read, changed and written again stores rebased links.
  header->newer = rebase(logger, header->newer);
  header->older = rebase(logger, header->older);
  return PMEM_OK;
}

int writeHeader(const PMemLogger& logger, std::uint32_t address, const PMemRingHeader& header) {
  std::uint8_t bytes[PMEM_RING_HEADER_SIZE];
  encodeHeader(header, bytes);
  return write(logger, address, bytes, sizeof bytes);
}

void encodeRat(const PMemRat& rat, std::uint8_t* bytes) {
  storeU32(bytes + 0, rat.front);
  storeU32(bytes + 4, rat.back);
  storeU32(bytes + 8, rat.count);
  storeU32(bytes + 12, rat.writePos);
  bytes[16] = rat.open;
  bytes[17] = rat.check;
}

void decodeRat(const std::uint8_t* bytes, PMemRat* rat) {
  rat->front = loadU32(bytes + 0);
  rat->back = loadU32(bytes + 4);
  rat->count = loadU32(bytes + 8);
  rat->writePos = loadU32(bytes + 12);
  rat->open = bytes[16];
  rat->check = bytes[17];
}

void encodeHeader(const PMemRingHeader& header, std::uint8_t* bytes) {
  std::memcpy(bytes, header.magic, 4);
  storeU32(bytes + 4, header.newer);
  storeU32(bytes + 8, header.older);
}

void decodeHeader(const std::uint8_t* bytes, PMemRingHeader* header) {
  std::memcpy(header->magic, bytes, 4);
  header->newer = loadU32(bytes + 4);
  header->older = loadU32(bytes + 8);
}

int saveRat(const PMemLogger& logger) {
  std::uint8_t bytes[PMEM_RAT_SIZE];
  encodeRat(*logger.pRat, bytes);
  // The check byte covers the 17 bytes before it, so it can be computed only after encoding; it
  // then replaces the old one that encodeRat put in the last byte. The RAM copy keeps the new
  // check even if the write fails.
  logger.pRat->check = lrcChkSizeSum(bytes, PMEM_RAT_SIZE - 1);
  bytes[PMEM_RAT_SIZE - 1] = logger.pRat->check;
  return PMem_Write(logger.ratAddress, bytes, PMEM_RAT_SIZE);
}

}  // namespace PMemRing
