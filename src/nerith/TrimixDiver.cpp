// The Trimix RGBM diver: its traits.
#include "nerith/TrimixDiver.h"

namespace Nerith {

// Fills the trait set once, on the first call, inside a function-local static and hands out a
// reference to that constant object.
const DiverTraits& TrimixDiver::Traits() {
  static const DiverTraits traits = [] {
    DiverTraits t;
    t.algorithm = ALGORITHM;
    t.safetyStopDepth = 3.0;
    t.deepStopRule = DeepStopRule::Trimix;
    t.countsDeepStops = true;
    t.brokenDeepStopPenalisesBody = true;
    t.smartSafetyStopInDiveMode = false;
    t.offgasOnlyAtValidDepth = true;
    t.diveModeCeiling = DiveModeCeiling::None;
    t.continuousCeilingExtra = 0.6;
    t.decoSafetyStopWhileHolding = false;
    t.surfaceIntervalStartsSurface = false;
    t.planCopyWithoutSmartSafetyStop = false;
    t.planUpdateMovesStop = true;
    t.iterateUpdatesRecordMaxDepth = false;
    return t;
  }();
  return traits;
}

// Traits() is static, so it can run here, before the DiverModel base that receives its result has
// been constructed.
TrimixDiver::TrimixDiver() : DiverModel(Traits(), false) {}

}  // namespace Nerith
