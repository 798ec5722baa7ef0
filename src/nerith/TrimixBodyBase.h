// What the nine-compartment Trimix and Nitrox bodies share: nine
// TrimixTissue pairs, a stepwise oxygen accumulator with a 5-mbar margin on
// the safe side of the mode, the conservatism factors, and the body step,
// times and levels. A model body supplies its compartment tables and how
// the bottom gas sets the limits.
#pragma once

#include <array>

#include "nerith/DiverBodyAbs.h"
#include "nerith/OxygenAbs.h"
#include "nerith/TrimixTissue.h"

namespace Nerith {

class TrimixBodyBase : public DiverBodyAbs {
 public:
  static constexpr int NUMBER_OF_TISSUES = 9;

  // One row of a compartment table: half-times (s), m0 (mbar), slope, scale.
  struct Compartment {
    double onN2, offN2, m0N2, slopeN2;
    int scaleN2;
    double onHe, offHe, m0He, slopeHe;
    int scaleHe;
  };

  int GetNumberOfTissues() const override { return NUMBER_OF_TISSUES; }
  TissueAbs& GetTissue(int tissue) override;
  const TissueAbs& GetTissue(int tissue) const override;
  const TrimixTissue& GetTrimixTissue(int tissue) const;
  void SetOxygenLevel(double cns, double otu) override;
  void Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) override;
  int NoDecTime() const override;
  int DesatTime() const override;
  double Level(int tissue, double& heliumShare) const override;
  const OxygenAbs& GetOxygen() const override { return mOxygen; }
  // Every gas switch of the ascent simulation is accepted.
  bool IsGasSwitchNotifyCheckEnabled() const override { return false; }
  void UpdateIterationTime() override;
  // Planner mode accrues oxygen at the ppO2 minus the margin, dive mode plus.
  void SetPlannerMode(bool plannerMode) override { mPlannerMode = plannerMode; }
  void RebindRecord(TrimixRGBM* record) override;

  // Clears the oxygen exposure and the gas, and saturates every tissue at
  // the surface pressure.
  void SetSurfacePressures();
  // The compartments and conservatism factors of a level.
  virtual void SetTissueParameters(int level) = 0;

  double GetM0Factor() const { return mM0Factor; }
  double GetDelta() const { return mDelta; }
  bool IsPlannerMode() const { return mPlannerMode; }
  const TrimixRGBM* GetRecord() const { return mRgbm; }

 protected:
  TrimixBodyBase() = default;
  TrimixBodyBase(const TrimixBodyBase&) = default;
  TrimixBodyBase& operator=(const TrimixBodyBase&) = default;

  // The steps of StartNewDive after the level and the record are settled.
  void StartDive(bool newSeries, int level, double altitude);
  // Prepares the current gas at the start of a step (the Nitrox body drops
  // helium).
  virtual void PrepareStep() {}
  // The helium pressure the no-decompression time assumes at a depth.
  virtual double AmbientHelium(double depth) const { return mMixture.HeliumAbsPressure(depth); }
  // Every tissue's limits for the bottom gas with a per-tissue conservatism
  // factor.
  template <class ConsFactor>
  void UpdateTissueFactors(double delta, ConsFactor consFactor) {
    for (int i = 0; i < NUMBER_OF_TISSUES; ++i)
      mTissues[i].UpdateFactors(consFactor(i), delta, *mRgbm, mMaxDepthMixture);
  }
  // Without a record the limits cannot be set: allowed only at the surface.
  void RequireRecordBelowSurface() const;

  void SetCompartments(const std::array<Compartment, NUMBER_OF_TISSUES>& table);

  std::array<TrimixTissue, NUMBER_OF_TISSUES> mTissues;
  TrimixOxygen mOxygen;
  TrimixRGBM* mRgbm = nullptr;  // the diver's record, not owned
  double mM0Factor = 1.0;
  double mDelta = 1.0;
  bool mPlannerMode = false;
};

}  // namespace Nerith
