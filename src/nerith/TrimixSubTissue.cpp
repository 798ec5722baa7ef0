// Exponential gas exchange of one inert-gas compartment.
#include "nerith/TrimixSubTissue.h"

#include <cmath>
#include <numbers>

#include "nerith/Precondition.h"

namespace Nerith {

void TrimixSubTissue::SetFactors(double halfTimeOn, double halfTimeOff, double m0, double slope,
                                 int scale) {
  mHalfTimeOn = halfTimeOn;
  mHalfTimeOff = halfTimeOff;
  mM0 = m0;
  mSlope = slope;
  mScale = scale;
  mPenaltyMultiplier = 1.0;
  mOverflow = false;
}

void TrimixSubTissue::SetDefaultIterationTime(int seconds, double releasePenalty) {
  NERITH_REQUIRE(releasePenalty >= 0.0 && releasePenalty <= 3.01);
  mPenaltyMultiplier = 1.0 + releasePenalty;
  mFactorOn = CalculateFactor(seconds, mHalfTimeOn);
  mFactorOff = CalculateFactor(seconds, mHalfTimeOff * mPenaltyMultiplier);
}

double TrimixSubTissue::CalculateFactor(double seconds, double halfTime) {
  return 1.0 - std::exp(-std::numbers::ln2 * seconds / halfTime);
}

double TrimixSubTissue::PressureChange(double seconds, double ambient) const {
  const double delta = ambient - mPressure;
  const double halfTime = delta >= 0.0 ? mHalfTimeOn : mHalfTimeOff * mPenaltyMultiplier;
  return delta * CalculateFactor(seconds, halfTime);
}

void TrimixSubTissue::Iterate(double seconds, double ambient, bool allowOffgassing) {
  const double change = PressureChange(seconds, ambient);
  if (change > 0.0 || allowOffgassing) mPressure += change;
  CheckOverflow();
}

void TrimixSubTissue::IterateDefaultTime(double ambient, bool allowOffgassing) {
  const double delta = ambient - mPressure;
  if (delta > 0.0)
    mPressure += delta * mFactorOn;
  else if (allowOffgassing)
    mPressure += delta * mFactorOff;
  CheckOverflow();
}

void TrimixSubTissue::CheckOverflow() {
  if (mScale * mPressure > 65000.0) mOverflow = true;
}

int TrimixSubTissue::NoDecTime(double ambient) const {
  if (mPressure >= mM0) return -1;
  if (mM0 >= ambient) return 12000;
  return TruncToInt(std::log((ambient - mPressure) / (ambient - mM0)) * mHalfTimeOn /
                    std::numbers::ln2);
}

int TrimixSubTissue::DesatTime(double surface) const {
  if (mPressure - surface <= 0.0) return 0;
  const int t =
      TruncToInt(std::log((mPressure - surface) / 24.0792) * mHalfTimeOff / std::numbers::ln2);
  return t < 0 ? 0 : t;
}

}  // namespace Nerith
