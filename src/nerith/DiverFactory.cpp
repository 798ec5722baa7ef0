// The algorithm codes of the C interface.
#include "nerith/DiverFactory.h"

#include "nerith/BuhlmannDiver.h"
#include "nerith/FullRgbmDiver.h"
#include "nerith/Mixel2RgbmDiver.h"
#include "nerith/NitroxDiver.h"
#include "nerith/TrimixDiver.h"

namespace Nerith {

// Maps an algorithm code to a newly built diver, which the caller owns through the returned
// pointer.
std::unique_ptr<DiverAbs> CreateDiver(int algorithm) {
  switch (algorithm) {
    case Mixel2RgbmDiver::ALGORITHM:
      return std::make_unique<Mixel2RgbmDiver>();
    case FullRgbmDiver::ALGORITHM:
      return std::make_unique<FullRgbmDiver>(true);
    case NitroxDiver::ALGORITHM:
      return std::make_unique<NitroxDiver>();
    case BuhlmannDiver::ALGORITHM:
      return std::make_unique<BuhlmannDiver>();
    case TrimixDiver::ALGORITHM:
    // Shares the branch above, so an unknown code such as -1 or 9 still yields a usable diver
    // instead of null.
    default:
      return std::make_unique<TrimixDiver>();
  }
}

}  // namespace Nerith
