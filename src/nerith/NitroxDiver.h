// The diver of the Nitrox RGBM model (algorithm code 3): one 60-s deep stop
// half way between the depth and the ceiling, cancelled without penalty
// when broken, a 3 m safety stop, and no off-gassing while the diver is
// well above the deepest stop reached.
#pragma once

#include "nerith/DiverModel.h"
#include "nerith/NitroxBody.h"

namespace Nerith {

class NitroxDiver : public DiverModel<NitroxDiver, NitroxBody> {
 public:
  static constexpr int ALGORITHM = 3;
  static const DiverTraits& Traits();

  NitroxDiver();
  NitroxDiver(const NitroxDiver&) = default;
  NitroxDiver& operator=(const NitroxDiver&) = default;
};

}  // namespace Nerith
