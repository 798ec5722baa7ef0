// The writing side of the PMEM slice logger and its RAT: reading and
// checking the RAT, opening, growing, closing and dropping slices, and
// reserving room by dropping the oldest slices.
#include "devlogs/PMemLogger.h"

#include <cstdint>

#include "core/Log.h"
#include "devlogs/PMemRing.h"

namespace {

using PMemRing::validLogger;

// An entry's length field, its bytes and the terminator that follows must
// all be reservable in one 16-bit count.
constexpr std::uint32_t kMaxReserve = 0xFFFF;
constexpr std::uint32_t kEntryFraming = 4;

void emptyRing(const PMemLogger& logger) {
  PMemRat& rat = *logger.pRat;
  rat.front = rat.back = rat.writePos = logger.dataStart;
  rat.count = 0;
  rat.open = 0;
}

// Free bytes between the write position and the oldest slice; 0 when they meet.
std::uint32_t freeBytes(const PMemLogger& logger) {
  const PMemRat& rat = *logger.pRat;
  return rat.back >= rat.writePos ? rat.back - rat.writePos
                                  : rat.back - rat.writePos + logger.dataSize;
}

// Drops oldest slices until n bytes are free at the write position or only
// the newest slice is left: 6 when there is still not enough room. Dropped
// slices stay dropped in the RAT copy even when the room is not found. A
// ring whose links do not lead from the oldest slice towards the newest one
// within the RAT's count ends the search with 7, so a damaged image never
// keeps it going.
int reserve(const PMemLogger& logger, std::uint32_t n) {
  PMemRat& rat = *logger.pRat;
  if (!PMemRing::inArea(logger, rat.back) || !PMemRing::inArea(logger, rat.writePos))
    return PMEM_ERR_NO_SLICE;
  std::uint32_t room = freeBytes(logger);
  while (room < n && rat.back != rat.front) {
    if (rat.count <= 1) return PMEM_ERR_NO_SLICE;
    PMemRingHeader header;
    if (const int rc = PMemRing::readHeader(logger, rat.back, &header)) return rc;
    if (!PMemRing::inArea(logger, header.newer)) return PMEM_ERR_NO_SLICE;
    const std::uint32_t oldBack = rat.back;
    rat.back = header.newer;
    const std::uint32_t grown = freeBytes(logger);
    if (grown <= room) {
      rat.back = oldBack;
      return PMEM_ERR_NO_SLICE;
    }
    --rat.count;
    room = grown;
  }
  if (room < n) return PMEM_ERR_NO_ROOM;
  return PMEM_OK;
}

}  // namespace

