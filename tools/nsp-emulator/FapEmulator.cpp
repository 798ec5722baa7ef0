// The emulated factory programmer and the NSP device behind it.
#include "FapEmulator.h"

#include <algorithm>
#include <utility>

namespace NspEmu {

namespace {

// The receiver resynchronises on this value: bytes ahead of the next one are dropped.
constexpr std::uint8_t kStart = 0x11;

// Writes exactly size bytes: shorter text is padded with zeros, longer text is cut. Text that
// fills the field has no terminating zero.
void putField(Bytes& b, const std::string& text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) b.push_back(i < text.size() ? text[i] : 0);
}

}  // namespace

FapEmulator::FapEmulator(NspEmulator& slave, Send send) : mSlave(slave), mSend(std::move(send)) {}

Bytes FapEmulator::frame(std::uint8_t command, const Bytes& payload) {
  Bytes out{kStart, command, static_cast<std::uint8_t>(payload.size()),
            static_cast<std::uint8_t>(payload.size() >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Bytes gather in mPending across calls, so a frame may arrive in pieces and one call may complete
// several. The loop ends when fewer than a header's four bytes, or less than the announced
// payload, remain.
void FapEmulator::receive(const std::uint8_t* bytes, std::size_t count) {
  mPending.insert(mPending.end(), bytes, bytes + count);
  for (;;) {
    const auto start = std::find(mPending.begin(), mPending.end(), kStart);
    mPending.erase(mPending.begin(), start);
    if (mPending.size() < 4) return;
    // Low byte first: 0x2C 0x01 gives 0x2C | 0x100 = 300.
    const std::size_t length = mPending[2] | mPending[3] << 8;
    if (mPending.size() < 4 + length) return;
    const std::uint8_t command = mPending[1];
    // Copied out because the erase below invalidates iterators into mPending.
    const Bytes payload(mPending.begin() + 4, mPending.begin() + 4 + length);
    mPending.erase(mPending.begin(), mPending.begin() + 4 + length);
    handleFrame(command, payload);
  }
}

void FapEmulator::handleFrame(std::uint8_t command, const Bytes& payload) {
  if (command == 0) {
    bool answer;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      ++mQueries;
      // Read under the lock but sent after it is released, so a send callback that calls queries()
      // does not block on the same mutex.
      answer = mAnswerQueries;
    }
    if (answer) mSend(frame(0, {}));
    return;
  }
  // The count byte must be covered by the payload; a frame that promises more data than it holds
  // is dropped without being counted.
  if (command != 3 || payload.size() < 3 || payload.size() < 3u + payload[2]) return;
  bool fresh;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Counted before the attachment check, so frames sent to a detached slave show up in
    // slaveFrames() too.
    ++mSlaveFrames;
    if (!mAttached) return;
    fresh = std::exchange(mFreshSlave, false);
  }
  // A newly attached slave starts with no message in progress.
  if (fresh) mSlave.resetReceive();
  mSlave.receive(payload.data() + 3, payload[2], [this](const Bytes& reply) { sendSlaveData(reply); });
}

void FapEmulator::sendSlaveData(const Bytes& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    // The first payload byte holds piece + 2, so 253 is the most that fits in it (255). A reply of
    // 600 bytes goes out as 253, 253 and 94.
    const std::size_t piece = std::min<std::size_t>(253, data.size() - sent);
    Bytes payload{static_cast<std::uint8_t>(piece + 2), 0x3F, static_cast<std::uint8_t>(piece)};
    payload.insert(payload.end(), data.begin() + sent, data.begin() + sent + piece);
    mSend(frame(3, payload));
    sent += piece;
  }
}

void FapEmulator::attach(const FapSlave& slave) {
  Bytes payload{0, static_cast<std::uint8_t>(slave.productId),
                static_cast<std::uint8_t>(slave.productId >> 8),
                static_cast<std::uint8_t>(slave.vendorId),
                static_cast<std::uint8_t>(slave.vendorId >> 8)};
  putField(payload, slave.name, 32);
  putField(payload, slave.manufacturer, 32);
  // One byte more than the text, so the serial ends with a zero although its length varies.
  putField(payload, slave.serial, slave.serial.size() + 1);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Set before the announcement is sent, since the host may answer it with slave data at once
    // and handleFrame drops that while mAttached is false.
    mAttached = true;
    mFreshSlave = true;
  }
  mSend(frame(1, payload));
}

void FapEmulator::detach() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mAttached = false;
  }
  mSend(frame(2, {}));
}

void FapEmulator::setAnswerQueries(bool answer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswerQueries = answer;
}

void FapEmulator::sendRaw(const Bytes& bytes) { mSend(bytes); }

unsigned int FapEmulator::queries() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mQueries;
}

unsigned int FapEmulator::slaveFrames() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSlaveFrames;
}

}  // namespace NspEmu
