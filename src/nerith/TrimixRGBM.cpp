// Repetitive-dive and multi-day factors.
#include "nerith/TrimixRGBM.h"

#include <cmath>

#include "nerith/Precondition.h"
#include "nerith/TrimixMixture.h"

namespace Nerith {

namespace {
// Derives the factors that shrink tissue limits after earlier dives from the surface interval, the
// previous maximum depth and the count of diving days. Set or Update stores the history and
// SetRepDay computes the surface and multi-day parts. UpdateMaxDepth then refreshes the profile
// part and the combined factors whenever a dive gets deeper, and CalculateFinalFactor blends them
// for a compartment pair.
constexpr int kSeriesEndSeconds = 259199;  // more than this (72 h) ends a series
}

void TrimixRGBM::Clear() { *this = TrimixRGBM(); }

void TrimixRGBM::Set(int surfaceSeconds, double previousMaxDepth, int multiDayCount) {
  mPreviousMaxDepth = previousMaxDepth;
  mMultiDayCount = multiDayCount;
  mSurfaceMinutes = surfaceSeconds / 60;
  // Clear also discards the depth and day count stored just above. Update has no such lower limit
  // and keeps intervals under a minute.
  if (surfaceSeconds < 60 || surfaceSeconds > kSeriesEndSeconds)
    Clear();
  else
    SetRepDay();
}

void TrimixRGBM::Update(int surfaceSeconds, double previousMaxDepth) {
  mPreviousMaxDepth = previousMaxDepth;
  mSurfaceMinutes = surfaceSeconds / 60;
  if (surfaceSeconds > kSeriesEndSeconds) {
    Clear();
    return;
  }
  // From 36 h the day count restarts, from 12 h it grows by one, and a shorter interval counts as
  // the same day.
  if (surfaceSeconds >= 129600)
    mMultiDayCount = 0;
  else if (surfaceSeconds >= 43200)
    ++mMultiDayCount;
  SetRepDay();
}

void TrimixRGBM::SetRepDay() {
  NERITH_REQUIRE(mSurfaceMinutes >= 0 && mMultiDayCount >= 0);
  mPenalty = 0.0;
  // A shallow previous dive counts as 10 m, which also bounds the divisor in UpdateMaxDepth.
  if (mPreviousMaxDepth > 0.0 && mPreviousMaxDepth < 10.0) mPreviousMaxDepth = 10.0;
  const double sm = mSurfaceMinutes;
  const double md = mMultiDayCount;
  // The reduction is deepest at 30 minutes, where the factor is 0.7, and has almost vanished after
  // two hours.
  mNitrogenSurface = 1.0 - 0.3 * std::exp(-(sm - 30.0) * (sm - 30.0) / 1200.0);
  mNitrogenMultiDay = 0.8 + 0.2 * std::exp(-md / 7.0);
  mHeliumSurface = 1.0 - 0.23 * std::exp(-(sm - 20.0) * (sm - 20.0) / 150.0);
  mHeliumMultiDay = 0.92 + 0.08 * std::exp(-0.5 * md);
  // Starting at -1 makes the call below recompute the factors even for depth 0.
  mMaxDepth = -1.0;
  UpdateMaxDepth(mPreviousMaxDepth);
  // With no previous dive, 1000 m keeps ordinary depths from triggering further recomputation.
  if (mPreviousMaxDepth <= 0.0) mMaxDepth = 1000.0;
}

bool TrimixRGBM::UpdateMaxDepth(double depth) {
  if (!(depth > mMaxDepth)) return false;
  mMaxDepth = depth;
  double x = 0.0;
  // Example: 45 m after 30 m gives 1 - exp(-0.5), about 0.39. A dive no deeper than the last keeps
  // x at 0 and both profile factors at 1.
  if (mPreviousMaxDepth > 0.0 && depth > mPreviousMaxDepth)
    x = 1.0 - std::exp(-(depth - mPreviousMaxDepth) / mPreviousMaxDepth);
  const double sm = mSurfaceMinutes;
  mNitrogenProfile = 1.0 - 0.4 * x * std::exp(-(sm - 60.0) * (sm - 60.0) / 4000.0);
  mHeliumProfile = 1.0 - 0.32 * x * std::exp(-(sm - 40.0) * (sm - 40.0) / 500.0);
  mNitrogenFactor = 0.45 * mNitrogenSurface + 0.35 * mNitrogenProfile + 0.2 * mNitrogenMultiDay;
  mHeliumFactor = 0.45 * mHeliumSurface + 0.35 * mHeliumProfile + 0.2 * mHeliumMultiDay;
  return true;
}

void TrimixRGBM::AddPenalty(double speed) {
  constexpr double kNormal = 1.0 / 6.0;
  // Speeds up to 10 m/min cost nothing; each call at 20 m/min adds 0.05 x ln 2, about 0.035, until
  // SetRepDay resets the sum.
  if (speed > kNormal) mPenalty += 0.05 * std::log((speed - kNormal) / kNormal + 1.0);
}

double TrimixRGBM::CalculateFinalFactor(double nitrogenHalfTime, double heliumHalfTime,
                                        const TrimixMixture& mixture) const {
  // The reduction fades linearly with the half-time: a factor of 0.8 becomes 0.9 at 2400 s and 1
  // from 4800 s.
  const double fN2 = nitrogenHalfTime >= 4800.0
                         ? 1.0
                         : mNitrogenFactor + (1.0 - mNitrogenFactor) * nitrogenHalfTime / 4800.0;
  const double fHe = heliumHalfTime >= 1600.0
                         ? 1.0
                         : mHeliumFactor + (1.0 - mHeliumFactor) * heliumHalfTime / 1600.0;
  NERITH_REQUIRE(fN2 > 0.5 && fHe > 0.5);
  const int helium = mixture.SafetyRound(mixture.GetHeliumPercent());
  const int nitrogen = mixture.GetNitrogenPercent();
  if (helium + nitrogen == 0) return fN2;
  const double factor = (fHe * helium + fN2 * nitrogen) / (helium + nitrogen);
  NERITH_REQUIRE(factor > 0.5);
  return factor;
}

}  // namespace Nerith
