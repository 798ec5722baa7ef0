// Makes PMEM log-area images byte by byte from the stored layout (RAT,
// slice headers, length-prefixed entries, wrap-around at the area end), so
// the readers are checked against images that no logger code produced.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace PMemFixture {

using Bytes = std::vector<std::uint8_t>;

struct RatFields {
  std::uint32_t front = 0;
  std::uint32_t back = 0;
  std::uint32_t count = 0;
  std::uint32_t writePos = 0;
  std::uint8_t open = 0;
};

// One slice of a layout.
struct SliceSpec {
  std::vector<Bytes> entries;
};

// Addresses of a laid-out ring, as store addresses (before the base is added).
struct Layout {
  std::vector<std::uint32_t> starts;  // slice header addresses, oldest first
  RatFields rat;
};

class ImageBuilder {
 public:
  // An image of imageSize bytes filled with fill; the RAT at ratAddress and
  // the data area of dataSize bytes right behind it.
  ImageBuilder(std::uint32_t imageSize, std::uint32_t ratAddress, std::uint32_t dataSize,
               std::uint8_t fill = 0xA5);

  // Addresses stored in the RAT and in links get base added (an image of
  // memory that starts at device address base).
  void setBase(std::uint32_t base) { mBase = base; }
  std::uint32_t base() const { return mBase; }
  std::uint32_t ratAddress() const { return mRatAddress; }

  std::uint32_t dataStart() const { return mRatAddress + 18; }
  std::uint32_t dataEnd() const { return dataStart() + mDataSize; }
  std::uint32_t dataSize() const { return mDataSize; }

  // address + n along the ring.
  std::uint32_t wrap(std::uint64_t address) const;

  // Ring-wrapped byte writes inside the data area.
  void putBytes(std::uint32_t address, const Bytes& bytes);
  void putU16(std::uint32_t address, std::uint16_t value);
  void putU32(std::uint32_t address, std::uint32_t value);

  // The RAT with a correct check byte (or the given one); addresses get the base.
  void putRat(const RatFields& rat, std::optional<std::uint8_t> check = std::nullopt);
  // A slice header; links get the base.
  void putHeader(std::uint32_t address, std::uint32_t newer, std::uint32_t older);
  // One entry (length field and bytes); returns the address behind it.
  std::uint32_t putEntry(std::uint32_t address, const Bytes& data);

  // Lays out slices one after the other from start, oldest first: each
  // header, its entries and a terminator; newer links to the next slice
  // (the newest to itself), older links to the previous one (the first to
  // olderOfFirst, or itself). The newest slice is left open when open is
  // set (the write position at its terminator). Writes the RAT.
  Layout putRing(std::uint32_t start, const std::vector<SliceSpec>& slices, bool open = false,
                 std::optional<std::uint32_t> olderOfFirst = std::nullopt);

  const Bytes& image() const { return mImage; }
  Bytes& image() { return mImage; }

 private:
  Bytes mImage;
  std::uint32_t mRatAddress;
  std::uint32_t mDataSize;
  std::uint32_t mBase = 0;
};

// Bytes a slice takes up to and including its terminator.
std::uint32_t sliceBytes(const std::vector<Bytes>& entries);

}  // namespace PMemFixture
