// Termination signals read from a signalfd, and the launch pause that they
// can cut short.
#include "launch/TerminationSignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace Splash {

namespace {

// Turns termination signals into data on a descriptor. The constructor blocks the signals and
// opens the signalfd, drain empties it and sets a flag that is never cleared, and requested and
// pause both answer from that flag. A signal read by one caller is therefore still seen by the
// others.
sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  const sigset_t set = terminationSet();
  if (int err = pthread_sigmask(SIG_BLOCK, &set, &mPreviousMask); err != 0) {
    throw std::system_error(err, std::generic_category(), "blocking termination signals");
  }
  // The signals must already be blocked, or they would still take their default action.
  // Non-blocking mode lets drain read until nothing is left.
  mFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (mFd < 0) {
    const int err = errno;
    // The destructor does not run when the constructor throws, so the mask is restored here.
    pthread_sigmask(SIG_SETMASK, &mPreviousMask, nullptr);
    throw std::system_error(err, std::generic_category(), "signalfd");
  }
}

TerminationSignals::~TerminationSignals() {
  // A signal still pending when the mask is restored would be delivered at once and could end the
  // process, so it is read away first.
  drain();
  close(mFd);
  pthread_sigmask(SIG_SETMASK, &mPreviousMask, nullptr);
}

bool TerminationSignals::drain() {
  bool got = false;
  signalfd_siginfo info;
  for (;;) {
    const ssize_t n = read(mFd, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
      got = true;
      mLastSignal = static_cast<int>(info.ssi_signo);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // nothing more waiting (EAGAIN) or the descriptor failed
  }
  if (got) mRequested = true;
  return got;
}

bool TerminationSignals::requested() {
  drain();
  return mRequested;
}

PauseResult TerminationSignals::pause(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    if (requested()) return PauseResult::Terminated;
    // Rounding up makes a remainder of 0.4 ms wait 1 ms instead of spinning on a zero timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return PauseResult::Elapsed;
    pollfd pfd{.fd = mFd, .events = POLLIN, .revents = 0};
    const int timeout = left.count() > 1'000'000 ? 1'000'000 : static_cast<int>(left.count());
    const int ready = poll(&pfd, 1, timeout);
    if (ready < 0 && errno != EINTR) {
      // The descriptor cannot be waited on: keep the pause without it.
      std::this_thread::sleep_until(end);
      return requested() ? PauseResult::Terminated : PauseResult::Elapsed;
    }
  }
}

}  // namespace Splash
