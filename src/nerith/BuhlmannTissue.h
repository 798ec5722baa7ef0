// One ZH-L16C compartment pair (nitrogen and helium) with the limit line
// mixed from both gases by their pressures, its gradient-factor ceiling,
// no-decompression, desaturation and no-fly times.
#pragma once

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
};

}  // namespace Nerith
