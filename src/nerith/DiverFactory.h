// Builds the diver of an algorithm code of the C interface.
#pragma once

#include <memory>

#include "nerith/DiverAbs.h"

namespace Nerith {

// 4 is the Bühlmann model. Codes 0 to 3, and every other value (which
// selects the Trimix model), name RGBM models this build does not hold yet:
// they give null.
std::unique_ptr<DiverAbs> CreateDiver(int algorithm);

}  // namespace Nerith
