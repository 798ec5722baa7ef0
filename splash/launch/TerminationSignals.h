// How the splash program is ended from outside: SIGTERM, SIGINT and SIGHUP
// are taken out of normal delivery and read from a descriptor instead, so the
// launch pause can end early and the event loop can quit and clean up rather
// than the process dying half-way.
#pragma once

#include <chrono>
#include <csignal>

namespace Splash {

enum class PauseResult { Elapsed, Terminated };

class TerminationSignals {
 public:
  // Blocks the termination signals in the calling thread; threads started
  // afterwards inherit the mask. Construct it before any other thread starts,
  // or a signal may reach a thread that still takes it the default way.
  // Throws std::system_error when the descriptor cannot be made.
  TerminationSignals();
  // Reads away termination signals still pending, closes the descriptor and
  // restores the signal mask the calling thread had before.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Readable while a termination signal waits to be read; for event loops.
  int fd() const { return mFd; }

  // True once a termination signal has arrived. Reads what is waiting on the
  // descriptor without blocking; the answer stays true from then on.
  bool requested();

  // The last termination signal read, 0 before any.
  int lastSignal() const { return mLastSignal; }

  // Blocks the calling thread for the duration, or less when a termination
  // signal arrives (or had arrived) first. Other signals do not end it early.
  PauseResult pause(std::chrono::milliseconds duration);

 private:
  // Reads every signal waiting on the descriptor; true when one was read.
  bool drain();

  int mFd = -1;
  sigset_t mPreviousMask{};
  bool mRequested = false;
  int mLastSignal = 0;
};

}  // namespace Splash
