// The ring image builder: blocks, slices with their links, and the ring
// header with its address-weighted check.
#include "RingImageBuilder.h"

#include <stdexcept>

namespace DiveRing {

// The low byte goes first: 410 (0x019A) is appended as 9A 01.
void putU16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes descriptor(char code, std::uint8_t rate, std::uint8_t flags) {
  return {static_cast<std::uint8_t>(code), rate, flags};
}

// Every block method appends to the same buffer and answers the object, so calls chain and blocks
// stand in call order.
DiveData& DiveData::testHeader(const TestHeader& h) {
  mBytes.push_back(0);
  putU16(mBytes, static_cast<std::uint16_t>(h.year));
  for (int v : {h.month, h.day, h.hour, h.minute, h.second})
    mBytes.push_back(static_cast<std::uint8_t>(v));
  mBytes.push_back(h.interval);
  mBytes.push_back(static_cast<std::uint8_t>(h.descriptors.size()));
  for (const Bytes& d : h.descriptors) mBytes.insert(mBytes.end(), d.begin(), d.end());
  mBytes.push_back(h.startState);
  mBytes.push_back(static_cast<std::uint8_t>(h.alarmFlags.size()));
  mBytes.insert(mBytes.end(), h.alarmFlags.begin(), h.alarmFlags.end());
  return *this;
}

// The row count is written as given and not compared with rowBytes, so a block can declare more
// rows than it carries.
DiveData& DiveData::samples(std::uint16_t first, std::uint16_t rows, const Bytes& rowBytes) {
  mBytes.push_back(1);
  putU16(mBytes, first);
  putU16(mBytes, rows);
  mBytes.insert(mBytes.end(), rowBytes.begin(), rowBytes.end());
  return *this;
}

DiveData& DiveData::state(std::uint8_t bits, std::uint8_t timeOffset) {
  return raw({2, bits, timeOffset});
}

DiveData& DiveData::alarm(std::uint8_t code, std::uint8_t timeOffset) {
  return raw({3, code, timeOffset});
}

DiveData& DiveData::bookmark(std::uint8_t number, std::uint8_t timeOffset, std::uint16_t heading) {
  return raw({4, number, timeOffset, static_cast<std::uint8_t>(heading & 0xFF),
              static_cast<std::uint8_t>(heading >> 8)});
}

DiveData& DiveData::oxygenChange(std::uint8_t timeOffset) { return raw({5, 0, timeOffset}); }

// Two zero bytes separate the gas index from the time offset, which is the fifth byte here and the
// third in the state and alarm blocks.
DiveData& DiveData::gasChange(std::uint8_t gasIndex, std::uint8_t timeOffset) {
  return raw({6, gasIndex, 0, 0, timeOffset});
}

DiveData& DiveData::variableSize(std::uint8_t declared, std::uint8_t seconds, const Bytes& filler) {
  raw({7, declared, seconds});
  return raw(filler);
}

DiveData& DiveData::raw(const Bytes& bytes) {
  mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

RingImageBuilder::RingImageBuilder(RingLayout layout)
    : mLayout(layout), mImage(layout.memorySize, 0), mWrite(layout.dataStart()) {
  // The ring header takes 10 bytes, so an area of 10 would leave a data length of 0 and advance()
  // would divide by zero.
  if (layout.logAreaStart + layout.logAreaSize > layout.memorySize || layout.logAreaSize <= 10)
    throw std::invalid_argument("ring layout does not fit the image");
}

// The address is kept as given and later stored in the links, so it must lie inside the data area.
RingImageBuilder& RingImageBuilder::startAt(std::uint32_t address) {
  mWrite = address;
  return *this;
}

// Steps through the ring: with the default layout (data 410 to 60,399), 4 bytes on from 60,398 is
// 410 + 59,992 % 59,990 = 412. The subtraction is unsigned, so address must not be below
// dataStart().
std::uint32_t RingImageBuilder::advance(std::uint32_t address, std::uint32_t n) const {
  return mLayout.dataStart() + (address - mLayout.dataStart() + n) % mLayout.dataLength();
}

void RingImageBuilder::put(Bytes& image, std::uint32_t address, std::uint8_t value) const {
  image[advance(address, 0)] = value;
}

// Each byte is wrapped on its own, so a header may straddle the end of the data area. The slice
// list and the write position stay untouched.
void RingImageBuilder::putSliceHeader(std::uint32_t address, std::uint16_t prev,
                                      std::uint16_t next) {
  put(mImage, address, static_cast<std::uint8_t>(prev & 0xFF));
  put(mImage, advance(address, 1), static_cast<std::uint8_t>(prev >> 8));
  put(mImage, advance(address, 2), static_cast<std::uint8_t>(next & 0xFF));
  put(mImage, advance(address, 3), static_cast<std::uint8_t>(next >> 8));
}

// A first dive of 20 bytes at 410 gets prev 0 and next 434; the second then starts at 434 with
// prev 410. Free space is not tracked, so dives that together exceed the data length overwrite the
// oldest slices.
std::uint32_t RingImageBuilder::addDive(const Bytes& data) {
  const std::uint32_t address = mWrite;
  const std::uint32_t prev = mSlices.empty() ? 0 : mSlices.back();
  const std::uint32_t next = advance(address, 4 + static_cast<std::uint32_t>(data.size()));
  putSliceHeader(address, static_cast<std::uint16_t>(prev), static_cast<std::uint16_t>(next));
  std::uint32_t at = advance(address, 4);
  for (std::uint8_t byte : data) {
    put(mImage, at, byte);
    at = advance(at, 1);
  }
  mSlices.push_back(address);
  mWrite = next;
  return address;
}

// The overrides are held as int with -1 for unset, which leaves 0 usable as a forced value.
RingImageBuilder& RingImageBuilder::logs(std::uint16_t value) {
  mLogs = value;
  return *this;
}
RingImageBuilder& RingImageBuilder::last(std::uint16_t value) {
  mLast = value;
  return *this;
}
RingImageBuilder& RingImageBuilder::tail(std::uint16_t value) {
  mTail = value;
  return *this;
}
RingImageBuilder& RingImageBuilder::checkDelta(int delta) {
  mCheckDelta = delta;
  return *this;
}

// Writes the ring header into a copy, so more dives can be added afterwards and image() called
// again.
Bytes RingImageBuilder::image() const {
  Bytes image = mImage;
  const std::uint32_t start = mLayout.logAreaStart;
  const std::uint16_t fields[4] = {
      static_cast<std::uint16_t>(mLast >= 0 ? mLast : (mSlices.empty() ? 0 : mSlices.back())),
      static_cast<std::uint16_t>(mLogs >= 0 ? mLogs : static_cast<int>(mSlices.size())),
      static_cast<std::uint16_t>(mWrite),
      static_cast<std::uint16_t>(mTail >= 0 ? mTail : (mSlices.empty() ? 0 : mSlices.front())),
  };
  std::uint32_t check = 0;
  // Each byte counts with its own address. For an empty ring at 400 only head (410, bytes 154 and
  // 1) is non-zero: 155 plus the addresses 400 to 407 (3,228) gives 3,383, stored as 37 0D.
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t lo = static_cast<std::uint8_t>(fields[i] & 0xFF);
    const std::uint8_t hi = static_cast<std::uint8_t>(fields[i] >> 8);
    image[start + 2 * i] = lo;
    image[start + 2 * i + 1] = hi;
    check += lo + (start + 2 * i) + hi + (start + 2 * i + 1);
  }
  check = (check + static_cast<std::uint32_t>(mCheckDelta)) & 0xFFFF;
  image[start + 8] = static_cast<std::uint8_t>(check & 0xFF);
  image[start + 9] = static_cast<std::uint8_t>(check >> 8);
  return image;
}

Bytes RingImageBuilder::logArea() const {
  const Bytes whole = image();
  return Bytes(whole.begin() + mLayout.logAreaStart,
               whole.begin() + mLayout.logAreaStart + mLayout.logAreaSize);
}

}  // namespace DiveRing
