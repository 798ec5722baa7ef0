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

INSTANTIATE_TEST_SUITE_P(Signals, PendingTerminationTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(TerminationSignals, SignalSentDuringThePauseEndsIt) {
  TerminationSignals signals;
  const pthread_t pausing = pthread_self();
  std::atomic<bool> done{false};
  // Started after the signals were taken, the sender blocks them too.
  std::thread sender([&] {
    while (!done) {
      pthread_kill(pausing, SIGTERM);
      std::this_thread::sleep_for(10ms);
    }
  });
  const PauseResult result = signals.pause(kLongPause);
  done = true;
  sender.join();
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
  const pthread_t pausing = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done) {
      pthread_kill(pausing, SIGUSR1);
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = Clock::now();
  const PauseResult result = signals.pause(300ms);
  const auto elapsed = Clock::now() - start;
  done = true;
  sender.join();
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
