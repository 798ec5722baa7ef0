// Compartment and conservatism tables of the Trimix RGBM body, and its
// limits with the deep-stop penalty.
#include "nerith/TrimixBody.h"

#include <algorithm>

#include "nerith/Precondition.h"

namespace Nerith {

namespace {

constexpr std::array<TrimixBodyBase::Compartment, TrimixBodyBase::NUMBER_OF_TISSUES> kCompartments =
    {{
        {150, 300, 3631, 2.4639, 4, 56, 112, 3631, 2.4639, 2},
        {300, 540, 2981, 2.1456, 8, 113, 203.4, 2981, 2.1456, 4},
        {600, 960, 2476, 1.8241, 8, 226, 361.6, 2476, 1.8241, 4},
        {1200, 1680, 1994, 1.7158, 8, 453, 634.2, 1994, 1.7158, 4},
        {2400, 2880, 1633, 1.3418, 8, 905, 1086, 1633, 1.3418, 4},
        {4800, 4800, 1416, 1.2303, 16, 1811, 1811, 1599, 1.2434, 8},
        {7200, 7200, 1284, 1.1778, 16, 2717, 2717, 1451, 1.1942, 8},
        {14400, 14400, 1248, 1.1253, 32, 5434, 5434, 1697, 1.1515, 16},
        {28800, 28800, 1248, 1.1089, 32, 10868, 10868, 2509, 1.1679, 16},
    }};

constexpr std::array<double, CONSERVATISM_LEVELS> kM0Factor = {1.05, 1.025, 1.0, 0.975, 0.95};
// The smallest value, 0.6, less the largest deep-stop deduction of 0.5 still leaves 0.1, so the
// check in UpdateFactors holds at every level. Lowering an entry below 0.5 could make it throw.
constexpr std::array<double, CONSERVATISM_LEVELS> kDelta = {1.0, 0.9, 0.8, 0.7, 0.6};

// How much of the deep-stop penalty each compartment takes.
constexpr std::array<double, TrimixBodyBase::NUMBER_OF_TISSUES> kDeepStopWeight = {
    1.0, 0.96875, 0.90625, 0.78125, 0.53125, 0.0, 0.0, 0.0, 0.0};

}  // namespace

TrimixBody::TrimixBody() { SetTissueParameters(2); }

void TrimixBody::SetTissueParameters(int level) {
  NERITH_REQUIRE(level >= 0 && level < CONSERVATISM_LEVELS);
  mM0Factor = kM0Factor[level];
  mDelta = kDelta[level];
  SetCompartments(kCompartments);
}

// The record must be in place before StartDive, which dereferences it. The violation is cleared so
// that a penalty from the previous dive does not carry over; StartDive itself applies the factors
// without any penalty.
void TrimixBody::StartNewDive(bool newSeries, int level, double altitude, int, TrimixRGBM* record) {
  NERITH_REQUIRE(record != nullptr);
  mRgbm = record;
  NERITH_REQUIRE(level >= 0 && level < CONSERVATISM_LEVELS);
  mDeepStopViolation = 0;
  StartDive(newSeries, level, altitude);
}

void TrimixBody::UpdateFactors() {
  if (mRgbm == nullptr) {
    RequireRecordBelowSurface();
    return;
  }
  // The share of the maximum penalty, 0 to 1. With 210 of 420 s at level 2 it is 0.5: d drops from
  // 0.8 to 0.55, the first compartment's M0 factor from 1.0 to 0.925, and the last four
  // compartments keep 1.0.
  const double ds = static_cast<double>(mDeepStopViolation) / MAX_DEEP_STOP_VIOLATION;
  NERITH_REQUIRE(ds <= 1.0);
  const double d = mDelta - 0.5 * ds;
  NERITH_REQUIRE(d >= 0.0);
  UpdateTissueFactors(d, [&](int i) { return (1.0 - kDeepStopWeight[i] * 0.15 * ds) * mM0Factor; });
}

// The total saturates at the maximum, which keeps the share in UpdateFactors at 1 or below. The
// factors are refreshed at once, because Iterate does so only when a new maximum depth is reached.
void TrimixBody::AddDeepStopViolation(int seconds) {
  NERITH_REQUIRE(seconds >= 0);
  mDeepStopViolation = std::min(mDeepStopViolation + seconds, MAX_DEEP_STOP_VIOLATION);
  UpdateFactors();
}

}  // namespace Nerith
