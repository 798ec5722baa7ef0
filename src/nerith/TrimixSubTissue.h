// One inert-gas compartment with separate on- and off-gassing half-times,
// used by the Bühlmann, Nitrox and Trimix tissues. Pressures are millibar,
// times seconds.
#pragma once

namespace Nerith {

class TrimixSubTissue {
 public:
  // Sets the parameters, resets the release penalty and the overflow flag.
  void SetFactors(double halfTimeOn, double halfTimeOff, double m0, double slope, int scale);
  // Precomputes the step factors for steps of T seconds; releasePenalty
  // (0..3.01) slows off-gassing.
  void SetDefaultIterationTime(int seconds, double releasePenalty);
  static double CalculateFactor(double seconds, double halfTime);
  // The pressure change over T seconds towards an ambient pressure.
  double PressureChange(double seconds, double ambient) const;
  void Iterate(double seconds, double ambient, bool allowOffgassing);
  // One step with the precomputed factors.
  void IterateDefaultTime(double ambient, bool allowOffgassing);
  int NoDecTime(double ambient) const;
  int DesatTime(double surface) const;

  double GetHalfTimeOn() const { return mHalfTimeOn; }
  double GetHalfTimeOff() const { return mHalfTimeOff; }
  double GetM0() const { return mM0; }
  double GetSlope() const { return mSlope; }
  double GetPressure() const { return mPressure; }
  void SetPressure(double mbar) { mPressure = mbar; }
  int GetScale() const { return mScale; }
  bool IsOverflow() const { return mOverflow; }
  void ClearOverflow() { mOverflow = false; }
  double GetPenaltyMultiplier() const { return mPenaltyMultiplier; }

 private:
  void CheckOverflow();

  double mHalfTimeOn = 0.0;
  double mHalfTimeOff = 0.0;
  double mM0 = 0.0;
  double mSlope = 0.0;
  double mPressure = 0.0;
  double mFactorOn = 0.0;
  double mFactorOff = 0.0;
  double mPenaltyMultiplier = 1.0;
  int mScale = 256;
  bool mOverflow = false;
};

}  // namespace Nerith
