// The full RGBM body (algorithm code 1): the dissolved-gas and bubble
// limits of FullRgbmBodyBase with a transition that starts deeper for
// nitrogen-rich gases, a penalty for gas switches that raise nitrogen by
// more than 500 mbar below 10 m, and step factors kept per step length.
#pragma once

#include "nerith/FullRgbmBodyBase.h"

namespace Nerith {

class FullRgbmBody : public FullRgbmBodyBase {
 public:
  FullRgbmBody();

  // Recomputes the step factors only when the step length changes.
  void SetIterationTime(int seconds) override;
  bool CheckIcdPenalty(int oxygen, int helium, double ppO2, bool closedCircuit,
                       bool applyPenalty) override;
  bool IsGasSwitchNotifyCheckEnabled() const override { return false; }

 protected:
  void SetTissueParameters() override;
  double SurfaceFactor(int surfaceInterval) const override;
  void SetAlgorithmTransitionWindow() override;

 private:
  int mIterationTimeCache = 0;  // s
};

}  // namespace Nerith
