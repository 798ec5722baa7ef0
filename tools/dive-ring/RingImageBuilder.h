// Builds dive computer memory images holding a dive-log ring, for tests,
// benchmarks and fuzz seeds. Written from the ring and block formats alone
// (it shares no code with the decoder): a 10-byte ring header (last, logs,
// head, tail and the address-weighted check) at the log area start, then
// the data area with one slice per dive (prev, next, dive data), addresses
// running on from the data area's end to its start; dive data are blocks
// of one id byte and a body. Single-threaded value types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DiveRing {

using Bytes = std::vector<std::uint8_t>;

// One dive's data: a sequence of blocks.
class DiveData {
 public:
  // Block 0 of the test model: the tiny header its ParseLogHeader reads
  // (year u16, month, day, hour, minute, second, sample interval, number
  // of descriptors, the descriptors, start state, number of alarm flag
  // bytes, the flag bytes).
  struct TestHeader {
    int year = 2020, month = 6, day = 1, hour = 10, minute = 0, second = 0;
    std::uint8_t interval = 10;
    std::vector<Bytes> descriptors;  // 3 bytes each
    std::uint8_t startState = 0;
    Bytes alarmFlags;
  };
  DiveData& testHeader(const TestHeader& header);

  // Block 1: first row index, row count, the row bytes as given.
  DiveData& samples(std::uint16_t first, std::uint16_t rows, const Bytes& rowBytes);
  DiveData& state(std::uint8_t bits, std::uint8_t timeOffset);                              // 2
  DiveData& alarm(std::uint8_t code, std::uint8_t timeOffset);                              // 3
  DiveData& bookmark(std::uint8_t number, std::uint8_t timeOffset, std::uint16_t heading);  // 4
  DiveData& oxygenChange(std::uint8_t timeOffset);                                          // 5
  DiveData& gasChange(std::uint8_t gasIndex, std::uint8_t timeOffset);                      // 6
  // Block 7: declared length, seconds, then the filler (its length need not
  // match the declared one).
  DiveData& variableSize(std::uint8_t declared, std::uint8_t seconds, const Bytes& filler);
  // Anything, as it is.
  DiveData& raw(const Bytes& bytes);

  const Bytes& bytes() const { return mBytes; }

 private:
  Bytes mBytes;
};

// A sample descriptor: value code, rate, flags (bits 0-1 size, 2-6 divisor,
// 7 signed).
Bytes descriptor(char code, std::uint8_t rate, std::uint8_t flags);
// Little-endian 16-bit value, as the rows hold two-byte values.
void putU16(Bytes& bytes, std::uint16_t value);

struct RingLayout {
  std::uint32_t memorySize = 65536;
  std::uint32_t logAreaStart = 400;
  std::uint32_t logAreaSize = 60000;
  std::uint32_t dataStart() const { return logAreaStart + 10; }
  std::uint32_t dataEnd() const { return logAreaStart + logAreaSize; }
  std::uint32_t dataLength() const { return logAreaSize - 10; }
};

class RingImageBuilder {
 public:
  explicit RingImageBuilder(RingLayout layout = RingLayout());

  // Where the next slice starts (default: the data area's first byte).
  RingImageBuilder& startAt(std::uint32_t address);
  // Appends a slice: its prev is the previous slice's address (0 for the
  // first), its next the address after its data (through the ring). Answers
  // the slice's address.
  std::uint32_t addDive(const Bytes& data);
  std::uint32_t addDive(const DiveData& data) { return addDive(data.bytes()); }
  // A slice header written by hand at an address (for broken chains).
  void putSliceHeader(std::uint32_t address, std::uint16_t prev, std::uint16_t next);

  const std::vector<std::uint32_t>& slices() const { return mSlices; }

  // Overrides of the ring header fields (by default derived from the
  // slices: last = newest, logs = count, head = next free address, tail =
  // oldest); checkDelta is added to the correct check.
  RingImageBuilder& logs(std::uint16_t value);
  RingImageBuilder& last(std::uint16_t value);
  RingImageBuilder& tail(std::uint16_t value);
  RingImageBuilder& checkDelta(int delta);

  // The whole memory image.
  Bytes image() const;
  // Only the log area (ring header and data area).
  Bytes logArea() const;

 private:
  void put(Bytes& image, std::uint32_t address, std::uint8_t value) const;
  std::uint32_t advance(std::uint32_t address, std::uint32_t n) const;

  RingLayout mLayout;
  Bytes mImage;
  std::uint32_t mWrite;
  std::vector<std::uint32_t> mSlices;
  int mLogs = -1, mLast = -1, mTail = -1;
  int mCheckDelta = 0;
};

}  // namespace DiveRing
