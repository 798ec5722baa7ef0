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
#include "devlogs/PMemLoggerTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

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
