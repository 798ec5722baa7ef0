// CSP frames as bytes, built and read straight from the frame table: id,
// second header byte, payload length n, n payload bytes, then the XOR of
// all of them. The emulator speaks through it and tests build device
// replies with it, so neither checks the library's CSP layer against
// itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CspEmu {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t xorOf(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum ^ bytes[i]);
  return sum;
}

struct Frame {
  std::uint8_t id = 0;
  std::uint8_t second = 0;
  Bytes payload;
  // When set, written as the length byte instead of payload.size().
  int declaredLength = -1;
  // When set, the checksum byte goes out wrong.
  bool badChecksum = false;

  Bytes bytes() const {
    // Made at its final size, so the compiler sees every copy's bounds.
    Bytes b(3 + payload.size() + 1);
    b[0] = id;
    b[1] = second;
    b[2] = static_cast<std::uint8_t>(declaredLength >= 0 ? declaredLength : payload.size());
    std::copy(payload.begin(), payload.end(), b.begin() + 3);
    std::uint8_t sum = xorOf(b.data(), b.size() - 1);
    if (badChecksum) sum = static_cast<std::uint8_t>(sum ^ 0xFF);
    b.back() = sum;
    return b;
  }

  // Cuts every whole frame off the front of stream; frames whose checksum
  // does not match are counted in dropped and left out. What is left is
  // the start of a frame still arriving.
  static std::vector<Frame> take(Bytes& stream, std::size_t* dropped = nullptr) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (stream.size() - at >= 4) {
      const std::size_t n = stream[at + 2];
      if (stream.size() - at < 4 + n) break;
      const std::uint8_t* start = stream.data() + at;
      if (xorOf(start, 3 + n) == start[3 + n]) {
        Frame frame;
        frame.id = start[0];
        frame.second = start[1];
        frame.payload.assign(start + 3, start + 3 + n);
        frames.push_back(std::move(frame));
      } else if (dropped) {
        ++*dropped;
      }
      at += 4 + n;
    }
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
  }
};

}  // namespace CspEmu
