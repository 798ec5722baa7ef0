// Termination signals taken out of normal delivery: they end the launch pause
// at once, other signals do not, and nothing is left pending or blocked when
// the object goes.
#include "launch/TerminationSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace Splash;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any of these tests should take: a pause that is not cut
// short fails them plainly instead of passing late.
constexpr auto kLongPause = 60s;

bool blockedInThisThread(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

TEST(TerminationSignals, PauseRunsItsFullLengthWhenNothingArrives) {
  TerminationSignals signals;
  const auto start = Clock::now();
  EXPECT_EQ(signals.pause(50ms), PauseResult::Elapsed);
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_EQ(signals.pause(0ms), PauseResult::Elapsed);
  EXPECT_FALSE(signals.requested());
  EXPECT_EQ(signals.lastSignal(), 0);
}

class PendingTerminationTest : public ::testing::TestWithParam<int> {};

TEST_P(PendingTerminationTest, SignalThatArrivedEndsALongPauseAtOnce) {
  TerminationSignals signals;
  ASSERT_EQ(pthread_kill(pthread_self(), GetParam()), 0);
  EXPECT_EQ(signals.pause(kLongPause), PauseResult::Terminated);
  EXPECT_TRUE(signals.requested());
  EXPECT_EQ(signals.lastSignal(), GetParam());
  // Once ended, it stays so.
  EXPECT_EQ(signals.pause(kLongPause), PauseResult::Terminated);
}

INSTANTIATE_TEST_SUITE_P(Signals, PendingTerminationTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Sends a signal to the calling thread over and over, from a thread of its
// own, until it goes. Started after the termination signals were taken, that
// thread blocks them too, so they can only reach the target.
class RepeatedSignal {
 public:
  RepeatedSignal(int sig, std::chrono::milliseconds interval)
      : mTarget(pthread_self()), mThread([this, sig, interval] {
          while (!mDone) {
            pthread_kill(mTarget, sig);
            std::this_thread::sleep_for(interval);
          }
        }) {}
  ~RepeatedSignal() {
    mDone = true;
    mThread.join();
  }

 private:
  const pthread_t mTarget;
  std::atomic<bool> mDone{false};
  std::thread mThread;
};

TEST(TerminationSignals, SignalSentDuringThePauseEndsIt) {
  TerminationSignals signals;
  PauseResult result;
  {
    RepeatedSignal sender(SIGTERM, 10ms);
    result = signals.pause(kLongPause);
  }
  EXPECT_EQ(result, PauseResult::Terminated);
  EXPECT_EQ(signals.lastSignal(), SIGTERM);
}

std::atomic<int> gOtherSignals{0};
void countOtherSignal(int) { ++gOtherSignals; }

TEST(TerminationSignals, OtherSignalsDoNotCutThePauseShort) {
  struct sigaction action {};
  action.sa_handler = &countOtherSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  gOtherSignals = 0;

  TerminationSignals signals;
  PauseResult result;
  Clock::duration elapsed;
  {
    RepeatedSignal sender(SIGUSR1, 5ms);
    const auto start = Clock::now();
    result = signals.pause(300ms);
    elapsed = Clock::now() - start;
  }
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(result, PauseResult::Elapsed);
  EXPECT_GE(elapsed, 300ms);
  EXPECT_GT(gOtherSignals.load(), 0) << "no other signal reached the pause";
  EXPECT_FALSE(signals.requested());
}

TEST(TerminationSignals, LeavesNothingPendingOrBlockedWhenItGoes) {
  ASSERT_FALSE(blockedInThisThread(SIGTERM));
  {
    TerminationSignals signals;
    EXPECT_TRUE(blockedInThisThread(SIGTERM));
    EXPECT_TRUE(blockedInThisThread(SIGINT));
    EXPECT_TRUE(blockedInThisThread(SIGHUP));
    // Never read here: were it left pending, unblocking would end the test.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
  }
  EXPECT_FALSE(blockedInThisThread(SIGTERM));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGTERM), 0);
}

}  // namespace
