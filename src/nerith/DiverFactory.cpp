// The algorithm codes of the C interface.
#include "nerith/DiverFactory.h"

#include "nerith/BuhlmannDiver.h"

namespace Nerith {

std::unique_ptr<DiverAbs> CreateDiver(int algorithm) {
  switch (algorithm) {
    case BuhlmannDiver::ALGORITHM:
      return std::make_unique<BuhlmannDiver>();
    default:
      return nullptr;
  }
}

}  // namespace Nerith
