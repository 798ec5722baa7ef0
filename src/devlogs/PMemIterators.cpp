// The reading side of the PMEM slice logger: slice iterators that walk the
// ring from the newest or the oldest slice, and data iterators that walk and
// access the entries of one slice. Every walk is bounded: a slice walk by
// the RAT's count and by links that must lead towards its end, an entry walk
// by the slice's length, so damaged images end with an error.
#include <cstdint>

#include "devlogs/PMemLogger.h"
#include "devlogs/PMemRing.h"

namespace {

using PMemRing::validLogger;

// Bytes of the slice from its header to its end; a slice whose end meets
// its start takes the whole area.
std::uint32_t sliceLength(const PMemLogger& logger, const PMemDataIterator& data) {
  const std::uint32_t length = PMemRing::distance(logger, data.sliceStart, data.sliceEnd);
  return length == 0 ? logger.dataSize : length;
}

// How far a slice lies from the end of the walk, in the walk's direction.
std::uint32_t remaining(const PMemLogger& logger, const PMemSliceIterator& it,
                        std::uint32_t slice) {
  return it.direction ? PMemRing::distance(logger, slice, it.last)
                      : PMemRing::distance(logger, it.last, slice);
}

int endWalk(PMemSliceIterator* it, int code) {
  it->done = 1;
  return code;
}

int noEntry(PMemDataIterator* data, int code) {
  data->length = 0;
  return code;
}

// The checks shared by entry reads and writes; the entry's bytes from
// offset on, cut at its end, in *address and *count.
int entryRange(PMemDataIterator* data, const void* buffer, std::uint16_t size, std::uint16_t offset,
               std::uint32_t* address, std::uint32_t* count) {
  if (!data || !buffer || !validLogger(data->pLogger)) return PMEM_ERR_ARGUMENT;
  if (data->length == 0 || offset >= data->length) return PMEM_ERR_NO_SLICE;
  *count = size;
  if (std::uint32_t{offset} + size > data->length) *count = data->length - offset;
  const auto start = PMemRing::advance(*data->pLogger, data->position, 2u + offset);
  if (!start) return PMEM_ERR_NO_SLICE;
  *address = *start;
  return PMEM_OK;
}

}  // namespace

