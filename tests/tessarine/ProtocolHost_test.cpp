// The protocol host base and its activity timer: the whole-second start,
// the silence test against the time-out, and use from several threads.
#include "tessarine/ProtocolHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Tessarine::ProtocolHost;
using namespace std::chrono;

TEST(Timer, StartsInWholeSeconds) {
  const auto before = floor<seconds>(Timer::Clock::now());
  const Timer timer;
  const auto start = timer.getStart().time_since_epoch();
  EXPECT_EQ(start, duration_cast<Timer::Clock::duration>(floor<seconds>(start)));
  // The whole second in which it was made, however long that took.
  EXPECT_GE(timer.getStart(), before);
  EXPECT_LE(timer.getStart(), Timer::Clock::now());
  // Includes the fraction of the second that had passed at the start.
  EXPECT_GE(timer.elapsed(), 0.0);
}

TEST(Timer, ElapsedIsInWholeMilliseconds) {
  Timer timer;
  timer.setStart(Timer::Clock::now() - milliseconds(2500) - microseconds(700));
  const double elapsed = timer.elapsed();
  EXPECT_GE(elapsed, 2.5);
  const double ms = elapsed * 1000.0;
  EXPECT_DOUBLE_EQ(ms, static_cast<double>(static_cast<long long>(ms + 0.5)));
  const auto setBack = timer.getStart();
  timer.restart();
  EXPECT_GT(timer.getStart(), setBack);
}

TEST(ProtocolHost, NewHostIsNotSilentAndGoesSilentAfterTheTimeout) {
  const auto before = floor<seconds>(Timer::Clock::now());
  ProtocolHost host;
  EXPECT_EQ(host.getActivityTimeout(), 60000u);
  EXPECT_GE(host.getActivityTimer().getStart(), before);
  EXPECT_FALSE(host.isActivityTimeouted());

  host.getActivityTimer().setStart(Timer::Clock::now() - seconds(61));
  EXPECT_TRUE(host.isActivityTimeouted());

  host.noteActivity();
  EXPECT_FALSE(host.isActivityTimeouted());

  // Exactly at the time-out counts as silent.
  host.setActivityTimeout(0);
  EXPECT_TRUE(host.isActivityTimeouted());
}

TEST(ProtocolHost, PortIsEmptyUntilAttachedAndAfterRelease) {
  ProtocolHost host;
  EXPECT_EQ(host.getPort(), nullptr);
  host.initForPort(nullptr);
  EXPECT_EQ(host.getPort(), nullptr);
  host.releasePort();
  EXPECT_EQ(host.getPort(), nullptr);
}

TEST(ProtocolHost, ActivityFromOneThreadWhileAnotherWatches) {
  // The poll thread notes activity while the manager's worker reads the
  // silence test; under the sanitizers this shows the fields are safe to
  // share.
  ProtocolHost host;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load()) host.noteActivity();
  });
  int silent = 0;
  for (int i = 0; i < 20000; ++i) silent += host.isActivityTimeouted() ? 1 : 0;
  stop.store(true);
  poller.join();
  EXPECT_EQ(silent, 0);
}
