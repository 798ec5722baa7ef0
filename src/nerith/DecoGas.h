// A decompression gas the ascent simulation may switch to, with the depth
// (metres) from which it may be breathed.
#pragma once

#include "nerith/TrimixMixture.h"

namespace Nerith {

struct DecoGas {
  TrimixMixture mixture;
  double switchDepth = 0.0;
};

}  // namespace Nerith
