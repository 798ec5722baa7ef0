// Helpers of the transfer task tests: blocks in the binary message
// format built from its framing (an optional 8-byte header "VEXA" and
// four version bytes, then elements of an id field, a length field and
// the payload), byte patterns, a recorder of reported progress, and the
// little-endian fields of request data as the device reads them.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "NspWire.h"
#include "tasks/DeviceTask.h"

namespace TransferTest {

using NspEmu::Bytes;

inline std::uint32_t le32At(const Bytes& b, std::size_t at) { return NspEmu::le32(b.data() + at); }
inline std::uint16_t le16At(const Bytes& b, std::size_t at) { return NspEmu::le16(b.data() + at); }

inline Bytes le32Bytes(std::uint32_t v) {
  Bytes b;
  NspEmu::put32(b, v);
  return b;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes that differ from position to position and from seed to seed.
inline Bytes pattern(std::size_t size, std::uint32_t seed = 1) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// One element: id (1 byte below 0xFF, else 0xFF and 16 bits), length (1
// byte below 0xFF, else 0xFF and 32 bits), payload.
inline Bytes element(std::uint32_t id, std::uint32_t payload, std::uint32_t seed = 7) {
  Bytes e;
  if (id < 0xFF) {
    e.push_back(static_cast<std::uint8_t>(id));
  } else {
    e.push_back(0xFF);
    NspEmu::put16(e, static_cast<std::uint16_t>(id));
  }
  if (payload < 0xFF) {
    e.push_back(static_cast<std::uint8_t>(payload));
  } else {
    e.push_back(0xFF);
    NspEmu::put32(e, payload);
  }
  const Bytes body = pattern(payload, seed + id);
  e.insert(e.end(), body.begin(), body.end());
  return e;
}

// The size element() gives for that id and payload.
inline std::uint32_t elementSize(std::uint32_t id, std::uint32_t payload) {
  return (id < 0xFF ? 1 : 3) + (payload < 0xFF ? 1 : 5) + payload;
}

inline const Bytes& blockHeader() {
  static const Bytes header{'V', 'E', 'X', 'A', '0', '1', '1', '3'};
  return header;
}

// A block and where its elements start and end.
struct Block {
  Bytes bytes;
  std::set<std::size_t> boundaries;  // offsets where an element starts or the block ends

  void add(const Bytes& e) {
    boundaries.insert(bytes.size());
    bytes.insert(bytes.end(), e.begin(), e.end());
    boundaries.insert(bytes.size());
  }
};

inline Block headerOnly() {
  Block block;
  block.bytes = blockHeader();
  block.boundaries.insert(block.bytes.size());
  return block;
}

// A block of exactly `total` bytes: the header and elements of varied
// sizes (short and long id and length fields among them). The bytes
// after the header must be none or at least 2.
inline Block blockOf(std::size_t total, bool withHeader = true) {
  Block block;
  if (withHeader) block.bytes = blockHeader();
  block.boundaries.insert(block.bytes.size());
  std::uint32_t n = 0;
  while (block.bytes.size() < total) {
    const std::size_t left = total - block.bytes.size();
    const std::uint32_t id = n % 5 == 4 ? 0x1234 : 1 + n % 200;
    const std::uint32_t payload = 20 + (n * 97) % 330;
    if (elementSize(id, payload) + 2 <= left) {
      block.add(element(id, payload, n++));
      continue;
    }
    // The last element takes what is left (left is at least 2 here).
    const auto rest = static_cast<std::uint32_t>(left);
    if (rest - 2 < 0xFF)
      block.add(element(9, rest - 2, n++));
    else if (rest - 6 >= 0xFF)
      block.add(element(9, rest - 6, n++));
    else
      block.add(element(9, 0, n++));  // neither length form fits: take 2 bytes first
  }
  return block;
}

// Progress values a task reported, in order.
class ProgressLog {
 public:
  void attach(Task::DeviceTask& task) {
    task.mProgressCB = &ProgressLog::record;
    task.mProgressContext = this;
  }
  std::vector<float> values() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues;
  }

 private:
  static void record(void* context, Task::DeviceTask*, float progress) {
    auto* log = static_cast<ProgressLog*>(context);
    std::lock_guard<std::mutex> lock(log->mMutex);
    log->mValues.push_back(progress);
  }
  mutable std::mutex mMutex;
  std::vector<float> mValues;
};

}  // namespace TransferTest
