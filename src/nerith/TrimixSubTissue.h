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
  // One step with the precomputed factors (inline: the body steps run it
  // for every compartment of every sample).
  void IterateDefaultTime(double ambient, bool allowOffgassing) {
    const double delta = ambient - mPressure;
    if (delta > 0.0)
      mPressure += delta * mFactorOn;
    else if (allowOffgassing)
      mPressure += delta * mFactorOff;
    CheckOverflow();
  }
  int NoDecTime(double ambient) const;
  int DesatTime(double surface) const;

  double GetHalfTimeOn() const { return mParameters->halfTimeOn; }
  double GetHalfTimeOff() const { return mParameters->halfTimeOff; }
  double GetM0() const { return mParameters->m0; }
  double GetSlope() const { return mParameters->slope; }
  double GetPressure() const { return mPressure; }
  void SetPressure(double mbar) { mPressure = mbar; }
  int GetScale() const { return mParameters->scale; }
  bool IsOverflow() const { return mOverflow; }
  void ClearOverflow() { mOverflow = false; }
  double GetPenaltyMultiplier() const { return mPenaltyMultiplier; }

 private:
  // The constant parameters of a compartment. They come from the models'
  // tables, so compartments with the same parameters share one record,
  // kept for the life of the process: a compartment (and every copy of a
  // diver) holds a pointer in place of the five values.
  struct Parameters {
    double halfTimeOn = 0.0;
    double halfTimeOff = 0.0;
    double m0 = 0.0;
    double slope = 0.0;
    int scale = 256;
  };
  // The shared record equal (bit for bit) to p. Thread-safe.
  static const Parameters* Share(const Parameters& p);
  static const Parameters* DefaultParameters();

  void CheckOverflow() {
    if (mParameters->scale * mPressure > 65000.0) mOverflow = true;
  }

  const Parameters* mParameters = DefaultParameters();
  double mPressure = 0.0;
  double mFactorOn = 0.0;
  double mFactorOff = 0.0;
  double mPenaltyMultiplier = 1.0;
  bool mOverflow = false;
};

}  // namespace Nerith
