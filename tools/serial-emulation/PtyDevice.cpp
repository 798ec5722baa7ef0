// The device end of a pseudo-terminal: the reading thread and paced
// writes.
#include "serial-emulation/PtyDevice.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace SerialEmu {

std::chrono::microseconds characterTime(unsigned int baud, unsigned int bitsPerCharacter) {
  if (baud == 0) return {};
  return std::chrono::microseconds(1000000ull * bitsPerCharacter / baud);
}

double cpuSecondsOf(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

PtyDevice::PtyDevice(Handler handler, std::chrono::microseconds pace)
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
  const std::chrono::microseconds pace(mPace.load());
  if (pace.count() == 0) return mPty.writeMaster(bytes);
  for (const std::uint8_t byte : bytes) {
    if (!mPty.writeMaster(Bytes{byte})) return false;
    std::this_thread::sleep_for(pace);
  }
  return true;
}

double PtyDevice::cpuSeconds() const { return mClockReady.load() ? cpuSecondsOf(mCpuClock) : 0.0; }

}  // namespace SerialEmu
