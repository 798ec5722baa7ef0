// The two time searches the tissue models share: the bisection of the
// no-decompression time and the halving search of the desaturation and
// no-fly times. Both work on whole seconds.
#pragma once

namespace Nerith {

// Bisects 0..7680 s on a 60-s grid: fits(t) says whether t seconds at the
// current depth still allow a direct ascent. Returns the middle of the last
// interval.
template <class Fits>
int BisectNoDecTime(Fits fits) {
  int lo = 0;
  int hi = 7680;
  int t = hi / 2;
  for (;;) {
    if (fits(t))
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
    if (hi - lo <= 60) return t;
  }
}

// Greedy halving from 172800 s down to steps of more than 60 s: the longest
// time on that grid after which pressureAfter(t) is still above target.
template <class PressureAfter>
int HalvingSearch(double target, PressureAfter pressureAfter) {
  int lo = 0;
  for (int step = 172800; step > 60; step /= 2) {
    const int t = lo + step;
    if (pressureAfter(t) > target) lo = t;
  }
  return lo;
}

}  // namespace Nerith
