// Ways of cutting one input into the receive calls of a layer, so a test
// can show that reassembly does not depend on how the bytes arrive.
#pragma once

#include <cstddef>
#include <vector>

namespace Tessarine::Loopback {

// Cut offsets for injectInPieces: no cut, a cut after every byte, one cut
// at every offset and, for inputs up to maxLengthForPairs bytes, every
// pair of cuts.
std::vector<std::vector<std::size_t>> everySplit(std::size_t length,
                                                 std::size_t maxLengthForPairs = 64);

}  // namespace Tessarine::Loopback