extern "C" {

uint8_t lrcChkSizeSum(const void* bytes, uint8_t n) {
  if (n == 0 || !bytes) return 0;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint8_t sum = n;
  for (std::uint8_t i = 0; i < n; ++i) sum ^= p[i];
  return sum;
}

int PMemLogger_Initialize(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  std::uint8_t bytes[PMEM_RAT_SIZE];
  if (const int rc = PMem_Read(bytes, logger->ratAddress, PMEM_RAT_SIZE)) {
    HLOG_ERROR("%s, %d", "PMemLogger_Initialize", 111);
    return rc;
  }
  PMemRat& rat = *logger->pRat;
  PMemRing::decodeRat(bytes, &rat);
  int result = PMEM_OK;
  if (lrcChkSizeSum(bytes, PMEM_RAT_SIZE - 1) != rat.check) {
    HLOG_DEBUG("%s checks= %x", "PMemLogger_Initialize", static_cast<unsigned>(rat.check));
    result = PMEM_ERR_RAT_CHECK;
  }
  rat.front = PMemRing::rebase(*logger, rat.front);
  rat.back = PMemRing::rebase(*logger, rat.back);
  rat.writePos = PMemRing::rebase(*logger, rat.writePos);
  if (result != PMEM_OK) HLOG_ERROR("%s, %d", "PMemLogger_Initialize", 111);
  return result;
}

int PMemLogger_Reset(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  emptyRing(*logger);
  return PMemRing::saveRat(*logger);
}

int PMemLogger_OpenNewSlice(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  PMemRat& rat = *logger->pRat;
  if (rat.open) return PMEM_ERR_OPEN_STATE;
  if (rat.count == 0) emptyRing(*logger);
  const int reserved = reserve(*logger, PMEM_RING_HEADER_SIZE + 2);
  if (reserved == PMEM_ERR_NO_ROOM) {
    emptyRing(*logger);
  } else if (reserved != PMEM_OK) {
    return reserved;
  }

  const std::uint32_t slice = rat.writePos;
  const PMemRingHeader header = {{'P', 'M', 'E', 'M'}, slice, rat.front};
  std::uint8_t bytes[PMEM_RING_HEADER_SIZE + 2] = {};
  PMemRing::encodeHeader(header, bytes);
  if (const int rc = PMemRing::write(*logger, slice, bytes, sizeof bytes)) return rc;

  if (rat.count != 0) {
    PMemRingHeader newest;
    if (const int rc = PMemRing::readHeader(*logger, rat.front, &newest)) return rc;
    newest.newer = slice;
    if (const int rc = PMemRing::writeHeader(*logger, rat.front, newest)) return rc;
  }

  const auto terminator = PMemRing::advance(*logger, slice, PMEM_RING_HEADER_SIZE);
  if (!terminator) return PMEM_ERR_NO_SLICE;
  rat.front = slice;
  rat.writePos = *terminator;
  rat.open = 1;
  ++rat.count;
  return PMemRing::saveRat(*logger);
}

int PMemLogger_PushFront2(PMemLogger* logger, const void* bytes, uint16_t length,
                          const void* secondBytes, uint16_t secondLength) {
  if (!validLogger(logger) || length == 0) return PMEM_ERR_ARGUMENT;
  PMemRat& rat = *logger->pRat;
  if (!rat.open) return PMEM_ERR_OPEN_STATE;
  const std::uint32_t total = std::uint32_t{length} + secondLength;
  if (total + kEntryFraming > kMaxReserve) return PMEM_ERR_NO_ROOM;
  if (const int rc = reserve(*logger, total + kEntryFraming)) return rc;

  // Writes one part at the cursor and moves the cursor past it.
  std::uint32_t cursor = rat.writePos;
  auto put = [&](const void* part, std::uint32_t size) -> int {
    if (const int rc = PMemRing::write(*logger, cursor, part, size)) return rc;
    const auto next = PMemRing::advance(*logger, cursor, size);
    if (!next) return PMEM_ERR_NO_SLICE;
    cursor = *next;
    return PMEM_OK;
  };
  const std::uint8_t field[2] = {static_cast<std::uint8_t>(total),
                                 static_cast<std::uint8_t>(total >> 8)};
  int rc = put(field, sizeof field);
  if (rc == PMEM_OK) rc = put(bytes, length);
  if (rc == PMEM_OK && secondLength != 0) rc = put(secondBytes, secondLength);
  if (rc == PMEM_OK) rc = PMemRing::writeU16(*logger, cursor, 0);
  if (rc != PMEM_OK) return rc;
  rat.writePos = cursor;
  return PMEM_OK;
}

int PMemLogger_PushFront(PMemLogger* logger, const void* bytes, uint16_t length) {
  return PMemLogger_PushFront2(logger, bytes, length, nullptr, 0);
}

int PMemLogger_CloseNewSlice(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  PMemRat& rat = *logger->pRat;
  if (!rat.open) return PMEM_ERR_OPEN_STATE;
  const auto next = PMemRing::advance(*logger, rat.writePos, 2);
  if (!next) return PMEM_ERR_NO_SLICE;
  rat.open = 0;
  rat.writePos = *next;
  return PMemRing::saveRat(*logger);
}

int PMemLogger_Flush(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  if (!logger->pRat->open) return PMEM_ERR_OPEN_STATE;
  if (const int rc = PMemRing::saveRat(*logger)) return rc;
  return PMem_Flush();
}

int PMemLogger_PopFront(PMemLogger* logger) {
  if (!validLogger(logger)) return PMEM_ERR_ARGUMENT;
  PMemRat& rat = *logger->pRat;
  if (rat.open) return PMEM_ERR_OPEN_STATE;
  if (rat.count == 0) return PMEM_ERR_NO_SLICE;
  PMemRingHeader header;
  if (const int rc = PMemRing::readHeader(*logger, rat.front, &header)) return rc;
  if (!PMemRing::inArea(*logger, header.older)) return PMEM_ERR_NO_SLICE;
  rat.writePos = rat.front;
  rat.front = header.older;
  --rat.count;
  return PMemRing::saveRat(*logger);
}

int PMemLogger_Subscribe(PMemLogger* /*logger*/, void* /*subscriber*/) { return PMEM_OK; }
int PMemLogger_Unsubscribe(PMemLogger* /*logger*/, void* /*subscriber*/) { return PMEM_OK; }

}  // extern "C"
