// Tessarine::ReplyQueue: the receive queue of the serial device protocols
// (CSP, ACW): complete replies, oldest first, under a lock of their own.
// The protocol appends on the thread that polls the port, the host takes
// them on the same or another thread.
#pragma once

#include <deque>
#include <mutex>

namespace Tessarine {

template <typename Packet>
class ReplyQueue {
 public:
  // Appends a copy of the reply.
  void push(const Packet& packet) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPackets.push_back(packet);
  }

  // Moves the oldest reply into packet; false (packet untouched) when the
  // queue is empty.
  bool pop(Packet& packet) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPackets.empty()) return false;
    packet = mPackets.front();
    mPackets.pop_front();
    return true;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets.size();
  }

 private:
  mutable std::mutex mMutex;
  std::deque<Packet> mPackets;  // guarded by mMutex; unbounded
};

}  // namespace Tessarine
