// The Nitrox RGBM diver: its traits.
#include "nerith/NitroxDiver.h"

#include "nerith/TrimixDiver.h"

namespace Nerith {

const DiverTraits& NitroxDiver::Traits() {
  static const DiverTraits traits = [] {
    // The Trimix diver's pattern with the simple deep-stop rule.
    DiverTraits t = TrimixDiver::Traits();
    t.algorithm = ALGORITHM;
    t.deepStopRule = DeepStopRule::Nitrox;
    t.countsDeepStops = false;
    t.brokenDeepStopPenalisesBody = false;
    return t;
  }();
  return traits;
}

NitroxDiver::NitroxDiver() : DiverModel(Traits(), false) {}

}  // namespace Nerith
