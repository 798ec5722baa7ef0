// The diver of the Mixel RGBM 2 model (algorithm code 0): the full RGBM
// pattern with a 6 m safety stop that is not smart, gas loading at the stop
// depth when the diver is above it, deco held at the safety stop counting
// towards it, and the surface state started before a surface interval.
#pragma once

#include "nerith/BubbleDiverModel.h"
#include "nerith/Mixel2RgbmBody.h"

namespace Nerith {

class Mixel2RgbmDiver : public BubbleDiverModel<Mixel2RgbmDiver, Mixel2RgbmBody> {
 public:
  static constexpr int ALGORITHM = 0;
  static const DiverTraits& Traits();

  Mixel2RgbmDiver();
  Mixel2RgbmDiver(const Mixel2RgbmDiver&) = default;
  Mixel2RgbmDiver& operator=(const Mixel2RgbmDiver&) = default;

  // Quantises the body's altitude at the end of a dive.
  void endDive() { mBody.endDive(); }
};

}  // namespace Nerith