extern "C" {

int PMemLogger_Front(PMemLogger* logger, PMemSliceIterator* it) {
  if (!validLogger(logger) || !it) return PMEM_ERR_ARGUMENT;
  const PMemRat& rat = *logger->pRat;
  *it = PMemSliceIterator{logger, rat.front, rat.back, 0, 0, 1, 1};
  if (rat.count == 0) {
    it->hasCurrent = 0;
    return endWalk(it, PMEM_ERR_NO_SLICE);
  }
  return PMEM_OK;
}

int PMemLogger_Back(PMemLogger* logger, PMemSliceIterator* it) {
  if (!validLogger(logger) || !it) return PMEM_ERR_ARGUMENT;
  const PMemRat& rat = *logger->pRat;
  if ((rat.open && rat.back != rat.front) || rat.count == 0) {
    *it = PMemSliceIterator{logger, 0, 0, 1, 1, 0, 0};
    return PMEM_ERR_NO_SLICE;
  }
  *it = PMemSliceIterator{logger, rat.back, rat.front, 1, 0, 1, 1};
  return PMEM_OK;
}

int PMemLogger_Mark(PMemLogger* logger, PMemDataIterator* data) {
  if (!validLogger(logger) || !data) return PMEM_ERR_ARGUMENT;
  const PMemRat& rat = *logger->pRat;
  *data = PMemDataIterator{logger, rat.writePos, 0, rat.front, rat.writePos};
  return PMEM_OK;
}

int PMemSliceIterator_Next(PMemSliceIterator* it) {
  if (!it || !validLogger(it->pLogger)) return PMEM_ERR_ARGUMENT;
  if (it->done) return PMEM_ERR_NO_SLICE;
  const PMemLogger& logger = *it->pLogger;
  if (!it->hasCurrent || it->current == it->last || logger.pRat->open)
    return endWalk(it, PMEM_ERR_NO_SLICE);
  // A consistent ring reaches the last slice after count slices; a damaged
  // one must not be walked further than that, nor round a cycle.
  if (it->visited >= logger.pRat->count || !PMemRing::inArea(logger, it->last))
    return endWalk(it, PMEM_ERR_NO_SLICE);
  PMemRingHeader header;
  if (const int rc = PMemRing::readHeader(logger, it->current, &header)) return endWalk(it, rc);
  const std::uint32_t next = it->direction ? header.newer : header.older;
  if (!PMemRing::inArea(logger, next) ||
      remaining(logger, *it, next) >= remaining(logger, *it, it->current))
    return endWalk(it, PMEM_ERR_NO_SLICE);
  it->current = next;
  ++it->visited;
  return PMEM_OK;
}

int PMemSliceIterator_Begin(PMemSliceIterator* it, PMemDataIterator* data) {
  if (!it || !data) return PMEM_ERR_ARGUMENT;
  *data = PMemDataIterator{it->pLogger, it->current, 0, it->current, it->current};
  if (!validLogger(it->pLogger)) return PMEM_ERR_ARGUMENT;
  if (!it->hasCurrent) return PMEM_ERR_OPEN_STATE;
  const PMemLogger& logger = *it->pLogger;
  const PMemRat& rat = *logger.pRat;
  if (rat.open && it->current != rat.front) return PMEM_ERR_OPEN_STATE;
  const auto first = PMemRing::advance(logger, it->current, PMEM_RING_HEADER_SIZE);
  if (!first) return PMEM_ERR_NO_SLICE;
  data->position = *first;
  if (const int rc = PMemRing::readU16(logger, data->position, &data->length))
    return noEntry(data, rc);
  if (it->current == rat.front) {
    data->sliceEnd = rat.writePos;
  } else {
    PMemRingHeader header;
    if (const int rc = PMemRing::readHeader(logger, it->current, &header)) return noEntry(data, rc);
    data->sliceEnd = header.newer;
  }
  if (!PMemRing::inArea(logger, data->sliceEnd)) return noEntry(data, PMEM_ERR_NO_SLICE);
  return PMEM_OK;
}

int PMemDataIterator_Next(PMemDataIterator* data) {
  if (!data || !validLogger(data->pLogger)) return PMEM_ERR_ARGUMENT;
  if (data->length == 0) return PMEM_ERR_NO_SLICE;
  const PMemLogger& logger = *data->pLogger;
  if (!PMemRing::inArea(logger, data->position) || !PMemRing::inArea(logger, data->sliceStart) ||
      !PMemRing::inArea(logger, data->sliceEnd))
    return noEntry(data, PMEM_ERR_NO_SLICE);
  // The next length field must lie strictly inside the slice, measured from
  // its start, so an entry can neither leave the slice nor round the ring.
  const std::uint64_t next =
      std::uint64_t{PMemRing::distance(logger, data->sliceStart, data->position)} + data->length +
      2;
  if (next >= sliceLength(logger, *data)) return noEntry(data, PMEM_ERR_NO_SLICE);
  const auto candidate = PMemRing::advance(logger, data->position, data->length + 2u);
  if (!candidate) return noEntry(data, PMEM_ERR_NO_SLICE);
  data->position = *candidate;
  if (const int rc = PMemRing::readU16(logger, data->position, &data->length))
    return noEntry(data, rc);
  return PMEM_OK;
}

int PMemDataIterator_Reset(PMemDataIterator* data) {
  if (!data || !validLogger(data->pLogger)) return PMEM_ERR_ARGUMENT;
  if (const int rc = PMemRing::readU16(*data->pLogger, data->position, &data->length))
    return noEntry(data, rc);
  return PMEM_OK;
}

int PMemDataIterator_Read(PMemDataIterator* data, void* buffer, uint16_t size, uint16_t offset) {
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  if (const int rc = entryRange(data, buffer, size, offset, &address, &count)) return rc;
  return PMemRing::read(*data->pLogger, address, buffer, count);
}

int PMemDataIterator_Write(PMemDataIterator* data, const void* buffer, uint16_t size,
                           uint16_t offset) {
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  if (const int rc = entryRange(data, buffer, size, offset, &address, &count)) return rc;
  return PMemRing::write(*data->pLogger, address, buffer, count);
}

}  // extern "C"
