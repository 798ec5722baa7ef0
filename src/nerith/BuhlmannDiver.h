// The diver of the Bühlmann ZH-L16C model with gradient factors (algorithm
// code 4): no deep stops, a 6 m safety stop, and dive-mode gas loading at
// the stop depth when the diver is above it.
#pragma once

#include "nerith/BuhlmannBody.h"
#include "nerith/DiverModel.h"

namespace Nerith {

class BuhlmannDiver : public DiverModel<BuhlmannDiver, BuhlmannBody> {
 public:
  static constexpr int ALGORITHM = 4;
  static const DiverTraits& Traits();

  BuhlmannDiver();
  BuhlmannDiver(const BuhlmannDiver&) = default;
  BuhlmannDiver& operator=(const BuhlmannDiver&) = default;

  // Gradient factors survive the start of a dive.
  void StartNewDive(int conservatism, double altitude, int surfaceInterval,
                    const DiverAbs* previous) override;
  void StartNewDive(int conservatism, double altitude, const int* nitrogenPressures,
                    const int* heliumPressures, double cns, double otu, int surfaceInterval,
                    double previousMaxDepth, int multiDayCount) override;
  // Values outside 0 < low <= high <= 1 are ignored.
  void SetGradientFactors(double low, double high) override;

 protected:
  // For variants of the shared diver pattern built on this model (tests of
  // the frame); a variant's traits survive cloning.
  explicit BuhlmannDiver(const DiverTraits& traits, bool smartSafetyStop = false);
};

}  // namespace Nerith
