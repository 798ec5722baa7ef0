// What the full RGBM and Mixel RGBM 2 bodies share: fifteen FullRgbmTissue
// pairs, oxygen exposure by interpolated limits, the dive-wide bubble terms
// computed from the maximum depth and the bottom gas, the transition weight
// between the dissolved-gas and the bubble limit, the plan feedback that
// makes the bubble terms follow the planned ascent time, and the body step.
// A model body supplies its compartment tables, its surface-interval
// factor, its transition window and where its gases load.
//
// Gas weightings: H is the (safety-rounded) helium and N the nitrogen
// percentage of the bottom gas; a gas of pure oxygen (H + N = 0) takes the
// nitrogen terms.
#pragma once

#include <array>

#include "nerith/DiverBodyAbs.h"
#include "nerith/FullRgbmTissue.h"
#include "nerith/OxygenAbs.h"

namespace Nerith {

class FullRgbmBodyBase : public DiverBodyAbs {
 public:
  static constexpr int NUMBER_OF_TISSUES = 15;

  // One row of a compartment table: base half-time (s) and limits (mbar).
  struct Compartment {
    double halfTime, m0N2, m0He, riskN2, riskHe;
  };

  int GetNumberOfTissues() const override { return NUMBER_OF_TISSUES; }
  TissueAbs& GetTissue(int tissue) override;
  const TissueAbs& GetTissue(int tissue) const override;
  const FullRgbmTissue& GetFullRgbmTissue(int tissue) const;
  void SetOxygenLevel(double cns, double otu) override;
  void SetTransitionWindowStartDepth(double depth) override { mTransitionStartDepth = depth; }
  // Level 0..4; surfaceInterval in seconds since the previous dive.
  void StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                    TrimixRGBM* record) override;
  void Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) override;
  int NoDecTime() const override;
  int DesatTime() const override;
  double Level(int tissue, double& heliumShare) const override;
  const OxygenAbs& GetOxygen() const override { return mOxygen; }
  void UpdateFactors() override;
  void AddDeepStopViolation(int seconds) override;
  // The ascent time of an accepted plan: a longer one than any before
  // recomputes the bubble terms for it.
  void UpdateDecoPlan(int ascentTime) override;
  void RebindRecord(TrimixRGBM* record) override;

  void SetSurfacePressures();
  // Bubble weighting of a nitrogen and a helium value by the bottom gas.
  double CalculateOverMixFraction(double xN2, double xHe) const;
  // The Boyle expansion factor for an ascent from a ceiling (m).
  double CalculateBoyleFactor(double ceiling) const;

  double GetTemperature() const { return mTemperature; }
  double GetM0Factor() const { return mM0Factor; }
  double GetBubbleFactor() const { return mBubbleFactor; }
  double GetTransitionStartDepth() const { return mTransitionStartDepth; }
  double GetSurfaceFactor() const { return mSurfaceFactor; }
  double GetBubbleA() const { return mBubbleA; }
  double GetBubbleB() const { return mBubbleB; }
  double GetBubbleC() const { return mBubbleC; }
  double GetBubbleD() const { return mBubbleD; }
  int GetPlanElapsed() const { return mPlanElapsed; }
  int GetPlanAscentTime() const { return mPlanAscentTime; }
  int GetDeepStopViolation() const { return mDeepStopViolation; }
  double GetTransitionWeight() const { return mTransitionWeight; }
  // The tissue with the deepest ceiling in the last factor update or step.
  int GetControllingTissue() const { return mControllingTissue; }
  const TrimixRGBM* GetRecord() const { return mRgbm; }

 protected:
  FullRgbmBodyBase() = default;
  FullRgbmBodyBase(const FullRgbmBodyBase&) = default;
  FullRgbmBodyBase& operator=(const FullRgbmBodyBase&) = default;

  // Half-times scale with the cube root of temperature / 293 K.
  void SetCompartments(const std::array<Compartment, NUMBER_OF_TISSUES>& table);
  virtual void SetTissueParameters() = 0;
  virtual double SurfaceFactor(int surfaceInterval) const = 0;
  // The transition weight for the maximum depth; runs at a new maximum.
  virtual void SetAlgorithmTransitionWindow() = 0;
  // The depth the inert gases load at in a step.
  virtual double LoadDepth(double /*ceiling*/) { return mDepth; }
  // Lower bounds of the helium terms of the first two bubble terms.
  virtual double HeliumBubbleATerm(double term) const { return term; }
  virtual double HeliumBubbleBTerm(double term) const { return term; }
  // Model-specific resets of StartNewDive, after the shared ones and before
  // the tissue parameters are set.
  virtual void ResetForNewDive() {}
  // Called right after the tissue parameters are set in StartNewDive.
  virtual void AfterTissueParameters() {}
  // A plan raised the longest planned ascent time.
  virtual void PlanAscentTimeRaised() {}

  // Helium (safety-rounded by the gas's own flag) and nitrogen percentages
  // of the bottom gas, with (0, 1) for a gas without inert gas.
  struct GasWeights {
    double h, n;
  };
  GasWeights BottomGasWeights() const;
  double Boyle(double ceiling) const;

  std::array<FullRgbmTissue, NUMBER_OF_TISSUES> mTissues;
  FullRgbmOxygen mOxygen;
  TrimixRGBM* mRgbm = nullptr;  // the diver's record, not owned
  double mTemperature = 293.0;  // K
  double mM0Factor = 0.0;
  double mBubbleFactor = 1.0;
  double mTransitionStartDepth = 30.0;  // m
  double mSurfaceFactor = 1.0;
  double mBubbleA = 1.0;
  double mBubbleB = 1.0;
  double mBubbleC = 0.0;
  double mBubbleD = 0.0;
  int mPlanElapsed = 0;     // s
  int mPlanAscentTime = 0;  // s
  int mDeepStopViolation = 0;
  double mTransitionWeight = 0.0;
  int mControllingTissue = 0;

 private:
  // Ceiling of every tissue under the transition weight; records the
  // controlling tissue.
  void UpdateCeilingFromTissues();
};

}  // namespace Nerith
