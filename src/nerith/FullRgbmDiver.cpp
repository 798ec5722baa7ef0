// The full RGBM diver: its traits.
#include "nerith/FullRgbmDiver.h"

namespace Nerith {

// The table is built by the lambda on the first call, which the language makes safe between
// threads, and later calls return the same object, so the reference stays valid for the rest of
// the run.
const DiverTraits& FullRgbmDiver::Traits() {
  static const DiverTraits traits = [] {
    DiverTraits t;
    t.algorithm = ALGORITHM;
    t.safetyStopDepth = 6.0;
    t.deepStopRule = DeepStopRule::Full;
    t.countsDeepStops = true;
    t.brokenDeepStopPenalisesBody = true;
    t.smartSafetyStopInDiveMode = true;
    t.offgasOnlyAtValidDepth = true;
    t.diveModeCeiling = DiveModeCeiling::None;
    t.continuousCeilingExtra = 1.5;
    t.decoSafetyStopWhileHolding = false;
    t.surfaceIntervalStartsSurface = false;
    t.planCopyWithoutSmartSafetyStop = true;
    t.planUpdateMovesStop = true;
    t.iterateUpdatesRecordMaxDepth = false;
    return t;
  }();
  return traits;
}

// Traits() is static, so it can be called here before the base exists.
FullRgbmDiver::FullRgbmDiver(bool smartSafetyStop) : BubbleDiverModel(Traits(), smartSafetyStop) {}

}  // namespace Nerith
