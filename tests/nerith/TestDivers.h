// Helpers of the model tests: variants of the shared diver pattern (the
// Bühlmann model with other traits: deep-stop rules, smart safety stop, how
// dive mode loads gas above the stop), and starting and stepping divers.
#pragma once

#include "nerith/BuhlmannDiver.h"

namespace NerithTest {

class VariantDiver : public Nerith::BuhlmannDiver {
 public:
  explicit VariantDiver(const Nerith::DiverTraits& traits, bool smart = false)
      : BuhlmannDiver(traits, smart) {}
};

inline Nerith::DiverTraits BuhlmannTraitsWith(Nerith::DeepStopRule rule, bool counts) {
  Nerith::DiverTraits t = Nerith::BuhlmannDiver::Traits();
  t.deepStopRule = rule;
  t.countsDeepStops = counts;
  return t;
}

// Starts a first dive in dive mode at a level and an altitude.
template <class Diver>
void StartDiveMode(Diver& diver, int level = 2, double altitude = 0.0) {
  diver.SetPlannerMode(false);
  diver.StartNewDive(level, altitude, 0, nullptr);
}

// count steps of the given length at one depth.
inline void Steps(Nerith::DiverAbs& diver, double depth, int seconds, int count) {
  for (int i = 0; i < count; ++i) diver.Iterate(depth, seconds, true);
}

}  // namespace NerithTest
