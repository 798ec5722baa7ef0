// Preconditions of the decompression model. A violated range is a
// programming error of the caller: it throws PreconditionError, which the C
// interface catches and turns into its failure result. Nothing here asserts
// or aborts.
#pragma once

#include <climits>
#include <cmath>
#include <stdexcept>

namespace Nerith {

class PreconditionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

#define NERITH_REQUIRE_STR2(x) #x
#define NERITH_REQUIRE_STR(x) NERITH_REQUIRE_STR2(x)

// Throws PreconditionError naming the file, the line and the condition when
// the condition is false. Write conditions in their positive form so that a
// NaN fails them.
#define NERITH_REQUIRE(cond)                                                               \
  do {                                                                                     \
    if (!(cond))                                                                           \
      throw ::Nerith::PreconditionError("Precondition failed: " __FILE__                   \
                                        "(" NERITH_REQUIRE_STR(__LINE__) ") '" #cond "'"); \
  } while (0)

// The integer part of a value, saturated to the range of int; NaN gives 0.
// Used wherever the model takes "the integer part" of a computed double, so
// an absurd value never becomes an undefined conversion.
inline int TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace Nerith
