// Compartment pair of the Trimix and Nitrox models: limits, ceiling and the
// time searches.
#include "nerith/TrimixTissue.h"

#include <algorithm>

#include "nerith/TimeSearch.h"
#include "nerith/TrimixMixture.h"
#include "nerith/TrimixRGBM.h"

namespace Nerith {

namespace {
// Treats a nitrogen and a helium compartment as one tissue whose summed pressure is held against a
// single limit. UpdateFactors weights the limits of both gases by the mixture and scales them by
// altitude, repetitive-dive factor and conservatism. The ceiling, level and no-decompression time
// read the resulting mM0, so they follow the last update. The time searches only evaluate trial
// pressure changes and leave the tissue unchanged.
constexpr int kNoDecCap = 6000;              // s
constexpr double kDesatMargin = 24.0;        // mbar
constexpr double kLowestLimitMargin = 0.45;  // bar above the surface pressure
}  // namespace

void TrimixTissue::SetNitrogen(double halfTimeOn, double halfTimeOff, double m0, double slope,
                               int scale) {
  mNitrogen.SetFactors(halfTimeOn, halfTimeOff, m0, slope, scale);
  // Until UpdateFactors runs, the plain nitrogen values serve as the limits.
  mM0 = m0;
  mDeltaM = slope;
}

void TrimixTissue::SetHelium(double halfTimeOn, double halfTimeOff, double m0, double slope,
                             int scale) {
  mHelium.SetFactors(halfTimeOn, halfTimeOff, m0, slope, scale);
}

void TrimixTissue::SetSurfacePressure() {
  mNitrogen.SetPressure(SurfaceNitrogen());
  mHelium.SetPressure(0.0);
}

void TrimixTissue::SetAltitudeFactor(double surfacePressure) {
  mSurfacePressure = surfacePressure;
  mNitrogen.ClearOverflow();
  mHelium.ClearOverflow();
  // A tissue below surface saturation is topped up with nitrogen alone: helium stays, and the
  // total becomes the surface value.
  if (SurfaceNitrogen() > TotalPressure())
    mNitrogen.SetPressure(SurfaceNitrogen() - mHelium.GetPressure());
}

double TrimixTissue::CalculateOverMixFraction(double xN2, double xHe,
                                              const TrimixMixture& mixture) {
  const int helium = mixture.SafetyRound(mixture.GetHeliumPercent());
  const int nitrogen = mixture.GetNitrogenPercent();
  // Without inert gas the weights sum to 0, so the nitrogen value stands in.
  if (helium + nitrogen == 0) return xN2;
  return (helium * xHe + nitrogen * xN2) / (helium + nitrogen);
}

double TrimixTissue::CalculateRgbmFactor(const TrimixRGBM& rgbm,
                                         const TrimixMixture& mixture) const {
  return rgbm.CalculateFinalFactor(mNitrogen.GetHalfTimeOn(), mHelium.GetHalfTimeOn(), mixture);
}

void TrimixTissue::UpdateFactors(double consFactor, double delta, const TrimixRGBM& rgbm,
                                 const TrimixMixture& mixture) {
  // The factor and the delta must be stored before the call below, which reads both.
  mRgbmFactor = CalculateRgbmFactor(rgbm, mixture) * consFactor;
  mDelta = delta;
  CalculateCriticalTensions(mixture);
}

void TrimixTissue::CalculateCriticalTensions(const TrimixMixture& mixture) {
  mM0 = CalculateOverMixFraction(mNitrogen.GetM0(), mHelium.GetM0(), mixture) * mSurfacePressure *
        mRgbmFactor;
  // Keeps strong reductions from pushing the limit too low: at surface pressure 1.0 the floor is
  // 1.45 x 790 = 1145.5 mbar.
  const double lowest = (mSurfacePressure + kLowestLimitMargin) * 790.0;
  if (mM0 < lowest) mM0 = lowest;
  // Delta scales only the part of the slope above 1: slope 1.5 with delta 0.8 becomes 1.4.
  mDeltaM =
      (CalculateOverMixFraction(mNitrogen.GetSlope(), mHelium.GetSlope(), mixture) - 1.0) * mDelta +
      1.0;
}

double TrimixTissue::Ceiling() const {
  // Example: total 2500, limit 2000 and slope 1.25 give 400 mbar, a ceiling of 4 m.
  return std::max(0.0, (TotalPressure() - mM0) / mDeltaM / 100.0);
}

int TrimixTissue::NoDecTime(double ambientN2, double ambientHe) const {
  const double pt = TotalPressure();
  if (pt >= mM0) return -1;
  if (mM0 >= ambientN2 + ambientHe) return kNoDecCap;
  return BisectNoDecTime([&](int t) {
    // True while the combined uptake after t seconds still fits under the limit; each gas moves at
    // its own speed, so the time is searched for.
    return mM0 - pt > mNitrogen.PressureChange(t, ambientN2) + mHelium.PressureChange(t, ambientHe);
  });
}

int TrimixTissue::DesatTime() const {
  const double surface = SurfaceNitrogen();
  const double pt = TotalPressure();
  // The target is 24 mbar above surface saturation, with nitrogen heading for its surface value
  // and helium for 0.
  return HalvingSearch(surface + kDesatMargin, [&](int t) {
    return pt + mNitrogen.PressureChange(t, surface) + mHelium.PressureChange(t, 0.0);
  });
}

double TrimixTissue::Level(double& heliumShare) const {
  const double surface = SurfaceNitrogen();
  const double x = TotalPressure() - surface;
  if (x > 0.0) {
    // When nitrogen is below its surface value, helium alone exceeds x, hence the cap at 1.
    heliumShare = std::min(1.0, mHelium.GetPressure() / x);
    // 0 is surface saturation and 100 the limit: surface 790, limit 1790 and total 1290 give 50.
    return 100.0 * x / (mM0 - surface);
  }
  heliumShare = 0.0;
  return 0.0;
}

}  // namespace Nerith
