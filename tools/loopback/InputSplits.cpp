// The split patterns of the reassembly tests.
#include "loopback/InputSplits.h"

namespace Tessarine::Loopback {

// Lists cut offsets strictly between 0 and length, in ascending order; length 3 gives {}, {1,2},
// {1}, {2}, {1,2}, so short inputs repeat some patterns.
std::vector<std::vector<std::size_t>> everySplit(std::size_t length,
                                                 std::size_t maxLengthForPairs) {
  std::vector<std::vector<std::size_t>> splits;
  splits.push_back({});
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < length; ++i) everyByte.push_back(i);
  splits.push_back(everyByte);
  for (std::size_t i = 1; i < length; ++i) splits.push_back({i});
  // Pairs grow with the square of the length: 64 bytes add 63 * 62 / 2 = 1953 lists.
  if (length <= maxLengthForPairs)
    for (std::size_t i = 1; i < length; ++i)
      for (std::size_t j = i + 1; j < length; ++j) splits.push_back({i, j});
  return splits;
}

}  // namespace Tessarine::Loopback
