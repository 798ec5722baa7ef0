// One inert-gas compartment of the full RGBM models: the exchange of the
// Trimix compartment with one half-time for both directions (off-gassing
// slowed only by a release penalty), no storage scale and no overflow.
#pragma once

#include "nerith/TrimixSubTissue.h"

namespace Nerith {

class FullRgbmSubTissue : private TrimixSubTissue {
 public:
  // Half-time in seconds, surfacing limit m0 in mbar; resets the release
  // penalty.
  void SetFactors(double halfTime, double m0) {
    TrimixSubTissue::SetFactors(halfTime, halfTime, m0, 0.0, kNoScale);
  }
  double GetHalfTime() const { return GetHalfTimeOn(); }

  using TrimixSubTissue::GetHalfTimeOn;
  using TrimixSubTissue::GetM0;
  using TrimixSubTissue::GetPenaltyMultiplier;
  using TrimixSubTissue::GetPressure;
  using TrimixSubTissue::Iterate;
  using TrimixSubTissue::IterateDefaultTime;
  using TrimixSubTissue::PressureChange;
  using TrimixSubTissue::SetDefaultIterationTime;
  using TrimixSubTissue::SetPressure;

 private:
  // Scale 0 never reports an overflow.
  static constexpr int kNoScale = 0;
};

}  // namespace Nerith
