// The kinds of game a hunting or fishing watch records in its catch marks,
// and their names in trees and service JSON.
#pragma once

#include <cstdint>
#include <ostream>

namespace Tessarine::Quarnel {

enum class CatchType : std::uint32_t { BigGame = 0, SmallGame = 1, Bird = 2, Fish = 3 };

// "BigGame", "SmallGame", "Bird" or "Fish"; nothing for any other value.
inline std::ostream& operator<<(std::ostream& out, CatchType type) {
  switch (static_cast<std::uint32_t>(type)) {
    case 0:
      return out << "BigGame";
    case 1:
      return out << "SmallGame";
    case 2:
      return out << "Bird";
    case 3:
      return out << "Fish";
    default:
      return out;
  }
}

}  // namespace Tessarine::Quarnel
