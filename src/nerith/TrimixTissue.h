// One compartment pair (nitrogen and helium) of the nine-compartment Trimix
// and Nitrox models: slower off-gassing in the fast compartments, a
// surfacing limit m0 and a slope reduced by conservatism and the
// repetitive-dive factors, both weighted between the gases by the
// fractions of the bottom gas.
#pragma once

#include "nerith/TissuePair.h"
#include "nerith/TrimixSubTissue.h"

namespace Nerith {

class TrimixMixture;
class TrimixRGBM;

class TrimixTissue : public TissuePair<TrimixSubTissue> {
 public:
  // Half-times in seconds, m0 in mbar, the slope and the storage scale.
  // Setting nitrogen also starts the current limits at its values.
  void SetNitrogen(double halfTimeOn, double halfTimeOff, double m0, double slope, int scale);
  void SetHelium(double halfTimeOn, double halfTimeOff, double m0, double slope, int scale);
  // Surface saturation without water vapour: nitrogen from the surface
  // pressure, no helium.
  void SetSurfacePressure();
  void SetAltitudeFactor(double surfacePressure);
  // The repetitive-dive factor of this pair times the conservatism factor,
  // the slope reduction delta, then the limits for the bottom gas.
  void UpdateFactors(double consFactor, double delta, const TrimixRGBM& rgbm,
                     const TrimixMixture& mixture);
  void CalculateCriticalTensions(const TrimixMixture& mixture);
  // Weights a nitrogen and a helium value by the gas fractions of a mixture
  // (helium safety-rounded); the nitrogen value when it holds no inert gas.
  static double CalculateOverMixFraction(double xN2, double xHe, const TrimixMixture& mixture);
  double CalculateRgbmFactor(const TrimixRGBM& rgbm, const TrimixMixture& mixture) const;
  // Ceiling in metres.
  double Ceiling() const;
  // Seconds at the given ambient inert-gas pressures before the surfacing
  // limit is reached; -1 when it is, 6000 when it never will be.
  int NoDecTime(double ambientN2, double ambientHe) const;
  int DesatTime() const;
  double Level(double& heliumShare) const;
  bool IsOverflow() const { return mNitrogen.IsOverflow() || mHelium.IsOverflow(); }

  double GetSurfacePressure() const { return mSurfacePressure; }
  double GetRgbmFactor() const { return mRgbmFactor; }
  double GetDelta() const { return mDelta; }
  double GetM0() const { return mM0; }
  double GetDeltaM() const { return mDeltaM; }

 private:
  double SurfaceNitrogen() const { return mSurfacePressure * 790.0; }

  double mSurfacePressure = 1.0;
  double mRgbmFactor = 1.0;
  double mDelta = 1.0;
  double mM0 = 0.0;
  double mDeltaM = 0.0;
};

}  // namespace Nerith
