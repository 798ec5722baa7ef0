// One compartment pair of the full RGBM and Mixel models: a nitrogen and a
// helium compartment (helium three times as fast) with a dissolved-gas
// limit m0 and a bubble state. The bubble radius is crushed at depth,
// regenerates slowly, and sets a supersaturation limit through the Boyle
// expansion of the planned ascent. A transition weight w blends the two
// limits: 0 is the dissolved-gas limit alone, 1 the bubble limit alone.
#pragma once

#include <algorithm>
#include <cmath>

#include "nerith/FullRgbmSubTissue.h"
#include "nerith/TissuePair.h"

namespace Nerith {

class TrimixMixture;
class TrimixRGBM;

class FullRgbmTissue : public TissuePair<FullRgbmSubTissue> {
 public:
  // Nitrogen half-time in seconds (helium gets a third), m0 per gas in mbar.
  void SetTissue(double halfTime, double m0N2, double m0He);
  // Limits of the Mixel risk estimate, mbar.
  void SetRiskLimits(double nitrogen, double helium);
  void SetSurfacePressure();
  // Stores the surface pressure and clears the bubble state and m0.
  void SetAltitudeFactor(double surfacePressure);
  // Leaves out the offset of the bubble terms (closed circuit at the surface).
  void SetNoOffset(bool noOffset) { mNoOffset = noOffset; }

  void CalculateM0(double consFactor, const TrimixRGBM& rgbm, const TrimixMixture& mixture);
  // The crush at an ambient pressure (mbar) and the crushed radius.
  void UpdateBottomFactors(double ambient, double r1, double rMax);
  // Regeneration over t seconds and the ascent term of a planned ascent.
  void UpdateAscentFactors(double t, double ascentTime, double k, double r1, double c3);
  // Inline, as Ceiling and Blend: the body step runs them for every tissue.
  void CalculateSuperSaturation(double boyle) {
    const double g = boyle * mRegeneratedRadius * 64.4827;
    const double u = 2.124456 / g + mExcessTerm;
    // A crush far beyond the tissue tension (a sudden deep excursion) takes
    // the radicand below 0: the limit is then the one of a vanishing root.
    const double radicand = std::max(0.0, u * u - 0.2788 * mMaxCrush * mExcessTerm);
    mSupersaturationLimit = mSurfacePressure * 1000.0 + (std::sqrt(radicand) + u) / 2.0;
  }
  // Ceiling in metres under transition weight w.
  double Ceiling(double w) const {
    const double pt = TotalPressure();
    return std::max(0.0, Blend(w, pt - mM0, pt + Offset() - mSupersaturationLimit) / 100.0);
  }
  // Seconds of no-decompression time; -1 when the blended limit is reached.
  int NoDecTime(double w, double ambientN2, double ambientHe) const;
  int DesatTime() const;
  // Seconds until flying, with the cabin limit scaled by f.
  int NoFlyTime(double f) const;
  double Level(double w, double& heliumShare) const;
  double MaximumSurfacePressure(double w) const;
  static double AlgorithmFitting(double w, double a, double b);
  double CalculateRgbmFactor(const TrimixRGBM& rgbm, const TrimixMixture& mixture) const;
  // Probability-like risk at a depth for the bottom gas, with ht the
  // controlling half-time in seconds.
  double Risk(double depth, double w, const TrimixMixture& mixture, double ht) const;

  double GetSurfacePressure() const { return mSurfacePressure; }
  double GetRadius() const { return mRadius; }
  double GetMaxCrush() const { return mMaxCrush; }
  double GetCrushTension() const { return mCrushTension; }
  double GetRegeneratedRadius() const { return mRegeneratedRadius; }
  double GetExcessTerm() const { return mExcessTerm; }
  double GetSupersaturationLimit() const { return mSupersaturationLimit; }
  double GetM0() const { return mM0; }
  bool IsNoOffset() const { return mNoOffset; }
  double GetRiskLimitNitrogen() const { return mRiskLimitNitrogen; }
  double GetRiskLimitHelium() const { return mRiskLimitHelium; }

 private:
  double Offset() const { return mNoOffset ? 0.0 : 135.0; }
  double SurfaceNitrogen() const { return mSurfacePressure * 790.0; }
  // (1 - w) x dissolved + w x bubble; the bubble term is left out at w = 0,
  // so a bubble state that was never computed does not reach the result.
  static double Blend(double w, double dissolved, double bubble) {
    const double result = (1.0 - w) * dissolved;
    return w > 0.0 ? result + w * bubble : result;
  }
  // Total pressure after t seconds towards surface saturation.
  double PressureAtSurfaceAfter(int t) const;

  double mSurfacePressure = 1.0;
  double mRadius = 0.0;
  double mMaxCrush = 0.0;
  double mCrushTension = 0.0;
  double mRegeneratedRadius = 0.0;
  double mExcessTerm = 0.0;
  double mSupersaturationLimit = 0.0;
  double mM0 = 0.0;
  bool mNoOffset = false;
  double mRiskLimitNitrogen = 0.0;
  double mRiskLimitHelium = 0.0;
};

}  // namespace Nerith
