// Helpers of the PMEM tests: a writable store over a byte vector that can
// be told to fail, a logger set up over an area, and a walker that reads
// every entry of every slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HolvinePMem.h"
#include "devlogs/PMemLogger.h"

namespace PMemTest {

using Bytes = std::vector<std::uint8_t>;

// A store over bytes (kept by value). Counts calls; a write fails with
// failCode once failAfterWrites writes have succeeded.
class MemoryStore {
 public:
  explicit MemoryStore(Bytes bytes);
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  IPMem* pmem() { return &mPMem; }
  // Makes this store the current one.
  void install();

  Bytes bytes;
  int reads = 0;
  int writes = 0;
  int flushes = 0;
  int flushResult = 0;
  int failAfterWrites = -1;
  int failCode = 42;

 private:
  static int read(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length);
  static int write(IPMem* pmem, std::uint32_t address, const void* src, std::uint32_t length);
  static int flush(IPMem* pmem);
  IPMem mPMem;
};

// A logger descriptor with its own RAT copy; the area's data follow the RAT.
struct Area {
  Area(std::uint32_t ratAddress, std::uint32_t dataSize, std::uint32_t base = 0);
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  PMemRat rat{};
  PMemLogger logger{};
};

struct Walk {
  std::vector<std::vector<Bytes>> slices;  // in walk order
  int positionCode = 0;                    // of PMemLogger_Front or _Back
  int endCode = 0;                         // of the last PMemSliceIterator_Next
  std::vector<int> errors;                 // every other non-zero code met on the way
  std::size_t steps = 0;                   // iterator calls made
  bool bounded = true;                     // false when the walk was cut off by the cap
};

// Walks from the newest (fromFront) or the oldest slice, reading every
// entry whole; stops after maxSteps iterator calls.
Walk walk(PMemLogger& logger, bool fromFront, std::size_t maxSteps = 200000);

}  // namespace PMemTest
