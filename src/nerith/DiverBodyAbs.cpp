// Shared body behaviour: gas switches, the isobaric counter-diffusion check,
// ceiling breaks and copying tissue pressures between models.
#include "nerith/DiverBodyAbs.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "nerith/Precondition.h"

namespace Nerith {

// Holds the gas, depth and ceiling state that a concrete body's step works from, and carries
// tissue pressures from one model to another. BeginStep sets the depth of a step;
// UpdateCeilingBreak compares a ceiling with that depth and returns the depth at which to load
// gas. A gas switch is judged against the mixture still in force before that mixture is replaced.
// Changes to the step length, the ceiling break or the penalty factor end in UpdateIterationTime
// or UpdateFactors, through which a model refreshes what it derives from them.
double InterpolateTissuePressure(double x, const TissueData* table, int count) {
  NERITH_REQUIRE(table != nullptr && count > 0);
  int i = count - 1;
  for (int k = 0; k < count; ++k) {
    if (table[k].x >= x) {
      i = k;
      break;
    }
  }
  // An exact hit skips the spline, so copying between bodies with equal half-times keeps the
  // pressures unchanged.
  if (table[i].x == x) return table[i].y;
  const TissueData& p0 = table[std::max(i - 2, 0)];
  const TissueData& p1 = table[std::max(i - 1, 0)];
  const TissueData& p2 = table[i];
  const TissueData& p3 = table[std::min(i + 1, count - 1)];
  const double span = p2.x - p1.x;
  // Below the table p1 and p2 are the same point, so span is 0 and t becomes 1; above it the clamp
  // gives 1. Either way the polynomial reduces to p2.y, the end value.
  const double t = std::clamp(span > 0.0 ? (x - p1.x) / span : 1.0, 0.0, 1.0);
  const double t2 = t * t;
  const double t3 = t2 * t;
  // The slopes are half the difference of the neighbouring pressures, whatever the spacing in x.
  // Pressures 1000, 1000, 1400, 1500 at t = 0.5 give 1200 + 25 - 31.25 = 1193.75.
  return p1.y * (2.0 * t3 - 3.0 * t2 + 1.0) + p2.y * (3.0 * t2 - 2.0 * t3) +
         0.5 * (p2.y - p0.y) * (t3 - 2.0 * t2 + t) + 0.5 * (p3.y - p1.y) * (t3 - t2);
}

void DiverBodyAbs::SetTissuePressures(int tissue, double nitrogen, double helium) {
  TissueAbs& t = GetTissue(tissue);
  t.SetNitrogenPressure(nitrogen);
  t.SetHeliumPressure(helium);
}

void DiverBodyAbs::GetTissuePressures(int tissue, double& nitrogen, double& helium) const {
  const TissueAbs& t = GetTissue(tissue);
  nitrogen = t.GetNitrogenPressure();
  helium = t.GetHeliumPressure();
}

void DiverBodyAbs::CopyTissuePressures(const DiverBodyAbs& source) {
  const int n = source.GetNumberOfTissues();
  NERITH_REQUIRE(n > 0 && n <= MAX_NUMBER_OF_TISSUES);
  TissueData nitrogen[MAX_NUMBER_OF_TISSUES];
  TissueData helium[MAX_NUMBER_OF_TISSUES];
  for (int i = 0; i < n; ++i) {
    const TissueAbs& t = source.GetTissue(i);
    // Each gas gets its own table because a tissue's nitrogen and helium half-times are separate;
    // the source's tissues must run from fast to slow for the lookup to work.
    nitrogen[i] = {std::log(t.GetNitrogenHalfTime()), t.GetNitrogenPressure()};
    helium[i] = {std::log(t.GetHeliumHalfTime()), t.GetHeliumPressure()};
  }
  for (int i = 0; i < GetNumberOfTissues(); ++i) {
    TissueAbs& t = GetTissue(i);
    t.SetNitrogenPressure(
        InterpolateTissuePressure(std::log(t.GetNitrogenHalfTime()), nitrogen, n));
    t.SetHeliumPressure(InterpolateTissuePressure(std::log(t.GetHeliumHalfTime()), helium, n));
  }
  SetOxygenLevel(source.GetOxygen().GetCNS(), source.GetOxygen().GetOTU());
}

void DiverBodyAbs::SetAltitude(double metres) {
  NERITH_REQUIRE(metres >= 0.0);
  // Both checks come before the first assignment, so a refused altitude leaves the body as it was.
  NERITH_REQUIRE(TrimixMixture::CalculateAltitudeFactor(metres) > 0.5);
  mAltitude = metres;
  mMixture.SetAltitude(metres);
  mSurfacePressure = mMixture.GetSurfacePressure();
}

void DiverBodyAbs::SetWaterVapour(double bar) { mMixture.SetWaterVapour(bar); }

void DiverBodyAbs::StartSurface() {
  mCeiling = 0.0;
  mMaxCeilingBreak = 0.0;
  mCeilingRespected = true;
  UpdateIterationTime();
}

bool DiverBodyAbs::SetGas(const TrimixMixture& mixture, bool applyPenalty) {
  return SetGas(mixture.GetOxygenPercent(), mixture.GetHeliumPercent(), mixture.GetPPO2(),
                mixture.IsClosedCircuit(), applyPenalty);
}

bool DiverBodyAbs::SetGas(int oxygen, int helium, double ppO2, bool closedCircuit,
                          bool applyPenalty) {
  if (closedCircuit && mDepth <= 1.0) {
    mClosedCircuitAtSurface = true;
  } else if (!closedCircuit && mClosedCircuitAtSurface) {
    // Only a switch to open circuit clears the flag here; a closed-circuit switch below 1 m leaves
    // it as it stands.
    mClosedCircuitAtSurface = false;
    UpdateFactors();
  }
  // Must precede SetMix, since the gradient is the change from the current mMixture to the new
  // gas. A false result reports the risk but does not stop the switch.
  const bool ok = CheckIcdPenalty(oxygen, helium, ppO2, closedCircuit, applyPenalty);
  mMixture.SetMix(oxygen, helium, ppO2, closedCircuit, mSafetyRounding);
  // Before a maximum depth exists, or when already deeper than it, the new gas becomes the bottom
  // gas too.
  if (mDepth > mMaxDepth || mMaxDepth <= 0.0) {
    mMaxDepthMixture = mMixture;
    UpdateFactors();
  }
  return ok;
}

void DiverBodyAbs::SetTransitionWindowStartDepth(double) {}

int DiverBodyAbs::NoFlyTime() const { return DesatTime(); }

double DiverBodyAbs::GetRisk() const { return -1.0; }

double DiverBodyAbs::IcdGradient(int oxygen, int helium, double ppO2, bool closedCircuit,
                                 bool safetyRounding) const {
  TrimixMixture candidate = mMixture;
  candidate.SetMix(oxygen, helium, ppO2, closedCircuit, safetyRounding);
  const double dN2 = candidate.NitrogenAbsPressure(mDepth) - mMixture.NitrogenAbsPressure(mDepth);
  const double dHe = candidate.HeliumAbsPressure(mDepth) - mMixture.HeliumAbsPressure(mDepth);
  // Changes in the same direction, or no change in one gas, carry no gradient. Nitrogen up 400
  // mbar and helium down 900 mbar give sqrt(360000) = 600 mbar.
  if (!(dN2 * dHe < 0.0)) return 0.0;
  return std::sqrt(-dN2 * dHe);
}

namespace {
constexpr double kIcdRiskGradient = 350.0;  // mbar
constexpr double kIcdFactorGradient = 750.0;
}  // namespace

bool DiverBodyAbs::CheckIcdPenalty(int oxygen, int helium, double ppO2, bool closedCircuit,
                                   bool applyPenalty) {
  if (mDepth <= 10.0) return true;
  const double g = IcdGradient(oxygen, helium, ppO2, closedCircuit, true);
  if (!(g > kIcdRiskGradient)) return true;
  if (applyPenalty) {
    // A later, milder switch cannot lower the penalty. A gradient of 600 mbar gives 40; the cap of
    // 60 is reached at 900 mbar.
    mIcdPenalty = std::max(mIcdPenalty, std::min(TruncToInt(std::floor(g / 15.0)), 60));
    if (g > kIcdFactorGradient) {
      // Starts from zero at the threshold: 1500 mbar gives 0.5, and 3000 mbar reaches the limit of
      // 1.5.
      const double f = (g - kIcdFactorGradient) / 1500.0;
      if (f > mIcdPenaltyFactor) {
        mIcdPenaltyFactor = std::min(1.5, f);
        UpdateFactors();
      }
    }
  }
  return false;
}

bool DiverBodyAbs::IsGasSwitchNotified(const TrimixMixture& mixture) const {
  if (!IsGasSwitchNotifyCheckEnabled() || mDepth <= 10.0) return true;
  const double g = IcdGradient(mixture.GetOxygenPercent(), mixture.GetHeliumPercent(),
                               mixture.GetPPO2(), mixture.IsClosedCircuit(), mSafetyRounding);
  return !(g > kIcdRiskGradient);
}

void DiverBodyAbs::ClearMix() {
  mMixture.SetMix(21, 0, 1.3, false, true);
  mMaxDepthMixture = mMixture;
  mClosedCircuitAtSurface = false;
}

void DiverBodyAbs::UpdateMaxDepth() {
  // Strictly deeper, so returning to the same maximum on another gas keeps the earlier bottom gas.
  if (mDepth > mMaxDepth) {
    mMaxDepth = mDepth;
    mMaxDepthMixture = mMixture;
  }
}

double DiverBodyAbs::UpdateCeilingBreak(double ceiling) {
  if (ceiling > 0.0 && ceiling > mDepth) {
    // The first 0.6 m above the ceiling is tolerated: it records no break, though the ceiling is
    // still returned as the loading depth. With a ceiling of 6.6 m at 3 m depth, c is 6 and the
    // break is 0.5.
    const double c = ceiling - 0.6;
    if (c > mDepth) {
      const double r = (c - mDepth) / c;
      const bool stored = r > mMaxCeilingBreak;
      if (stored) mMaxCeilingBreak = r;
      // The step factors are refreshed only when the largest break grows or the ceiling has just
      // been broken.
      if (stored || mCeilingRespected) {
        mCeilingRespected = false;
        UpdateIterationTime();
      }
    }
    return ceiling;
  }
  if (!mCeilingRespected) {
    mCeilingRespected = true;
    UpdateIterationTime();
  }
  return mDepth;
}

void DiverBodyAbs::SetIterationTime(int seconds) {
  if (seconds != mIterationTime) {
    mIterationTime = seconds;
    UpdateIterationTime();
  }
}

void DiverBodyAbs::UpdateIterationTime() {}

void DiverBodyAbs::AddDeepStopViolation(int) {}

void DiverBodyAbs::UpdateDecoPlan(int) {}

void DiverBodyAbs::SetPlannerMode(bool) {}

void DiverBodyAbs::RebindRecord(TrimixRGBM*) {}

void DiverBodyAbs::BeginStep(double depth, int seconds) {
  NERITH_REQUIRE(seconds >= 0);
  // NaN fails the first comparison; isfinite also refuses infinity.
  NERITH_REQUIRE(depth >= 0.0 && std::isfinite(depth));
  SetIterationTime(seconds);
  AddElapsed(seconds);
  mDepth = depth;
}

void DiverBodyAbs::AddElapsed(int seconds) {
  // Comparing with the room left avoids overflowing the sum while testing it.
  NERITH_REQUIRE(seconds >= 0 && seconds <= INT_MAX - mElapsed);
  mElapsed += seconds;
}

}  // namespace Nerith
