// CNS and OTU accumulation for the two oxygen exposure accumulators.
#include "nerith/OxygenAbs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "nerith/Precondition.h"

namespace Nerith {

void OxygenAbs::Clear() {
  mCns = 0.0;
  mOtu = 0.0;
}

// The worse of the two exposures decides: 150 OTU and 40 % CNS give 50 %.
double OxygenAbs::GetOLF() const { return std::max(mOtu / 3.0, mCns); }

void OxygenAbs::SetLevel(double cns, double otu) {
  mCns = cns;
  mOtu = otu;
}

namespace {

// Per-second rates of the 100-mbar bands 0..15; each band uses the NOAA
// rate of its upper bound.
constexpr std::array<double, 16> kCnsRate = {0.0,
                                             0.0,
                                             0.0,
                                             0.0,
                                             0.0,
                                             0.0023333333333333335,
                                             0.003,
                                             0.0036666666666666666,
                                             0.004666666666666667,
                                             0.0055,
                                             0.007,
                                             0.007833333333333333,
                                             0.009166666666666667,
                                             0.011166666666666667,
                                             0.013833333333333333,
                                             0.037};
// Stored as percent of the 300 OTU limit per second, a third of the OTU rate, which is why Iterate
// multiplies by 3.
constexpr std::array<double, 16> kOtuRate = {0.0,
                                             0.0,
                                             0.0,
                                             0.0,
                                             0.0,
                                             0.0015,
                                             0.0026666666666666666,
                                             0.0036666666666666666,
                                             0.004666666666666667,
                                             0.0055,
                                             0.0065,
                                             0.007333333333333333,
                                             0.008166666666666666,
                                             0.009,
                                             0.009833333333333333,
                                             0.010666666666666666};

struct LimitPoint {
  double ppO2;
  double minutes;
};
// The pressures must stay strictly ascending, as Cns takes the first point above its argument and
// divides by the distance between neighbours.
constexpr std::array<LimitPoint, 13> kCnsLimits = {{{0, 2000},
                                                    {600, 720},
                                                    {700, 570},
                                                    {800, 450},
                                                    {900, 360},
                                                    {1000, 300},
                                                    {1100, 240},
                                                    {1200, 210},
                                                    {1300, 180},
                                                    {1400, 150},
                                                    {1500, 120},
                                                    {1600, 45},
                                                    {1650, 7}}};

}  // namespace

// Looks up the band of the truncated pressure. For example, 60 s at 1350 mbar use band 13 and add
// 0.67 % CNS and 1.62 OTU.
void TrimixOxygen::Iterate(int seconds, double ppO2) {
  const int pressure = TruncToInt(ppO2);
  // From 1600 mbar on the table ends and fixed rates apply; CNS then gains 100 % in 300 s. This
  // return also keeps the band index at 15 or below.
  if (pressure > 1599) {
    mCns += seconds / 3.0;
    mOtu += 0.0335 * seconds;
    return;
  }
  // A negative pressure is raised to 0, so the index cannot go below the first band.
  const int band = std::max(pressure, 0) / 100;
  mCns += kCnsRate[band] * seconds;
  mOtu += 3.0 * kOtuRate[band] * seconds;
}

// CNS halves every 4500 s, while OTU falls linearly by 10 an hour and stops at 0.
void TrimixOxygen::Release(int seconds) {
  mCns *= std::exp(-0.00015403270679109895 * seconds);
  mOtu = std::max(0.0, mOtu - seconds / 360.0);
}

// Interpolates linearly between the two points around the pressure: 1450 mbar lies half way
// between 150 and 120 minutes and gives 135. From 1650 mbar on, and for NaN, the last limit of 7
// minutes holds, so the result is never zero and Iterate can divide by it.
double FullRgbmOxygen::Cns(double ppO2) {
  for (size_t i = 0; i < kCnsLimits.size(); ++i) {
    if (kCnsLimits[i].ppO2 > ppO2) {
      // Only a negative pressure gets here; there is no lower neighbour to interpolate from.
      if (i == 0) return kCnsLimits[0].minutes;
      const LimitPoint& lo = kCnsLimits[i - 1];
      const LimitPoint& hi = kCnsLimits[i];
      return lo.minutes + (hi.minutes - lo.minutes) * (ppO2 - lo.ppO2) / (hi.ppO2 - lo.ppO2);
    }
  }
  return kCnsLimits.back().minutes;
}

void FullRgbmOxygen::Iterate(int seconds, double ppO2) {
  // At or below 500 mbar nothing accumulates. The guard also keeps the base of the power below
  // positive, since a negative one with a fractional exponent would give NaN.
  if (!(ppO2 > 500.0)) return;
  const double minutes = seconds / 60.0;
  // Each step adds its share of the single-exposure limit: 60 s at 1400 mbar add 100 / 150, about
  // 0.67 %, and about 1.63 OTU.
  mCns += 100.0 * minutes / Cns(ppO2);
  mOtu += minutes * std::pow(2.0 * (ppO2 - 500.0) / 1000.0, 0.83);
}

// Same form as the Trimix release, but CNS halves more slowly, every 5400 s.
void FullRgbmOxygen::Release(int seconds) {
  mCns *= std::exp(-0.00012836058899258246 * seconds);
  mOtu = std::max(0.0, mOtu - seconds / 360.0);
}

}  // namespace Nerith
