// One ZH-L16C compartment pair (nitrogen and helium) with the limit line
// mixed from both gases by their pressures, its gradient-factor ceiling,
// no-decompression, desaturation and no-fly times.
#pragma once

#include <algorithm>

#include "nerith/TissuePair.h"
#include "nerith/TrimixSubTissue.h"

namespace Nerith {

// Water vapour in the lungs, bar; the inert gas at the surface is
// (surface pressure - this) x 0.79.
constexpr double BUHLMANN_WATER_VAPOUR = 0.0627;

class BuhlmannTissue : public TissuePair<TrimixSubTissue> {
 public:
  // One half-time for both directions, scale 1. Setting nitrogen also
  // starts the limit line at the nitrogen values.
  void SetNitrogen(double halfTime, double m0, double slope);
  void SetHelium(double halfTime, double m0, double slope);
  // Surface saturation: nitrogen from the surface pressure, no helium.
  void SetSurfacePressure();
  double NitrogenSurfacePressure_mbar() const;
  void SetAltitudeFactor(double surfacePressure);
  void Iterate(double seconds, double ambientN2, double ambientHe, bool allowOffgassing);
  // Mixes the limit line from the pressures and sets the surfacing limit
  // under the given (high) gradient factor.
  void UpdateFactors(double gf);
  double CalculateOverMixFraction(double xN2, double xHe) const;
  // Ceiling in metres under a constant gradient factor.
  double LowCeiling(double gf) const;
  // Ceiling in metres with the gradient factor running from gfLow at the
  // anchor depth to gfHigh at the surface.
  double Ceiling(double gfLow, double gfHigh, double anchorDepth) const;
  // Ceiling in two halves for the body step, equal to Ceiling to the bit:
  // PrepareCeiling works out the terms that do not depend on the tissue's
  // pressures (they hold until the limit line, the surface pressure, the
  // gradient factors or the anchor change), PreparedCeiling the rest.
  void PrepareCeiling(double gfLow, double gfHigh, double anchorDepth);
  double PreparedCeiling() const {
    const double pt = TotalPressure();
    const double low = (pt / 100.0 - mLowOffset) / mLowDivisor - 10.0 * mSurfacePressure;
    if (!(mRise > 0.0)) return std::max(0.0, low);
    const double line = (pt - mAllowedAtSurface) * 0.01 / mRise;
    return std::max(0.0, std::min(line, low));
  }
  // PreparedCeiling with multiplications for its divisions: within
  // kApproximateCeilingError x (1 + |result|) of it, so the body computes
  // the ceiling exactly only for the tissues that may be the deepest.
  double ApproximateCeiling() const {
    const double pt = TotalPressure();
    const double low = (pt * 0.01 - mLowOffset) * mLowReciprocal - 10.0 * mSurfacePressure;
    if (!(mRise > 0.0)) return std::max(0.0, low);
    const double line = (pt - mAllowedAtSurface) * 0.01 * mRiseReciprocal;
    return std::max(0.0, std::min(line, low));
  }
  // Far above the few roundings in which the two forms differ (about 1e-13
  // m at the deepest pressures the models take).
  static constexpr double kApproximateCeilingError = 1e-9;
  int NoDecTime(double ambientN2, double ambientHe, double gf) const;
  int DesatTime() const;
  int NoFlyTime(double gf) const;
  double Level(double& heliumShare) const;

  double GetSurfacePressure() const { return mSurfacePressure; }
  double GetA() const { return mA; }
  double GetB() const { return mB; }
  double GetIntercept() const { return mIntercept; }
  double GetSurfaceLimit() const { return mSurfaceLimit; }

 private:
  // The unclamped ceiling in metres under a constant gradient factor.
  double ConstantGfCeiling(double gf) const;
  // The halving search of the desaturation and no-fly times: the longest
  // time (to a grid of steps) after which the total pressure is still above
  // target, with the pressure change of t seconds computed over
  // exposure(t) seconds.
  template <class Exposure>
  int HalvingSearch(double target, Exposure exposure) const;

  double mSurfacePressure = 1.0;
  double mA = 0.0;
  double mB = 0.0;
  double mIntercept = 0.0;
  double mSurfaceLimit = 0.0;
  // The terms of PrepareCeiling: of the constant-low ceiling, and of the
  // line from the surface to the anchor (rise 0 where it has no meaning).
  double mLowOffset = 0.0;
  double mLowDivisor = 1.0;
  double mAllowedAtSurface = 0.0;
  double mRise = 0.0;
  double mLowReciprocal = 1.0;
  double mRiseReciprocal = 0.0;
};

}  // namespace Nerith
