// An in-process stand-in for a port: the bottom layer of a stack under
// test. What the stack transmits is captured write by write; bytes can be
// injected as if the device had sent them. Two ends can be joined into a
// pair (host side and device side): what one end writes waits in the
// other end's inbox until deliver() hands it to that end's stack.
//
// Threads: every operation may be called from any thread. Nothing is
// delivered from inside transmitPacket, so a stack that answers what it
// receives never calls itself back; inject and deliver call the upper
// layer without holding the end's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "tessarine/ProtocolBase.h"

namespace Tessarine::Loopback {

using Bytes = std::vector<std::uint8_t>;

class LoopbackPort : public ProtocolBase {
 public:
  explicit LoopbackPort(const char* name = "Loopback");
  ~LoopbackPort() override;

  // Joins two ends: each end's writes go to the other's inbox.
  static void connect(const std::shared_ptr<LoopbackPort>& a,
                      const std::shared_ptr<LoopbackPort>& b);

  // Captures the packet's bytes (all of them, from the first) as one write
  // and queues them for the peer. A scheduled failure (failWrite) is
  // returned instead, and then nothing is captured or queued.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Bytes from below: rewound and handed to the upper layer.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // A port is the bottom of its stack: a lower layer is ignored.
  void setLowerLayer(Ptr lower) override;

  // Hands bytes to the upper layer as one packet; returns its result.
  std::uint32_t inject(const Bytes& bytes);
  // The same, cut into packets at the given offsets (ascending, each
  // below the size); returns the first non-zero result, else 0.
  std::uint32_t injectInPieces(const Bytes& bytes, const std::vector<std::size_t>& cuts);

  // Hands the bytes waiting in the inbox to the upper layer, in packets of
  // at most maxChunk bytes; returns how many bytes were delivered.
  std::size_t deliver(std::size_t maxChunk = std::numeric_limits<std::size_t>::max());
  std::size_t pendingBytes() const;

  // Captured writes, each as it was passed to transmitPacket.
  std::vector<Bytes> writes() const;
  // Every captured byte, in order.
  Bytes written() const;
  void clearWrites();

  // The write with this index (0 = the next one captured after
  // clearWrites) and every later one return result instead of succeeding.
  void failWritesFrom(std::size_t writeIndex, std::uint32_t result = kProtocolFailure);

  // Delivers what waits in the inbox, as a port's poll does; false once
  // the end is closed.
  bool poll();
  // Waits until the inbox holds bytes or the limit has passed, as a port's
  // waitForData does; delivers nothing.
  void waitForData(std::chrono::microseconds limit);
  // A closed end takes no more writes (they fail) and polls false, as a
  // port that has gone away does. Writes already queued for the peer stay.
  void close();
  bool isClosed() const;

  // resetReceive calls seen.
  std::size_t resetReceiveCount() const;
  void resetReceive() override;

 private:
  void queueForPeer(const Bytes& bytes);

  mutable std::mutex mMutex;
  std::condition_variable mArrived;  // signalled when bytes reach the inbox
  std::size_t mWaiters = 0;          // threads in waitForData
  std::vector<Bytes> mWrites;
  std::size_t mAttempts = 0;
  std::deque<std::uint8_t> mInbox;
  std::weak_ptr<LoopbackPort> mPeer;
  std::size_t mFailFrom = std::numeric_limits<std::size_t>::max();
  std::uint32_t mFailResult = kProtocolFailure;
  std::size_t mResetReceives = 0;
  bool mClosed = false;
};

// Two joined ends.
struct PortPair {
  std::shared_ptr<LoopbackPort> host;
  std::shared_ptr<LoopbackPort> device;
  static PortPair create();
};

}  // namespace Tessarine::Loopback
