// The diver of the full RGBM model (algorithm code 1): a smart safety stop
// at 6 m that follows the diver up, deep stops at half the depth while the
// deepest stop is shallow, broken deep stops penalising the body, and no
// off-gassing while the diver is well above the deepest stop reached.
#pragma once

#include "nerith/BubbleDiverModel.h"
#include "nerith/FullRgbmBody.h"

namespace Nerith {

class FullRgbmDiver : public BubbleDiverModel<FullRgbmDiver, FullRgbmBody> {
 public:
  static constexpr int ALGORITHM = 1;
  static const DiverTraits& Traits();

  // smartSafetyStop: the factory builds it with true.
  explicit FullRgbmDiver(bool smartSafetyStop);
  FullRgbmDiver(const FullRgbmDiver&) = default;
  FullRgbmDiver& operator=(const FullRgbmDiver&) = default;
};

}  // namespace Nerith
