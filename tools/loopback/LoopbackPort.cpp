// The in-process port: write capture, byte injection and the pair's
// inboxes.
#include "loopback/LoopbackPort.h"

#include <algorithm>

#include "tessarine/ProtocolPacket.h"

namespace Tessarine::Loopback {

// Connects the bottom of a stack to memory instead of a device. A transmitted packet is recorded
// and its bytes are appended to the peer's inbox; the peer's deliver or poll later takes them out
// and passes them through inject and receivePacket to its upper layer. Each end has one mutex for
// its own state, and neither the peer nor the upper layer is called while it is held.
LoopbackPort::LoopbackPort(const char* name) : ProtocolBase(name) {}

LoopbackPort::~LoopbackPort() = default;

void LoopbackPort::connect(const std::shared_ptr<LoopbackPort>& a,
                           const std::shared_ptr<LoopbackPort>& b) {
  {
    // The two locks are taken one after the other, so connecting the same ends in opposite order
    // on two threads cannot deadlock.
    std::lock_guard<std::mutex> lock(a->mMutex);
    a->mPeer = b;
  }
  std::lock_guard<std::mutex> lock(b->mMutex);
  b->mPeer = a;
}

std::uint32_t LoopbackPort::transmitPacket(ProtocolPacket* packet) {
  const Bytes bytes = packet->bytes();
  std::shared_ptr<LoopbackPort> peer;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Failed attempts count too. After failWritesFrom(2), attempts 0 and 1 are captured and
    // attempt 2 onward returns mFailResult, unless the end is closed, which is tested first.
    const std::size_t attempt = mAttempts++;
    if (mClosed) return kProtocolFailure;
    if (attempt >= mFailFrom) return mFailResult;
    mWrites.push_back(bytes);
    peer = mPeer.lock();
  }
  if (peer) peer->queueForPeer(bytes);
  return kProtocolSuccess;
}

void LoopbackPort::queueForPeer(const Bytes& bytes) {
  bool waited = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mInbox.insert(mInbox.end(), bytes.begin(), bytes.end());
    waited = mWaiters != 0;
  }
  // Outside the lock, so a woken waiter does not block on it at once; the
  // port outlives the call (the caller holds a shared reference).
  if (waited) mArrived.notify_all();
}

void LoopbackPort::waitForData(std::chrono::microseconds limit) {
  std::unique_lock<std::mutex> lock(mMutex);
  // Counted under the same lock that guards the inbox: bytes queued earlier satisfy the predicate
  // at once, and bytes queued later find mWaiters non-zero and send the signal.
  ++mWaiters;
  mArrived.wait_for(lock, limit, [this] { return !mInbox.empty(); });
  --mWaiters;
}

std::uint32_t LoopbackPort::receivePacket(ProtocolPacket* packet) {
  if (!mpUpper) return missingUpperLayer();
  packet->resetRead();
  return mpUpper->receivePacket(packet);
}

void LoopbackPort::setLowerLayer(Ptr) {}

std::uint32_t LoopbackPort::inject(const Bytes& bytes) {
  ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return receivePacket(&packet);
}

std::uint32_t LoopbackPort::injectInPieces(const Bytes& bytes,
                                           const std::vector<std::size_t>& cuts) {
  std::uint32_t first = kProtocolSuccess;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    // Offsets past the end are clamped, and cuts that do not advance are skipped. Five bytes with
    // cuts {2, 2, 9} become packets of 2 and 3 bytes; empty input injects nothing and returns
    // success.
    const std::size_t end = i < cuts.size() ? std::min(cuts[i], bytes.size()) : bytes.size();
    if (end <= begin) continue;
    const std::uint32_t result = inject(Bytes(bytes.begin() + begin, bytes.begin() + end));
    if (first == kProtocolSuccess) first = result;
    begin = end;
  }
  return first;
}

std::size_t LoopbackPort::deliver(std::size_t maxChunk) {
  // A limit of 0 would make n zero and end the loop with the inbox still full.
  if (maxChunk == 0) maxChunk = 1;
  std::size_t delivered = 0;
  for (;;) {
    Bytes chunk;
    {
      // The chunk leaves the inbox before it is injected, so bytes that arrive during the
      // injection are found by the next round.
      std::lock_guard<std::mutex> lock(mMutex);
      const std::size_t n = std::min(maxChunk, mInbox.size());
      if (n == 0) break;
      chunk.assign(mInbox.begin(), mInbox.begin() + n);
      mInbox.erase(mInbox.begin(), mInbox.begin() + n);
    }
    inject(chunk);
    delivered += chunk.size();
  }
  return delivered;
}

bool LoopbackPort::poll() {
  if (isClosed()) return false;
  deliver();
  return true;
}

void LoopbackPort::close() {
  std::lock_guard<std::mutex> lock(mMutex);
  mClosed = true;
}

bool LoopbackPort::isClosed() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mClosed;
}

std::size_t LoopbackPort::pendingBytes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mInbox.size();
}

std::vector<Bytes> LoopbackPort::writes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWrites;
}

Bytes LoopbackPort::written() const {
  std::lock_guard<std::mutex> lock(mMutex);
  Bytes all;
  for (const Bytes& w : mWrites) all.insert(all.end(), w.begin(), w.end());
  return all;
}

void LoopbackPort::clearWrites() {
  std::lock_guard<std::mutex> lock(mMutex);
  mWrites.clear();
  // Restarts the index that mFailFrom is compared with; the failure schedule itself stays in
  // force.
  mAttempts = 0;
}

void LoopbackPort::failWritesFrom(std::size_t writeIndex, std::uint32_t result) {
  std::lock_guard<std::mutex> lock(mMutex);
  mFailFrom = writeIndex;
  mFailResult = result;
}

std::size_t LoopbackPort::resetReceiveCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mResetReceives;
}

void LoopbackPort::resetReceive() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mResetReceives;
}

PortPair PortPair::create() {
  PortPair pair{std::make_shared<LoopbackPort>("LoopbackHost"),
                std::make_shared<LoopbackPort>("LoopbackDevice")};
  LoopbackPort::connect(pair.host, pair.device);
  return pair;
}

}  // namespace Tessarine::Loopback
