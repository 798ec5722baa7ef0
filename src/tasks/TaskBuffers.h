// Small helpers of the transfer tasks: copies of caller data, bounded
// copies out of a task's buffer, progress fractions. Private to the task
// sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Task::Buffers {

// A copy of the caller's length bytes; zeros for a null pointer.
inline std::vector<std::uint8_t> copyOf(const std::uint8_t* data, std::uint32_t length) {
  if (!data || length == 0) return std::vector<std::uint8_t>(length, 0);
  return std::vector<std::uint8_t>(data, data + length);
}

// Copies the first min(available, size, from.size()) bytes into buffer and
// returns how many (0 for a null buffer).
inline std::uint32_t copyOut(const std::vector<std::uint8_t>& from, std::uint32_t available,
                             std::uint8_t* buffer, std::uint32_t size) {
  if (!buffer) return 0;
  const std::uint32_t count = std::min({available, size, static_cast<std::uint32_t>(from.size())});
  if (count > 0) std::memcpy(buffer, from.data(), count);
  return count;
}

inline float fraction(std::uint32_t part, std::uint32_t whole) {
  return whole == 0 ? 1.0f : static_cast<float>(part) / static_cast<float>(whole);
}

}  // namespace Task::Buffers
