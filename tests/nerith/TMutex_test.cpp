// The registry's mutex wrapper: locking and unlocking, and its destructor,
// which releases a mutex still held by its owner and then destroys it
// without an error line, whether the mutex was held or not.
#include "nerith/TMutex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using Nerith::TLock;
using Nerith::TMutex;

// Runs f and returns what it wrote to standard error.
template <class F>
std::string ErrorLines(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(TMutexTest, DestroyingAnUnlockedMutexIsClean) {
  EXPECT_EQ(ErrorLines([] { TMutex never("never used"); }), "");
  EXPECT_EQ(ErrorLines([] {
              TMutex used;
              used.obtain();
              used.release();
              { TLock lock(used); }
            }),
            "");
}

TEST(TMutexTest, DestroyingAMutexStillHeldReleasesItFirst) {
  // Destroying a held POSIX mutex fails with EBUSY: the destructor unlocks
  // it first, so no "pthread_mutex_destroy() failed" line appears.
  EXPECT_EQ(ErrorLines([] {
              auto held = std::make_unique<TMutex>("held");
              held->obtain();
              held.reset();
            }),
            "");
}

TEST(TMutexTest, TheLockExcludesOtherThreads) {
  TMutex mutex;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      TLock lock(mutex);
      ++counter;
    }
  };
  const std::string errors = ErrorLines([&] {
    std::thread a(work), b(work);
    a.join();
    b.join();
  });
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(errors, "");
}

}  // namespace
