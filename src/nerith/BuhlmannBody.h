// The Bühlmann ZH-L16C body: 16 compartment pairs, gradient factors that run
// from a low factor at the anchor depth to a high factor at the surface, and
// oxygen exposure by interpolated limits.
#pragma once

#include <array>

#include "nerith/BuhlmannTissue.h"
#include "nerith/DiverBodyAbs.h"
#include "nerith/OxygenAbs.h"

namespace Nerith {

class BuhlmannBody : public DiverBodyAbs {
 public:
  static constexpr int NUMBER_OF_TISSUES = 16;

  BuhlmannBody();

  int GetNumberOfTissues() const override { return NUMBER_OF_TISSUES; }
  TissueAbs& GetTissue(int tissue) override;
  const TissueAbs& GetTissue(int tissue) const override;
  void SetOxygenLevel(double cns, double otu) override;
  // Conservatism, surface interval and record are not used by this model.
  void StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                    TrimixRGBM* record) override;
  void Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) override;
  int NoDecTime() const override;
  int DesatTime() const override;
  int NoFlyTime() const override;
  double Level(int tissue, double& heliumShare) const override;
  const OxygenAbs& GetOxygen() const override { return mOxygen; }
  bool IsGasSwitchNotifyCheckEnabled() const override { return true; }
  void UpdateIterationTime() override;
  void UpdateFactors() override;

  // Values outside 0 < low <= high <= 1 are ignored.
  void SetGradientFactors(double low, double high);
  void SetGradientFactorStartDepth(double depth);
  void SetCurrentGF(double depth);
  void SetTissueParameters();
  void SetSurfacePressures();

  double GetGfLow() const { return mGfLow; }
  double GetGfHigh() const { return mGfHigh; }
  double GetGfAnchorDepth() const { return mGfAnchorDepth; }
  double GetCurrentGf() const { return mCurrentGf; }
  const BuhlmannTissue& GetBuhlmannTissue(int tissue) const;

 private:
  std::array<BuhlmannTissue, NUMBER_OF_TISSUES> mTissues;
  FullRgbmOxygen mOxygen;
  double mGfLow = 0.3;
  double mGfHigh = 0.85;
  double mGfAnchorDepth = 10.0;
  double mCurrentGf = 1.0;
  int mLastFactorUpdate = 0;
  // The gradient factors and anchor the tissues' ceiling terms were
  // prepared for; unset when the tissues' limit lines changed since.
  bool mCeilingPrepared = false;
  double mPreparedGfLow = 0.0;
  double mPreparedGfHigh = 0.0;
  double mPreparedAnchorDepth = 0.0;
};

}  // namespace Nerith
