// Variants of the shared diver pattern for the tests: the Bühlmann model
// with other traits (deep-stop rules, smart safety stop, how dive mode
// loads gas above the stop).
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

}  // namespace NerithTest
