// The repetitive-dive and multi-day record every diver carries: surface
// interval, previous and current maximum depth, and the nitrogen and helium
// factors the RGBM tissues multiply their limits with.
#pragma once

namespace Nerith {

class TrimixMixture;

class TrimixRGBM {
 public:
  // Resets every field to its cleared value (no repetitive dive).
  void Clear();
  // From a host-supplied history: surface interval, previous maximum depth
  // and count of consecutive diving days.
  void Set(int surfaceSeconds, double previousMaxDepth, int multiDayCount);
  // After a surface interval within a series.
  void Update(int surfaceSeconds, double previousMaxDepth);
  void SetRepDay();
  // A new maximum depth of this dive recomputes the profile factors; true
  // when the depth was a new maximum.
  bool UpdateMaxDepth(double depth);
  // Ascent-speed penalty for a speed in m/s.
  void AddPenalty(double speed);
  // The combined factor of a compartment pair, weighted by the mixture.
  double CalculateFinalFactor(double nitrogenHalfTime, double heliumHalfTime,
                              const TrimixMixture& mixture) const;

  double GetPreviousMaxDepth() const { return mPreviousMaxDepth; }
  double GetMaxDepth() const { return mMaxDepth; }
  double GetPenalty() const { return mPenalty; }
  int GetMultiDayCount() const { return mMultiDayCount; }
  int GetSurfaceMinutes() const { return mSurfaceMinutes; }
  double GetNitrogenSurface() const { return mNitrogenSurface; }
  double GetNitrogenProfile() const { return mNitrogenProfile; }
  double GetNitrogenMultiDay() const { return mNitrogenMultiDay; }
  double GetHeliumSurface() const { return mHeliumSurface; }
  double GetHeliumProfile() const { return mHeliumProfile; }
  double GetHeliumMultiDay() const { return mHeliumMultiDay; }
  double GetNitrogenFactor() const { return mNitrogenFactor; }
  double GetHeliumFactor() const { return mHeliumFactor; }

 private:
  double mPreviousMaxDepth = 0.0;
  double mMaxDepth = 1000.0;
  double mPenalty = 0.0;
  int mMultiDayCount = 0;
  int mSurfaceMinutes = 0;
  double mNitrogenSurface = 1.0;
  double mNitrogenProfile = 1.0;
  double mNitrogenMultiDay = 1.0;
  double mHeliumSurface = 1.0;
  double mHeliumProfile = 1.0;
  double mHeliumMultiDay = 1.0;
  double mNitrogenFactor = 1.0;
  double mHeliumFactor = 1.0;
};

}  // namespace Nerith
