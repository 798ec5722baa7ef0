// Compartments of the full RGBM body, its surface-interval factor,
// transition window, step factors and gas-switch penalty.
#include "nerith/FullRgbmBody.h"

#include <algorithm>
#include <cmath>

#include "nerith/Precondition.h"

namespace Nerith {

namespace {

constexpr std::array<FullRgbmBodyBase::Compartment, FullRgbmBodyBase::NUMBER_OF_TISSUES>
    kCompartments = {{
        {60, 4500, 4500, 0, 0},
        {120, 4100, 4100, 0, 0},
        {300, 2981, 2981, 0, 0},
        {600, 2476, 2476, 0, 0},
        {1200, 1994, 1994, 0, 0},
        {2400, 1633, 1633, 0, 0},
        {4800, 1416, 1599, 0, 0},
        {7200, 1284, 1451, 0, 0},
        {9600, 1260, 1497, 0, 0},
        {14400, 1248, 1697, 0, 0},
        {19200, 1248, 2035, 0, 0},
        {24000, 1248, 2339, 0, 0},
        {28800, 1248, 2509, 0, 0},
        {33600, 1248, 2800, 0, 0},
        {43200, 1248, 3000, 0, 0},
    }};

constexpr int kRepetitiveWindow = 10799;    // s; a longer interval counts as a new series
constexpr double kIcdDepth = 10.0;          // m; shallower switches carry no penalty
constexpr double kIcdNitrogenRise = 500.0;  // mbar
constexpr double kIcdFactorRise = 750.0;    // mbar

}  // namespace

// The compartments are set at construction, so a body that has not started
// a dive yet can take pressures from another one.
FullRgbmBody::FullRgbmBody() { SetTissueParameters(); }

void FullRgbmBody::SetTissueParameters() { SetCompartments(kCompartments); }

double FullRgbmBody::SurfaceFactor(int surfaceInterval) const {
  if (surfaceInterval > kRepetitiveWindow) return 1.0;
  return 0.5 * (1.0 + 1.284 * std::exp(-std::fabs(surfaceInterval - 5400.0) / 21600.0));
}

void FullRgbmBody::SetAlgorithmTransitionWindow() {
  const double h = mMaxDepthMixture.SafetyRound(mMaxDepthMixture.GetHeliumPercent());
  double start = mTransitionStartDepth;
  if (mMaxDepth > start && h < 20.0) start += 10.0 - h / 2.0;
  if (mMaxDepth > start) mTransitionWeight = std::min(1.0, (mMaxDepth - start) / 15.0);
}

void FullRgbmBody::SetIterationTime(int seconds) {
  if (seconds == mIterationTimeCache) return;
  mIterationTimeCache = seconds;
  for (FullRgbmTissue& t : mTissues) t.SetDefaultIterationTime(seconds, 0.0);
}

bool FullRgbmBody::CheckIcdPenalty(int oxygen, int helium, double ppO2, bool closedCircuit,
                                   bool applyPenalty) {
  if (mDepth <= kIcdDepth) return true;
  TrimixMixture candidate = mMixture;
  candidate.SetMix(oxygen, helium, ppO2, closedCircuit, true);
  const double dN2 = candidate.NitrogenAbsPressure(mDepth) - mMixture.NitrogenAbsPressure(mDepth);
  if (dN2 <= kIcdNitrogenRise) return true;
  if (applyPenalty) {
    mIcdPenalty =
        std::max(mIcdPenalty, std::min(TruncToInt(std::floor((mDepth - kIcdDepth) * 6.0)), 180));
    const double dHe = mMixture.HeliumAbsPressure(mDepth) - candidate.HeliumAbsPressure(mDepth);
    const double total = dHe > 0.0 ? dN2 + dHe : dN2;
    if (total > kIcdFactorRise) {
      const double f = (mDepth - kIcdDepth) / 50.0 * (total - kIcdFactorRise) / 3000.0;
      if (f > mIcdPenaltyFactor) {
        mIcdPenaltyFactor = std::min(2.0, f);
        UpdateFactors();
      }
    }
  }
  return false;
}

}  // namespace Nerith
