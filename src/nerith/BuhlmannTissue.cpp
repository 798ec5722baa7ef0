// ZH-L16C compartment pair: gas exchange, mixed limit line, ceilings and the
// time searches.
#include "nerith/BuhlmannTissue.h"

#include <algorithm>
#include <cmath>

#include "nerith/TimeSearch.h"

namespace Nerith {

namespace {
constexpr int kNoDecCap = 6000;        // s
constexpr double kDesatMargin = 24.0;  // mbar
}  // namespace

void BuhlmannTissue::SetNitrogen(double halfTime, double m0, double slope) {
  mNitrogen.SetFactors(halfTime, halfTime, m0, slope, 1);
  mA = m0;
  mB = slope;
  mIntercept = mA - mB * mSurfacePressure * 1000.0;
  mSurfaceLimit = m0;
}

void BuhlmannTissue::SetHelium(double halfTime, double m0, double slope) {
  mHelium.SetFactors(halfTime, halfTime, m0, slope, 1);
}

double BuhlmannTissue::NitrogenSurfacePressure_mbar() const {
  return (mSurfacePressure - BUHLMANN_WATER_VAPOUR) * 790.0;
}

void BuhlmannTissue::SetSurfacePressure() {
  mNitrogen.SetPressure(NitrogenSurfacePressure_mbar());
  mHelium.SetPressure(0.0);
}

// Only raises the tissue: a total below the new surface saturation is filled up with nitrogen,
// while a higher one stays as load to be given off. With 1.0 bar (740.467 mbar) and 100 mbar
// helium, nitrogen becomes 640.467. The limit line follows at the next UpdateFactors.
void BuhlmannTissue::SetAltitudeFactor(double surfacePressure) {
  mSurfacePressure = surfacePressure;
  mNitrogen.ClearOverflow();
  mHelium.ClearOverflow();
  const double surface = NitrogenSurfacePressure_mbar();
  if (surface > TotalPressure()) mNitrogen.SetPressure(surface - mHelium.GetPressure());
}

void BuhlmannTissue::Iterate(double seconds, double ambientN2, double ambientHe,
                             bool allowOffgassing) {
  mNitrogen.Iterate(seconds, ambientN2, allowOffgassing);
  mHelium.Iterate(seconds, ambientHe, allowOffgassing);
}

// Weights by pressure: 600 mbar nitrogen and 200 helium give 0.75 xN2 + 0.25 xHe. An empty tissue
// takes the nitrogen value, avoiding 0/0.
double BuhlmannTissue::CalculateOverMixFraction(double xN2, double xHe) const {
  const double pN2 = mNitrogen.GetPressure();
  const double pHe = mHelium.GetPressure();
  if (pN2 + pHe > 0.0) return (pN2 * xN2 + pHe * xHe) / (pN2 + pHe);
  return xN2;
}

void BuhlmannTissue::UpdateFactors(double gf) {
  mA = CalculateOverMixFraction(mNitrogen.GetM0(), mHelium.GetM0());
  mB = CalculateOverMixFraction(mNitrogen.GetSlope(), mHelium.GetSlope());
  const double surface = 1000.0 * mSurfacePressure;
  mIntercept = mA - mB * surface;
  mSurfaceLimit = (mA - surface) * gf + surface;
}

// Solves pt = P + gf (M - P) for depth, where M = mA + mB x 100 x depth and P is ambient pressure.
// With mA 1600, mB 1.25, 1 bar, gf 0.5 and pt 1800: (18 - 1.75) / 1.125 - 10 = 4.44 m. Negative
// results mean the tissue may surface.
double BuhlmannTissue::ConstantGfCeiling(double gf) const {
  return (TotalPressure() / 100.0 - (mA / 100.0 - 10.0 * mSurfacePressure * mB) * gf) /
             ((mB - 1.0) * gf + 1.0) -
         10.0 * mSurfacePressure;
}

double BuhlmannTissue::LowCeiling(double gf) const { return std::max(0.0, ConstantGfCeiling(gf)); }

double BuhlmannTissue::Ceiling(double gfLow, double gfHigh, double anchorDepth) const {
  const double pt = TotalPressure();
  const double surface = 1000.0 * mSurfacePressure;
  const double anchorPressure = 100.0 * anchorDepth + surface;
  const double w = 100.0 * anchorDepth;
  const double low = ConstantGfCeiling(gfLow);
  const double allowedAtSurface = (mA - surface) * gfHigh + surface;
  // Rise of the allowed pressure per mbar of depth along the line from the
  // surface to the anchor. When the allowed pressure at the anchor is not
  // above the one at the surface the line has no meaning (it would put a
  // tissue above its limit at ceiling 0): the constant-low ceiling holds.
  const double rise =
      ((mB * w + mA - anchorPressure) * gfLow + anchorPressure - allowedAtSurface) / w;
  if (!(w > 0.0) || !(rise > 0.0)) return std::max(0.0, low);
  const double line = (pt - allowedAtSurface) * 0.01 / rise;
  return std::max(0.0, std::min(line, low));
}

void BuhlmannTissue::PrepareCeiling(double gfLow, double gfHigh, double anchorDepth) {
  // The same operations in the same order as Ceiling and ConstantGfCeiling.
  const double surface = 1000.0 * mSurfacePressure;
  const double anchorPressure = 100.0 * anchorDepth + surface;
  const double w = 100.0 * anchorDepth;
  mLowOffset = (mA / 100.0 - 10.0 * mSurfacePressure * mB) * gfLow;
  mLowDivisor = (mB - 1.0) * gfLow + 1.0;
  mAllowedAtSurface = (mA - surface) * gfHigh + surface;
  const double rise =
      ((mB * w + mA - anchorPressure) * gfLow + anchorPressure - mAllowedAtSurface) / w;
  // Zero doubles as the mark that the line does not apply; PreparedCeiling and ApproximateCeiling
  // then use the low ceiling alone.
  mRise = w > 0.0 && rise > 0.0 ? rise : 0.0;
  mLowReciprocal = 1.0 / mLowDivisor;
  mRiseReciprocal = mRise > 0.0 ? 1.0 / mRise : 0.0;
}

int BuhlmannTissue::NoDecTime(double ambientN2, double ambientHe, double gf) const {
  // Relies on mSurfaceLimit from the last UpdateFactors.
  if (TotalPressure() >= mSurfaceLimit) return -1;
  BuhlmannTissue saturated = *this;
  saturated.Iterate(kNoDecCap, ambientN2, ambientHe, true);
  saturated.UpdateFactors(gf);
  // A limit at or above the inspired inert pressure cannot be passed by further loading, so no
  // search is needed.
  if (saturated.mSurfaceLimit >= ambientN2 + ambientHe) return kNoDecCap;
  return BisectNoDecTime([&](int t) {
    // Each probe starts from a fresh copy and mixes the limit again, since it shifts as the gases
    // load.
    BuhlmannTissue after = *this;
    after.Iterate(t, ambientN2, ambientHe, true);
    after.UpdateFactors(gf);
    return after.mSurfaceLimit > after.TotalPressure();
  });
}

template <class Exposure>
int BuhlmannTissue::HalvingSearch(double target, Exposure exposure) const {
  const double surface = NitrogenSurfacePressure_mbar();
  const double pt = TotalPressure();
  // The qualifier is needed because the member of the same name hides the free function.
  return Nerith::HalvingSearch(target, [&](int t) {
    const double seconds = exposure(t);
    return pt + mNitrogen.PressureChange(seconds, surface) + mHelium.PressureChange(seconds, 0.0);
  });
}

int BuhlmannTissue::DesatTime() const {
  return HalvingSearch(NitrogenSurfacePressure_mbar() + kDesatMargin,
                       [](int t) { return static_cast<double>(t); });
}

int BuhlmannTissue::NoFlyTime(double gf) const {
  const double cabin = 1000.0 * std::exp(-0.000125 * 3000.0);
  // The nitrogen line is extended down to cabin pressure, about 687 mbar. With M0 1600, slope
  // 1.25, 1 bar and gf 0.85 the limit is about 1131 mbar.
  const double limit =
      cabin +
      gf * (mNitrogen.GetM0() + mNitrogen.GetSlope() * (cabin - 1000.0 * mSurfacePressure) - cabin);
  const double target = std::max(NitrogenSurfacePressure_mbar() + kDesatMargin, limit);
  // Integer arithmetic: 635 s of waiting count as only 120 s of gas exchange.
  return HalvingSearch(target, [](int t) { return static_cast<double>(120 * t / 635); });
}

double BuhlmannTissue::Level(double& heliumShare) const {
  const double surface = NitrogenSurfacePressure_mbar();
  const double x = TotalPressure() - surface;
  if (x > 0.0) {
    // Helium can exceed the total excess when nitrogen is below its surface value, hence the cap
    // at 1.
    heliumShare = std::min(1.0, mHelium.GetPressure() / x);
    return 100.0 * x / (mA - surface);
  }
  heliumShare = 0.0;
  return 0.0;
}

}  // namespace Nerith
