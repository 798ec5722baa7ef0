// The data of the PMEM slice logger (devlogs/PMemLogger.h): its result
// codes, the decoded RAT and slice header, the logger and its iterators,
// and the check byte. Apart from the logger's operations so the ring
// addressing below them (PMemRing) needs only these.
#pragma once

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
