// Compartments of the Mixel RGBM 2 body, its surface-interval factor,
// transition window, release penalty, no-fly time, risk estimate and the
// altitude quantisation at the end of a dive.
#include "nerith/Mixel2RgbmBody.h"

#include <algorithm>
#include <cmath>

namespace Nerith {

namespace {

// Base half-time (s), m0 and risk limits per gas (mbar).
constexpr std::array<FullRgbmBodyBase::Compartment, FullRgbmBodyBase::NUMBER_OF_TISSUES>
    kCompartments = {{
        {60, 4500, 5000, 2965.7, 3715.5},
        {120, 4100, 4400, 2965.7, 3715.5},
        {300, 2980, 3400, 2854.1, 3660.6},
        {600, 2400, 2620, 2379.2, 3021.1},
        {1200, 1995, 2160, 2002.5, 2459.1},
        {2400, 1635, 1870, 1769.8, 2115.3},
        {4800, 1420, 1660, 1585.3, 1849.5},
        {7200, 1340, 1580, 1502.0, 1746.5},
        {9600, 1300, 1550, 1452.4, 1685.2},
        {14400, 1260, 1540, 1389.3, 1633.4},
        {19200, 1250, 1535, 1350.2, 1620.1},
        {24000, 1248, 1530, 1322.9, 1613.0},
        {28800, 1248, 1525, 1302.4, 1607.2},
        {33600, 1248, 1520, 1285.0, 1603.5},
        {43200, 1248, 1515, 1274.1, 1594.1},
    }};

// The comparison is strict, so an interval of 10799 s still counts as repetitive and 10800 s is
// the first that gives a factor of 1.
constexpr int kRepetitiveWindow = 10799;  // s
constexpr double kFoot = 0.3048;

}  // namespace

Mixel2RgbmBody::Mixel2RgbmBody() {
  mSafetyRounding = false;
  SetTissueParameters();
}

void Mixel2RgbmBody::SetTissueParameters() { SetCompartments(kCompartments); }

// Index 0 keeps both tissue indices valid for GetRisk before any plan has chosen a tissue.
void Mixel2RgbmBody::ResetForNewDive() {
  mMaxCeilingBreak = 0.0;
  mCeilingRespected = true;
  mControllingTissue = 0;
  mRiskTissue = 0;
}

// The factor peaks at 1.3951 after 5400 s and falls off evenly on both sides. At 0 s and at the
// end of the window it is 1.3951 * exp(-1/3), about 1.0, so it meets the constant 1.0 beyond the
// window almost without a jump.
double Mixel2RgbmBody::SurfaceFactor(int surfaceInterval) const {
  if (surfaceInterval > kRepetitiveWindow) return 1.0;
  return 1.3951 * std::exp(-std::fabs(surfaceInterval - 5400.0) / 16200.0);
}

void Mixel2RgbmBody::SetAlgorithmTransitionWindow() {
  // Written in the negated form so that a NaN depth also returns; the weight then keeps its
  // earlier value.
  if (!(mMaxDepth > mTransitionStartDepth)) return;
  const double h = mMaxDepthMixture.SafetyRound(mMaxDepthMixture.GetHeliumPercent());
  double w = (mMaxDepth - mTransitionStartDepth) / 15.0;
  // With 20 % helium or more the weight reaches 1 at 15 m past the start depth, without helium
  // only at 60 m. For example, 6 m past it with 10 % helium gives 0.4 * 0.625 = 0.25.
  if (h < 20.0) w *= 0.25 + 0.75 * h / 20.0;
  mTransitionWeight = std::min(1.0, w);
}

double Mixel2RgbmBody::HeliumBubbleATerm(double term) const { return std::max(1.051, term); }

double Mixel2RgbmBody::HeliumBubbleBTerm(double term) const { return std::max(0.756, term); }

void Mixel2RgbmBody::UpdateIterationTime() {
  const double releasePenalty = CeilingBreakReleasePenalty();
  for (FullRgbmTissue& t : mTissues) t.SetDefaultIterationTime(mIterationTime, releasePenalty);
}

int Mixel2RgbmBody::NoFlyTime() const {
  int result = 0;
  for (const FullRgbmTissue& t : mTissues) result = std::max(result, t.NoFlyTime(mM0Factor));
  return result;
}

// Compares the bubble terms with reference values u and v, which are linear in the maximum depth
// in feet and averaged over the helium and nitrogen weights. The weights must not sum to zero.
double Mixel2RgbmBody::GetRisk() const {
  const GasWeights g = BottomGasWeights();
  const double h = g.h;
  const double n = g.n;
  const double dft = mMaxDepth / kFoot;
  const double ps = mSurfacePressure;
  const double u =
      ((0.00231 * dft + 0.369) / ps * h + (0.00428 * dft + 0.771) * (2.0 / 3.0) / ps * n) / (h + n);
  const double v =
      ((0.00234 * dft + 0.065) * (2.0 / 3.0) * h + (0.00286 * dft + 0.114) * 0.75 * n) / (h + n);
  const double alpha = mClosedCircuitAtSurface ? 0.86 : 0.85;
  const double beta = mClosedCircuitAtSurface ? 0.14 : 0.15;
  const double m = beta * v + alpha * u;
  const double c = mClosedCircuitAtSurface ? -96.4 : -103.7;
  // Since c is negative, a weighted bubble sum above the reference m lowers the scale and one
  // below it raises the scale; equality gives exactly 1.
  const double scale = std::exp(c * (beta * mBubbleB + alpha * mBubbleA - m) / m / dft);
  const FullRgbmTissue& risk = mTissues[mRiskTissue];
  const double ht = (risk.GetHeliumHalfTime() * h + risk.GetNitrogenHalfTime() * n) / (h + n);
  // The limits come from the current controlling tissue, but the half-time ht comes from the
  // tissue stored when the planned ascent last rose.
  const double tissueRisk =
      mTissues[mControllingTissue].Risk(mDepth, mTransitionWeight, mMaxDepthMixture, ht);
  // Guards the division by mPlanElapsed below. The added term grows from 0 towards 0.022 and is
  // about 0.0139 when the elapsed time equals the planned one.
  if (mPlanElapsed < 1) return scale * tissueRisk;
  return scale *
         (tissueRisk + 0.022 * (1.0 - std::exp(-static_cast<double>(mElapsed) / mPlanElapsed)));
}

void Mixel2RgbmBody::endDive() {
  double altitude = 0.0;
  // The results lie 1 m above the strict thresholds, so a quantised altitude falls into the same
  // band again: 800 m becomes 301 m, while exactly 300 m becomes 0.
  if (mAltitude > 1500.0)
    altitude = 1501.0;
  else if (mAltitude > 300.0)
    altitude = 301.0;
  SetAltitude(altitude);
  if (altitude == 0.0) return;
  for (FullRgbmTissue& t : mTissues) t.SetAltitudeFactor(mSurfacePressure);
}

}  // namespace Nerith
