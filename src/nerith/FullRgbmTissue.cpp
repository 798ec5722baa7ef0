// Compartment pair of the full RGBM models: the dissolved-gas limit, the
// bubble crush, regeneration and supersaturation limit, the blended
// ceiling, the time searches, levels and the Mixel risk of a tissue.
#include "nerith/FullRgbmTissue.h"

#include <algorithm>
#include <cmath>

#include "nerith/Precondition.h"
#include "nerith/TimeSearch.h"
#include "nerith/TrimixMixture.h"
#include "nerith/TrimixRGBM.h"
#include "nerith/TrimixTissue.h"

namespace Nerith {

namespace {
constexpr double kDesatMargin = 24.0;                    // mbar
constexpr double kLowestLimitMargin = 0.45;              // bar above the surface pressure
constexpr double kRegenerationTime = 602469.4490752311;  // s
constexpr double kCubicCrush = 5000.0;                   // mbar; a larger crush solves the cubic
constexpr int kNoDecFirstStep = 4000;                    // s

// The real cube root, as the power function gives it for x >= 0.
double RealCubeRoot(double x) {
  // pow gives NaN for a negative base with a fractional exponent, so the sign is taken out first:
  // -8 gives -2.
  return x >= 0.0 ? std::pow(x, 1.0 / 3.0) : -std::pow(-x, 1.0 / 3.0);
}

}  // namespace

void FullRgbmTissue::SetTissue(double halfTime, double m0N2, double m0He) {
  mNitrogen.SetFactors(halfTime, m0N2);
  mHelium.SetFactors(halfTime / 3.0, m0He);
}

void FullRgbmTissue::SetRiskLimits(double nitrogen, double helium) {
  mRiskLimitNitrogen = nitrogen;
  mRiskLimitHelium = helium;
}

void FullRgbmTissue::SetSurfacePressure() {
  mNitrogen.SetPressure(SurfaceNitrogen());
  mHelium.SetPressure(0.0);
}

void FullRgbmTissue::SetAltitudeFactor(double surfacePressure) {
  mSurfacePressure = surfacePressure;
  // The crush is a running maximum, so it must be cleared before a new dive profile counts. With
  // mM0 at 0, Ceiling(0) reads 7.9 m for a total of 790 mbar until CalculateM0 runs.
  mRadius = 0.0;
  mMaxCrush = 0.0;
  mCrushTension = 0.0;
  mRegeneratedRadius = 0.0;
  mExcessTerm = 0.0;
  mSupersaturationLimit = 0.0;
  mM0 = 0.0;
  // Only raises nitrogen: at 1 bar with a total of 700 mbar, 100 of it helium, nitrogen becomes
  // 690.
  if (SurfaceNitrogen() > TotalPressure())
    mNitrogen.SetPressure(SurfaceNitrogen() - mHelium.GetPressure());
}

double FullRgbmTissue::CalculateRgbmFactor(const TrimixRGBM& rgbm,
                                           const TrimixMixture& mixture) const {
  return rgbm.CalculateFinalFactor(mNitrogen.GetHalfTime(), mHelium.GetHalfTime(), mixture);
}

void FullRgbmTissue::CalculateM0(double consFactor, const TrimixRGBM& rgbm,
                                 const TrimixMixture& mixture) {
  const double f = CalculateRgbmFactor(rgbm, mixture) * consFactor;
  mM0 = TrimixTissue::CalculateOverMixFraction(mNitrogen.GetM0(), mHelium.GetM0(), mixture) * f *
        mSurfacePressure;
  // Floor of the limit: at a surface pressure of 1 bar it is 1.45 * 790 = 1145.5 mbar, however low
  // the factors push m0.
  const double lowest = (mSurfacePressure + kLowestLimitMargin) * 790.0;
  if (mM0 < lowest) mM0 = lowest;
}

void FullRgbmTissue::UpdateBottomFactors(double ambient, double r1, double rMax) {
  const double base = TotalPressure() + Offset();
  const double crush = std::max(1.0, ambient - base);
  // The tension is stored together with the largest crush, since the cubic below needs the pair.
  // The crush is at least 1, so the first call after a reset records both. Ambient 4000 over a
  // tension of 790 and offset 135 gives 3075.
  if (crush > mMaxCrush) {
    mMaxCrush = crush;
    mCrushTension = base;
  }
  const double c = mMaxCrush * 30706.06 / 30.48;
  if (mMaxCrush <= kCubicCrush) {
    mRadius = 1.0 / (1.0 / r1 + 0.0021 * c);
    return;
  }
  // The crushed radius is the real root of a cubic (Cardano).
  const double k = mCrushTension / 30.48 * 30706.06;
  const double v = c - 5.0664e6 + k + 478.0 / rMax;
  const double p = -478.0 / v;
  const double q = rMax * rMax * rMax * k / v;
  // With r = t - p / 3, the cubic r^3 + p r^2 - q = 0 loses its square term and becomes t^3 + a t
  // + s = 0, which the two cube roots solve.
  const double s = 2.0 * p * p * p / 27.0 - q;
  const double a = -p * p / 3.0;
  // The two terms of the discriminant nearly cancel; rounding can take it
  // below 0 (a double root), and a sum below 0 has a real cube root too.
  const double discriminant = std::max(0.0, (a * a * a) / 27.0 + s * s / 4.0);
  const double root = std::sqrt(discriminant);
  const double radius = RealCubeRoot(-s / 2.0 + root) + RealCubeRoot(-s / 2.0 - root) - p / 3.0;
  // Without a positive real root (a degenerate cubic) the radius stays the
  // one of the linear crush law.
  mRadius = std::isfinite(radius) && radius > 0.0 ? radius : 1.0 / (1.0 / r1 + 0.0021 * c);
}

void FullRgbmTissue::UpdateAscentFactors(double t, double ascentTime, double k, double r1,
                                         double c3) {
  // Starts from mRadius, so UpdateBottomFactors must run first; CalculateSuperSaturation then
  // reads both results. The radius is mRadius at t = 0 and has covered 63% of the way to r1 after
  // one kRegenerationTime.
  mRegeneratedRadius = (r1 - mRadius) * (1.0 - std::exp(-t / kRegenerationTime)) + mRadius;
  mExcessTerm = c3 * 1828.8 / (k * mNitrogen.GetHalfTime() + ascentTime);
}

double FullRgbmTissue::MaximumSurfacePressure(double w) const {
  // Ceiling adds the offset to the tissue pressure; here it comes off the limit instead, so the
  // result compares directly with TotalPressure().
  return Blend(w, mM0, mSupersaturationLimit - Offset());
}

// Here w weights a, hence the swapped arguments: w = 0.25, a = 100, b = 200 gives 175.
double FullRgbmTissue::AlgorithmFitting(double w, double a, double b) { return Blend(w, b, a); }

int FullRgbmTissue::NoDecTime(double w, double ambientN2, double ambientHe) const {
  const double limit = MaximumSurfacePressure(w);
  const double pt = TotalPressure();
  if (limit <= pt) return -1;
  int lo = 0;
  // Probes 4000, 2000, 1000, 500, 250, 125, 62 and 31 s, keeping each step that stays under the
  // limit. The result is thus at most 7968, and 0 means that even 31 s is too long.
  for (int step = kNoDecFirstStep; step >= 31; step /= 2) {
    const int t = lo + step;
    if (limit > pt + mNitrogen.PressureChange(t, ambientN2) + mHelium.PressureChange(t, ambientHe))
      lo = t;
  }
  return lo;
}

double FullRgbmTissue::PressureAtSurfaceAfter(int t) const {
  return TotalPressure() + mNitrogen.PressureChange(t, SurfaceNitrogen()) +
         mHelium.PressureChange(t, 0.0);
}

int FullRgbmTissue::DesatTime() const {
  return HalvingSearch(SurfaceNitrogen() + kDesatMargin,
                       [&](int t) { return PressureAtSurfaceAfter(t); });
}

int FullRgbmTissue::NoFlyTime(double f) const {
  const double cabin = std::exp(-0.000125 * 3000.0) * f * 1.05 * mNitrogen.GetM0();
  // Pressure only nears surface saturation, so a cabin limit below it could not be reached; the
  // margin keeps the target above it.
  const double target = std::max(SurfaceNitrogen() + kDesatMargin, cabin);
  const int lo = HalvingSearch(target, [&](int t) { return PressureAtSurfaceAfter(t); });
  // The two lines nearly meet: 2 gives 10 and 3 gives 13. The first keeps 0 at 0, where the second
  // would give 4.
  if (lo < 3) return TruncToInt(5.0 * lo);
  return TruncToInt(2.93 * lo + 4.968);
}

double FullRgbmTissue::Level(double w, double& heliumShare) const {
  const double surface = SurfaceNitrogen();
  const double x = TotalPressure() - surface;
  const double limit = MaximumSurfacePressure(w) - surface;
  if (x > 0.0 && limit > 0.0) {
    // Helium can exceed the total excess when nitrogen is below its surface value, hence the cap:
    // helium 500 over an excess of 400 gives 1.
    heliumShare = std::min(1.0, mHelium.GetPressure() / x);
    // 100 means at the limit, and higher values are possible: an excess of 400 against a limit
    // excess of 800 gives 50.
    return 100.0 * x / limit;
  }
  heliumShare = 0.0;
  return 0.0;
}

double FullRgbmTissue::Risk(double depth, double w, const TrimixMixture& mixture, double ht) const {
  const double f = 1.0 - mixture.GetOxygenPercent() / 100.0;
  const double d = depth / 0.3048;
  const double k = 0.693 / (ht / 60.0);
  const double c = 30.0 * f / k;
  const double surface = 1000.0 * mSurfacePressure;
  // Excess over the surface pressure after a linear ascent from d feet at 30 feet per minute, with
  // k per minute. At d = 0 the exponential is 1 and the present excess comes back.
  const double x = 30.48 * (std::exp(-k * d / 30.0) *
                                ((TotalPressure() + Offset() - surface) / 30.48 - d * f - c) +
                            d * f + c - 30.0 * f * d / 30.0);
  // Share of the projected pressure above the limit, 0 when below it: 2000 mbar against 1600 gives
  // 0.2.
  const double l1 = std::max(0.0, 1.0 - mSurfacePressure *
                                            TrimixTissue::CalculateOverMixFraction(
                                                mRiskLimitNitrogen, mRiskLimitHelium, mixture) /
                                            (x + surface));
  const double l2 = std::max(0.0, 1.0 - mSupersaturationLimit / (x + surface));
  // Linear weights in feet: q1 runs from 0.4 at 40 to 0.6 at 200, q2 from 0.6 to 0.8. They are not
  // clamped, so depths outside that range extrapolate.
  const double q1 = (0.6 * (d - 40.0) + 0.4 * (200.0 - d)) / 160.0;
  const double q2 = (0.8 * (d - 40.0) + 0.6 * (200.0 - d)) / 160.0;
  return (1.0 - w) * (1.0 - std::exp(-l1)) * q1 + w * (1.0 - std::exp(-l2)) * q2;
}

}  // namespace Nerith
