// The abort test of an expression's evaluation, apart from the expression
// so the nodes that call it need nothing else of the expression: a
// countdown that asks the test (testAbortNow) on every (interval + 1)-th
// unforced call, or at once when forced. One thread at a time.
#pragma once

#include <cstdint>

namespace ExprEval {

class AbortTest {
 public:
  // Unforced, counts down and asks the test only when the countdown has
  // run out; forced, asks at once. The test may throw (AbortException).
  void TestAbort(bool force = false) {
    if (!force && mAbortCountdown > 0) {
      --mAbortCountdown;
      return;
    }
    testAbortNow(force);
  }

 protected:
  AbortTest() = default;
  ~AbortTest() = default;
  // The test itself; an unforced one restarts the countdown first.
  virtual void testAbortNow(bool force) = 0;

  std::uint64_t mAbortCountdown = 0;
  std::uint64_t mAbortInterval = 0;
};

}  // namespace ExprEval
