// Builds the diver of an algorithm code of the C interface.
#pragma once

#include <memory>

#include "nerith/DiverAbs.h"

namespace Nerith {

// 0 Mixel RGBM 2, 1 full RGBM (with its smart safety stop), 2 Trimix RGBM,
// 3 Nitrox RGBM, 4 Bühlmann ZH-L16C; every other value, negative ones
// included, gives the Trimix RGBM model. Never null.
std::unique_ptr<DiverAbs> CreateDiver(int algorithm);

}  // namespace Nerith
