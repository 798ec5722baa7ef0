// The slice logger of a PMEM log area: a ring of slices behind an 18-byte
// allocation table (the RAT), written by a recorder (open a slice, push
// entries, close it) and walked by the log parsers with the slice and data
// iterators. Everything goes through the current PMEM store (HolvinePMem.h).
//
// Stored layout (little-endian):
//   RAT, 18 bytes: u32 front (newest slice), u32 back (oldest slice), u32
//   count, u32 write position, u8 open, u8 check (lrcChkSizeSum of bytes 0..16).
//   Slice: 12-byte header "PMEM", u32 newer link, u32 older link; then
//   entries, each a u16 length (1..65535) and its bytes; a length of 0 ends
//   the slice. Slices and entries may wrap from the area end to its start.
//
// Every function returns a PMEM result code and never throws; addresses,
// links and lengths read from the store are checked against the data area
// before they are used, so a damaged image ends a walk with an error.
// A logger and its RAT copy belong to one user; none of this is locked.
#pragma once

#include <stdint.h>

#include "HolvinePMem.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the logger and the iterators, beside PMEM_OK and PMEM_ERR_ARGUMENT.
enum {
  PMEM_ERR_RAT_CHECK = 5,  // the RAT's check byte does not match
  PMEM_ERR_NO_ROOM = 6,    // longer than the data area, or no room even after dropping old slices
  PMEM_ERR_NO_SLICE = 7,   // outside the data area, or no (further) slice or entry
  PMEM_ERR_OPEN_STATE = 8  // a slice is open where none may be, or none where one must be
};

enum { PMEM_RAT_SIZE = 18, PMEM_RING_HEADER_SIZE = 12 };

// Working copy of the RAT in RAM, decoded. The copy is authoritative while a
// logger is in use; it is written back on open, close, flush, pop and reset.
typedef struct PMemRat {
  uint32_t front;     // address of the newest slice
  uint32_t back;      // address of the oldest slice
  uint32_t count;     // slices in the ring
  uint32_t writePos;  // open: the terminating length of the open slice; closed: the next slice
  uint8_t open;       // 1 while the newest slice is open for writing
  uint8_t check;      // check byte as stored (read) or last written
} PMemRat;

// A slice header, decoded.
typedef struct PMemRingHeader {
  uint8_t magic[4];  // "PMEM"; never compared by the readers
  uint32_t newer;    // next newer slice; its own address when there is none
  uint32_t older;    // next older slice; its own address for the first slice of a ring
} PMemRingHeader;

// One log area. The logger functions never change these fields, only *pRat.
// Addresses read from the store that, less addressBase, fall inside the data
// area are used less addressBase (images of memory that does not start at
// device address 0); others are used as stored.
typedef struct PMemLogger {
  uint32_t ratAddress;   // where the RAT lies in the store
  uint32_t dataStart;    // first address of the ring data area
  uint32_t dataSize;     // length of the data area; dataStart + dataSize must not pass 2^32
  PMemRat* pRat;         // the caller's RAT copy
  uint32_t addressBase;  // subtracted from addresses read from the store
} PMemLogger;

// Walks slices from front towards older ones or from back towards newer ones.
typedef struct PMemSliceIterator {
  PMemLogger* pLogger;
  uint32_t current;    // address of the current slice
  uint32_t last;       // the walk ends here
  uint8_t direction;   // 1 towards newer slices, 0 towards older
  uint8_t done;        // 1 once the walk has ended
  uint8_t hasCurrent;  // 0 when positioning failed: there is no current slice
  uint32_t visited;    // slices visited so far; a walk visits at most the RAT's count
} PMemSliceIterator;

// Walks the entries of one slice.
typedef struct PMemDataIterator {
  PMemLogger* pLogger;
  uint32_t position;    // address of the current entry's length field
  uint16_t length;      // data length of the current entry; 0 = no current entry
  uint32_t sliceStart;  // address of the slice's header
  uint32_t sliceEnd;    // where the slice's bytes end (exclusive)
} PMemDataIterator;

// n XOR bytes[0] XOR ... XOR bytes[n - 1]; 0 when n is 0.
uint8_t lrcChkSizeSum(const void* bytes, uint8_t n);

// Reads the RAT into the copy and rebases it. A check mismatch still leaves
// the rebased copy and returns 5. Logs only on failure.
int PMemLogger_Initialize(PMemLogger* logger);
// Empties the ring and saves the RAT.
int PMemLogger_Reset(PMemLogger* logger);

// Writer. Open reserves a header (dropping oldest slices, or starting the
// ring anew at the area start when even that is not enough) and saves the
// RAT. Push appends one entry of firstLength + secondLength bytes (a null
// part reserves its bytes without writing them) to the open slice, dropping
// oldest slices for room, but never the open one; it does not save the RAT.
// Entries longer than 65531 bytes in all are refused with 6.
int PMemLogger_OpenNewSlice(PMemLogger* logger);
int PMemLogger_CloseNewSlice(PMemLogger* logger);
int PMemLogger_Flush(PMemLogger* logger);
int PMemLogger_PopFront(PMemLogger* logger);
int PMemLogger_PushFront(PMemLogger* logger, const void* bytes, uint16_t length);
int PMemLogger_PushFront2(PMemLogger* logger, const void* bytes, uint16_t length,
                          const void* secondBytes, uint16_t secondLength);
int PMemLogger_Subscribe(PMemLogger* logger, void* subscriber);
int PMemLogger_Unsubscribe(PMemLogger* logger, void* subscriber);

// Newest slice first (towards older); 7 with done set for an empty ring.
int PMemLogger_Front(PMemLogger* logger, PMemSliceIterator* it);
// Oldest slice first (towards newer); 7 with no current slice for an empty
// ring, or while a slice is open and more than one slice is held.
int PMemLogger_Back(PMemLogger* logger, PMemSliceIterator* it);
// A data iterator at the write position with no current entry.
int PMemLogger_Mark(PMemLogger* logger, PMemDataIterator* data);

// Moves to the next slice; 7 (and done) at the end of the walk, while a
// slice is open, after the RAT's count of slices, or on a link that leaves
// the data area or does not lead further towards the walk's end.
int PMemSliceIterator_Next(PMemSliceIterator* it);
// Positions data at the first entry of the current slice (length 0 for an
// empty slice). 8 without a current slice, or for an older slice while one is open.
int PMemSliceIterator_Begin(PMemSliceIterator* it, PMemDataIterator* data);

// Moves to the next entry of the slice; 7 and length 0 when there is none.
int PMemDataIterator_Next(PMemDataIterator* data);
// Re-reads the current entry's length at the position.
int PMemDataIterator_Reset(PMemDataIterator* data);
// Copy up to size bytes of the current entry from offset on (cut at the
// entry's end); 7 when there is no entry or offset is past it.
int PMemDataIterator_Read(PMemDataIterator* data, void* buffer, uint16_t size, uint16_t offset);
int PMemDataIterator_Write(PMemDataIterator* data, const void* buffer, uint16_t size,
                           uint16_t offset);

#ifdef __cplusplus
}
#endif
