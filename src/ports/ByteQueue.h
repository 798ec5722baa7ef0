// The receive queue of the ports that buffer what their receive thread
// reads: bytes, oldest first. The caller holds the queue's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>

namespace Tessarine {

using ByteQueue = std::deque<std::uint8_t>;

// Moves bytes from the front of the queue into buffer until the capacity
// is reached or the queue is empty; returns how many.
inline std::uint32_t takeBytes(ByteQueue& queue, std::uint8_t* buffer, std::uint32_t capacity) {
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, queue.size()));
  std::copy_n(queue.begin(), count, buffer);
  queue.erase(queue.begin(), queue.begin() + count);
  return count;
}

}  // namespace Tessarine
