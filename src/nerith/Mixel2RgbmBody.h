// The Mixel RGBM 2 body (algorithm code 0): the second generation of the
// full RGBM body. It has its own compartment limits and surface-interval
// factor, a transition weight that grows slowly for nitrogen-rich gases,
// lower bounds on the helium bubble terms, gases that are not rounded, the
// base gas-switch rule (whose warnings the ascent simulation heeds), gas
// loading at a broken ceiling with slower off-gassing afterwards, and a
// dive risk estimate and no-fly time of its own.
#pragma once

#include "nerith/FullRgbmBodyBase.h"

namespace Nerith {

class Mixel2RgbmBody : public FullRgbmBodyBase {
 public:
  Mixel2RgbmBody();

  // Release penalty from the ceiling breaks, for every tissue.
  void UpdateIterationTime() override;
  bool IsGasSwitchNotifyCheckEnabled() const override { return true; }
  // Seconds until flying: the longest over the tissues.
  int NoFlyTime() const override;
  // Risk estimate of the dive so far, from the controlling tissue; defined
  // once the dive has been below the surface.
  double GetRisk() const override;
  // Quantises the altitude at the end of a dive (0, 301 or 1501 m).
  void endDive();

  // The controlling tissue at the last plan that raised the planned ascent.
  int GetRiskTissue() const { return mRiskTissue; }

 protected:
  void SetTissueParameters() override;
  double SurfaceFactor(int surfaceInterval) const override;
  void SetAlgorithmTransitionWindow() override;
  double LoadDepth(double ceiling) override { return UpdateCeilingBreak(ceiling); }
  double HeliumBubbleATerm(double term) const override;
  double HeliumBubbleBTerm(double term) const override;
  void ResetForNewDive() override;
  void AfterTissueParameters() override { UpdateIterationTime(); }
  void PlanAscentTimeRaised() override { mRiskTissue = mControllingTissue; }

 private:
  int mRiskTissue = 0;
};

}  // namespace Nerith
