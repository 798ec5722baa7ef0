// The Mixel RGBM 2 diver: its traits.
#include "nerith/Mixel2RgbmDiver.h"

#include "nerith/FullRgbmDiver.h"

namespace Nerith {

// Built once, on the first call, from a copy of the full RGBM traits, so the changes here do not
// reach that diver. Traits not set here follow it.
const DiverTraits& Mixel2RgbmDiver::Traits() {
  static const DiverTraits traits = [] {
    DiverTraits t = FullRgbmDiver::Traits();
    t.algorithm = ALGORITHM;
    t.offgasOnlyAtValidDepth = false;
    t.diveModeCeiling = DiveModeCeiling::StopDepthWhileOffgassing;
    t.decoSafetyStopWhileHolding = true;
    t.surfaceIntervalStartsSurface = true;
    return t;
  }();
  return traits;
}

Mixel2RgbmDiver::Mixel2RgbmDiver() : BubbleDiverModel(Traits(), false) {}

}  // namespace Nerith
