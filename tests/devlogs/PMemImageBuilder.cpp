// PMEM images from the stored layout, written byte by byte.
#include "devlogs/PMemImageBuilder.h"

#include <stdexcept>

namespace PMemFixture {

ImageBuilder::ImageBuilder(std::uint32_t imageSize, std::uint32_t ratAddress,
                           std::uint32_t dataSize, std::uint8_t fill)
    : mImage(imageSize, fill), mRatAddress(ratAddress), mDataSize(dataSize) {
  if (std::uint64_t{ratAddress} + 18 + dataSize > imageSize)
    throw std::invalid_argument("area does not fit the image");
}

std::uint32_t ImageBuilder::wrap(std::uint64_t address) const {
  while (address >= dataEnd()) address -= mDataSize;
  return static_cast<std::uint32_t>(address);
}

void ImageBuilder::putBytes(std::uint32_t address, const Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    mImage.at(wrap(std::uint64_t{address} + i)) = bytes[i];
}

void ImageBuilder::putU16(std::uint32_t address, std::uint16_t value) {
  putBytes(address,
           {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
}

void ImageBuilder::putU32(std::uint32_t address, std::uint32_t value) {
  Bytes bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  putBytes(address, bytes);
}

void ImageBuilder::putRat(const RatFields& rat, std::optional<std::uint8_t> check) {
  const std::uint32_t words[4] = {rat.front + mBase, rat.back + mBase, rat.count,
                                  rat.writePos + mBase};
  std::uint8_t* p = &mImage.at(mRatAddress);
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) p[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  p[16] = rat.open;
  std::uint8_t sum = 17;
  for (int i = 0; i < 17; ++i) sum ^= p[i];
  p[17] = check.value_or(sum);
}

void ImageBuilder::putHeader(std::uint32_t address, std::uint32_t newer, std::uint32_t older) {
  putBytes(address, {'P', 'M', 'E', 'M'});
  putU32(wrap(std::uint64_t{address} + 4), newer + mBase);
  putU32(wrap(std::uint64_t{address} + 8), older + mBase);
}

std::uint32_t ImageBuilder::putEntry(std::uint32_t address, const Bytes& data) {
  putU16(address, static_cast<std::uint16_t>(data.size()));
  putBytes(wrap(std::uint64_t{address} + 2), data);
  return wrap(std::uint64_t{address} + 2 + data.size());
}

Layout ImageBuilder::putRing(std::uint32_t start, const std::vector<SliceSpec>& slices, bool open,
                             std::optional<std::uint32_t> olderOfFirst) {
  Layout layout;
  std::uint32_t at = start;
  for (const SliceSpec& slice : slices) {
    layout.starts.push_back(at);
    at = wrap(std::uint64_t{at} + sliceBytes(slice.entries));
  }
  std::uint32_t writePos = at;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const std::uint32_t self = layout.starts[i];
    const std::uint32_t newer = i + 1 < slices.size() ? layout.starts[i + 1] : self;
    const std::uint32_t older = i > 0 ? layout.starts[i - 1] : olderOfFirst.value_or(self);
    putHeader(self, newer, older);
    std::uint32_t p = wrap(std::uint64_t{self} + 12);
    for (const Bytes& entry : slices[i].entries) p = putEntry(p, entry);
    putU16(p, 0);
    if (open && i + 1 == slices.size()) writePos = p;
  }
  layout.rat.count = static_cast<std::uint32_t>(slices.size());
  layout.rat.front = slices.empty() ? dataStart() : layout.starts.back();
  layout.rat.back = slices.empty() ? dataStart() : layout.starts.front();
  layout.rat.writePos = slices.empty() ? dataStart() : writePos;
  layout.rat.open = open && !slices.empty() ? 1 : 0;
  putRat(layout.rat);
  return layout;
}

std::uint32_t sliceBytes(const std::vector<Bytes>& entries) {
  std::uint32_t size = 12 + 2;
  for (const Bytes& entry : entries) size += 2 + static_cast<std::uint32_t>(entry.size());
  return size;
}

}  // namespace PMemFixture
