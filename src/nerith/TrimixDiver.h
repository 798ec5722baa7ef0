// The diver of the Trimix RGBM model (algorithm code 2, and every code the
// factory does not know): counted deep stops that grow longer with each
// completed stop and beyond 75 m, a broken deep stop penalising the body,
// a 3 m safety stop, and no off-gassing while the diver is well above the
// deepest stop reached.
#pragma once

#include "nerith/DiverModel.h"
#include "nerith/TrimixBody.h"

namespace Nerith {

class TrimixDiver : public DiverModel<TrimixDiver, TrimixBody> {
 public:
  static constexpr int ALGORITHM = 2;
  static const DiverTraits& Traits();

  TrimixDiver();
  TrimixDiver(const TrimixDiver&) = default;
  TrimixDiver& operator=(const TrimixDiver&) = default;
};

}  // namespace Nerith
