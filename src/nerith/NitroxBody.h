// The Nitrox RGBM body: the nine-compartment model restricted to nitrox.
// Every gas loses its helium at the next step, one slope serves every
// compartment, and altitude makes the model more conservative instead of
// lowering the surface pressure (which stays 1 bar).
#pragma once

#include "nerith/TrimixBodyBase.h"

namespace Nerith {

// Levels 5 and 6 come only from the altitude adjustment.
constexpr int NITROX_LEVELS = 7;

class NitroxBody : public TrimixBodyBase {
 public:
  NitroxBody();

  // Level 0..4, raised by 1 above 300 m and by 2 above 1500 m of altitude.
  void StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                    TrimixRGBM* record) override;
  // Any altitude gives altitude 0.
  void SetAltitude(double metres) override;
  void UpdateFactors() override;
  // Level 0..6.
  void SetTissueParameters(int level) override;

  // The level the last dive started at, after the altitude adjustment.
  int GetLevel() const { return mLevel; }

 protected:
  void PrepareStep() override;
  double AmbientHelium(double) const override { return 0.0; }

 private:
  int mLevel = 2;
};

}  // namespace Nerith
