// Helpers of the communication layer tests: frames built straight from
// the wire tables (with a bit-by-bit CRC-16 of our own, so the layers are
// not checked against themselves), stacks over the loopback port, and a
// capture of log lines.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "loopback/LayerStack.h"

namespace TessarineTest {

using Tessarine::Loopback::Bytes;

// CRC-16/CCITT-FALSE, bit by bit.
inline std::uint16_t referenceCrc16(const Bytes& data, std::uint16_t crc = 0xFFFF) {
  for (std::uint8_t b : data) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

inline std::uint32_t zlibCrc32(const Bytes& data) {
  return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes sequence(std::size_t length, std::uint8_t first = 0) {
  Bytes b(length);
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// One USB subframe: marker, length, count or sequence number, header
// checksum over bytes 0..3, data, frame checksum over bytes 0..3 and data.
inline Bytes usbSubframe(std::uint8_t marker, std::uint16_t field, const Bytes& data,
                         int lengthByte = -1) {
  Bytes header{marker, static_cast<std::uint8_t>(lengthByte < 0 ? data.size() : lengthByte),
               static_cast<std::uint8_t>(field & 0xFF), static_cast<std::uint8_t>(field >> 8)};
  const std::uint16_t hc = referenceCrc16(header);
  const std::uint16_t fc = referenceCrc16(concat({header, data}));
  return concat({header,
                 {static_cast<std::uint8_t>(hc & 0xFF), static_cast<std::uint8_t>(hc >> 8)},
                 data,
                 {static_cast<std::uint8_t>(fc & 0xFF), static_cast<std::uint8_t>(fc >> 8)}});
}

// The subframes a message of this content becomes (54 data bytes each).
inline std::vector<Bytes> usbSubframes(const Bytes& message) {
  std::vector<Bytes> frames;
  const std::size_t count = (message.size() + 53) / 54;
  for (std::size_t i = 0; i < count; ++i) {
    const auto begin = message.begin() + i * 54;
    const auto end = message.begin() + std::min(message.size(), (i + 1) * 54);
    frames.push_back(usbSubframe(
        i == 0 ? 0x5D : 0x5E, static_cast<std::uint16_t>(i == 0 ? count : i), Bytes(begin, end)));
  }
  return frames;
}

// One fixed frame: 0x7A, length, content, CRC-16 of length and content.
inline Bytes fixedFrame(const Bytes& content) {
  const Bytes lengthAndContent = concat({{static_cast<std::uint8_t>(content.size())}, content});
  const std::uint16_t crc = referenceCrc16(lengthAndContent);
  return concat({{0x7A},
                 lengthAndContent,
                 {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)}});
}

// 0x7E, content with 0x7D and 0x7E escaped, 0x7E.
inline Bytes serialFrame(const Bytes& content) {
  Bytes frame{0x7E};
  for (std::uint8_t b : content) {
    if (b == 0x7D || b == 0x7E) {
      frame.push_back(0x7D);
      frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(0x7E);
  return frame;
}

// Content followed by its zlib CRC-32, least significant byte first.
inline Bytes withCrc32(const Bytes& content) {
  const std::uint32_t crc = zlibCrc32(content);
  Bytes all = content;
  for (int i = 0; i < 4; ++i) all.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return all;
}

// A layer between a loopback port below and a recorder above.
template <typename Layer>
using Stack = Tessarine::Loopback::SingleLayerStack<Layer>;

// Collects the log lines written while it lives (level DEBUG and up by
// default); they are not written to the log sink.
class LogCapture {
 public:
  explicit LogCapture(int level = LOG_LEVEL_DEBUG) : mOldLevel(Holvine::getDebugLevel()) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
    Holvine::setDebugLevel(level);
    Holvine::setDebugLogCallback(&LogCapture::collect);
  }
  ~LogCapture() {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugLevel(mOldLevel);
  }
  // True when some line contains the text.
  bool contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::size_t n = 0;
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  static bool collect(LogLevel, const char* line) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().emplace_back(line);
    return false;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  int mOldLevel;
};

}  // namespace TessarineTest
