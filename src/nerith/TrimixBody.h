// The Trimix RGBM body: nine nitrogen/helium compartment pairs whose limits
// are reduced by conservatism, the repetitive-dive factors and the seconds
// of broken deep stops (up to 420 s, which weigh most on the fast
// compartments).
#pragma once

#include "nerith/TrimixBodyBase.h"

namespace Nerith {

class TrimixBody : public TrimixBodyBase {
 public:
  TrimixBody();

  // Level 0..4; the record stays owned by the diver. The surface interval
  // is not used by this model.
  void StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                    TrimixRGBM* record) override;
  void AddDeepStopViolation(int seconds) override;
  void UpdateFactors() override;
  void SetTissueParameters(int level) override;

  int GetDeepStopViolation() const { return mDeepStopViolation; }

 private:
  int mDeepStopViolation = 0;
};

}  // namespace Nerith
