// The 64-byte report drivers: the receive thread, the receive queue and
// report writes.
#include "ports/HidReportDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "core/Log.h"

namespace Tessarine {
namespace {

// The steady clock does not jump when the system time is changed, so differences between two
// readings stay meaningful.
std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr std::int64_t kIdleSeconds = 5;

}  // namespace

HidReportDriver::HidReportDriver(const UsbPortInfo& info, UsbDeviceAccess* host, Behaviour behaviour)
    : UsbDriver(info, host), mName(behaviour.name), mBehaviour(behaviour) {
  mOutEndpoint = 0x02;
  mInEndpoint = 0x82;
  mInterface = 1;
  // Both flags are set before the thread starts: a first read that fails
  // at once must stay reported.
  mReadError.store(false);
  mRunning.store(true);
  // Started in the constructor body, not the initialiser list: mReadError and mLastActivity are
  // declared after mReadThread and would not be constructed yet when the loop used them.
  mReadThread = std::thread(&HidReportDriver::receiveLoop, this);
}

HidReportDriver::~HidReportDriver() {
  // Must come before the join, since the loop tests this flag only between host reads. The join
  // then lasts until the current read returns.
  mRunning.store(false);
  try {
    if (mReadThread.joinable()) mReadThread.join();
  } catch (const std::exception& e) {
    HLOG_ERROR("%s: Thread::join() threw exception %s", mName, e.what());
  }
}

bool HidReportDriver::configure() { return true; }

void HidReportDriver::noteActivity() { mLastActivity.store(steadySeconds()); }

std::optional<std::int64_t> HidReportDriver::lastActivity() const {
  const std::int64_t last = mLastActivity.load();
  // A sentinel is used rather than 0, because 0 is a possible clock reading.
  if (last == kNoActivity) return std::nullopt;
  return last;
}

std::uint32_t HidReportDriver::payloadLength(const std::uint8_t* report, std::uint32_t got) {
  // Both header bytes must be present before report[1] is read, and got - 2 would wrap for a
  // smaller got.
  if (got < 2) return 0;
  // With byte 1 = 200 and 64 bytes read, the result is 62; with byte 1 = 10 and only 8 bytes read,
  // it is 6.
  return std::min<std::uint32_t>({report[1], kMaxPayload, got - 2});
}

void HidReportDriver::receiveLoop() {
  std::uint8_t report[kReportSize];
  while (mRunning.load()) {
    std::int32_t transferred = 0;
    const std::int32_t result =
        mpHost->read(mHandle, mInEndpoint, report, kReportSize, &transferred, kReceiveWaitMs);
    if (result < 0) {
      // The error is noted before receiving stops, so whoever sees the
      // driver stopped also sees the failure on its next read.
      mReadError.store(true);
      mRunning.store(false);
      // Wakes a read() that is waiting for data, so it need not sit out its timeout.
      mRxCond.notify_all();
      return;
    }
    if (result > 0) {
      const std::uint32_t got =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(result), kReportSize);
      const std::uint32_t count = payloadLength(report, got);
      if (got < 2 || report[1] != count)
        HLOG_DEBUG("%s: report of %u bytes gives payload length %u; %u bytes taken", mName, got,
                   got >= 2 ? report[1] : 0u, count);
      {
        // The lock covers only the append, so read() and flushRead() are not held up while the
        // thread waits in the host.
        std::lock_guard<std::mutex> lock(mRxMutex);
        mRxQueue.insert(mRxQueue.end(), report + 2, report + 2 + count);
      }
      mRxCond.notify_all();
      noteActivity();
      continue;
    }
    // A host whose read does not wait would make this loop spin: after
    // an empty turn with no recent traffic, pause briefly.
    const std::int64_t last = mLastActivity.load();
    // During traffic and up to 5 whole seconds after it, the loop polls again without the pause,
    // keeping latency low.
    if (last == kNoActivity || steadySeconds() - last > kIdleSeconds)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool HidReportDriver::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  // The exchange clears the flag as it tests it, so one failure is reported once. Bytes queued
  // before the failure stay and can be taken by later calls.
  if (mReadError.exchange(false)) return false;
  std::unique_lock<std::mutex> lock(mRxMutex);
  if (mRxQueue.empty())
    mRxCond.wait_for(lock, std::chrono::milliseconds(kReadWaitMs),
                     [this] { return !mRxQueue.empty() || mReadError.load(); });
  const std::uint32_t count = takeBytes(mRxQueue, buffer, capacity);
  if (received) *received = count;
  return true;
}

void HidReportDriver::flushRead() {
  if (!mBehaviour.flushDropsQueue) return;
  std::lock_guard<std::mutex> lock(mRxMutex);
  mRxQueue.clear();
}

bool HidReportDriver::write(const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* written) {
  std::uint32_t sent = 0;
  while (sent < length) {
    // Splits the data into payloads of at most 62 bytes: 150 bytes go out as 62, 62 and 26.
    const std::uint32_t piece = std::min(kMaxPayload, length - sent);
    // Zeroed anew for each piece, so a short last one carries no bytes of the piece before it.
    std::uint8_t report[kReportSize] = {};
    report[0] = kReportMarker;
    report[1] = static_cast<std::uint8_t>(piece);
    std::memcpy(report + 2, data + sent, piece);
    std::int32_t transferred = 0;
    if (mpHost->write(mHandle, mOutEndpoint, report, kReportSize, &transferred, mWriteTimeout) <
        0) {
      // sent has not yet been advanced for the failed report: if the third of 62, 62 and 26 fails,
      // 124 is reported.
      if (written) *written = sent;
      // Nothing sets this flag again after construction, so receiving does not resume on this
      // driver object.
      mRunning.store(false);
      return false;
    }
    sent += piece;
  }
  if (written) *written = length;
  if (mBehaviour.writeIsActivity) noteActivity();
  return true;
}

// The braces fill Behaviour in order: name, flushDropsQueue, writeIsActivity. Here a flush empties
// the queue and writes leave the activity time alone.
QuarnelDriver::QuarnelDriver(const UsbPortInfo& info, UsbDeviceAccess* host)
    : HidReportDriver(info, host, {"QuarnelDriver", true, false}) {}

std::unique_ptr<UsbDriver> QuarnelDriver::create(const UsbPortInfo& info, UsbDeviceAccess* host) {
  return std::make_unique<QuarnelDriver>(info, host);
}

// The opposite choice: flushRead() returns without touching the queue, and a completed write
// renews the activity time, which also postpones the idle pause in receiveLoop().
GenericHID::GenericHID(const UsbPortInfo& info, UsbDeviceAccess* host)
    : HidReportDriver(info, host, {"GenericHID", false, true}) {}

std::unique_ptr<UsbDriver> GenericHID::create(const UsbPortInfo& info, UsbDeviceAccess* host) {
  return std::make_unique<GenericHID>(info, host);
}

}  // namespace Tessarine
