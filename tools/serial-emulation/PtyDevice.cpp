// The device end of a pseudo-terminal: the reading thread and paced
// writes.
#include "serial-emulation/PtyDevice.h"
#include <algorithm>

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace SerialEmu {

std::chrono::nanoseconds characterTime(unsigned int baud, unsigned int bitsPerCharacter) {
  if (baud == 0) return {};
  return std::chrono::nanoseconds(1000000000ull * bitsPerCharacter / baud);
}

double cpuSecondsOf(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

PtyDevice::PtyDevice(Handler handler, std::chrono::nanoseconds pace)
    : mHandler(std::move(handler)), mPace(pace.count()) {
  mThread = std::thread(&PtyDevice::run, this);
}

PtyDevice::~PtyDevice() {
  mRunning.store(false);
  if (mThread.joinable()) mThread.join();
}

void PtyDevice::run() {
  pthread_getcpuclockid(pthread_self(), &mCpuClock);
  mClockReady.store(true);
  const int fd = mPty.masterFd();
  std::uint8_t buffer[4096];
  while (mRunning.load()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 20);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      mHandler(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Nobody holds the slave open right now (hang-up): wait for the host.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PtyDevice::send(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mWriteMutex);
  const std::chrono::nanoseconds pace(mPace.load());
  if (pace.count() == 0) {
    if (!mPty.writeMaster(bytes)) return false;
    mBytesSent += bytes.size();
    return true;
  }
  // Each byte crosses the line one character time after the one before
  // it, counted from when the line fell idle: an absolute schedule, so a
  // late wake-up does not slow the line down (the next packet is simply
  // due at once). A packet is written when its last byte has crossed.
  using Clock = std::chrono::steady_clock;
  const std::size_t packet = std::max<std::size_t>(1, mPacketBytes.load());
  Clock::time_point lineFree = std::max(mLineFree, Clock::now());
  for (std::size_t sent = 0; sent < bytes.size();) {
    const std::size_t count = std::min(packet, bytes.size() - sent);
    lineFree += pace * static_cast<long long>(count);
    std::this_thread::sleep_until(lineFree);
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(sent);
    if (!mPty.writeMaster(Bytes(first, first + static_cast<std::ptrdiff_t>(count)))) return false;
    sent += count;
    mBytesSent += count;
  }
  mLineFree = lineFree;
  return true;
}

double PtyDevice::cpuSeconds() const { return mClockReady.load() ? cpuSecondsOf(mCpuClock) : 0.0; }

}  // namespace SerialEmu
