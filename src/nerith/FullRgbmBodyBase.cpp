// The shared part of the full RGBM bodies: starting a dive, the dive-wide
// bubble terms and the tissue limits they give, the body step, the plan
// feedback and the body-wide times.
#include "nerith/FullRgbmBodyBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"

namespace Nerith {

namespace {

// Caps NoDecTime at 100 minutes: the search over the tissues starts from this value and can only
// go down.
constexpr int kNoDecCap = 6000;  // s
constexpr double kFoot = 0.3048;
constexpr double kReferenceTemperature = 293.0;  // K
// Deep-stop penalty weight per tissue.
constexpr std::array<double, FullRgbmBodyBase::NUMBER_OF_TISSUES> kDeepStopWeight = {
    1.0, 0.9875, 0.95, 0.8875, 0.7625, 0.5125, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TissueAbs& FullRgbmBodyBase::GetTissue(int tissue) {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

const TissueAbs& FullRgbmBodyBase::GetTissue(int tissue) const { return GetFullRgbmTissue(tissue); }

const FullRgbmTissue& FullRgbmBodyBase::GetFullRgbmTissue(int tissue) const {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

void FullRgbmBodyBase::SetOxygenLevel(double cns, double otu) { mOxygen.SetLevel(cns, otu); }

// A body that has not started a dive keeps its null record, so UpdateFactors still sees it as not
// started.
void FullRgbmBodyBase::RebindRecord(TrimixRGBM* record) {
  if (mRgbm != nullptr) mRgbm = record;
}

// At the default 293 K the scale is 1 and a 60 s half-time stays 60 s; the limits are not scaled
// by temperature.
void FullRgbmBodyBase::SetCompartments(const std::array<Compartment, NUMBER_OF_TISSUES>& table) {
  const double scale = std::pow(mTemperature / kReferenceTemperature, 1.0 / 3.0);
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    const Compartment& c = table[i];
    mTissues[i].SetTissue(c.halfTime * scale, c.m0N2, c.m0He);
    mTissues[i].SetRiskLimits(c.riskN2, c.riskHe);
  }
}

void FullRgbmBodyBase::SetSurfacePressures() {
  mOxygen.Clear();
  ClearMix();
  for (FullRgbmTissue& t : mTissues) t.SetSurfacePressure();
}

void FullRgbmBodyBase::StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                                    TrimixRGBM* record) {
  SetAltitude(altitude);
  ClearMix();
  NERITH_REQUIRE(level < CONSERVATISM_LEVELS);
  NERITH_REQUIRE(record != nullptr);
  // Level 2 is neutral. Level 0 gives an M0 factor of 1.05 and a bubble factor of 0.8, level 4
  // gives 0.95 and 1.2, so a higher level tightens both limits.
  mM0Factor = 1.0 + 0.025 * (2 - level);
  mBubbleFactor = 1.0 + 0.1 * (level - 2);
  mRgbm = record;
  mMaxDepth = 0.0;
  mPlanElapsed = 0;
  mPlanAscentTime = 0;
  mDeepStopViolation = 0;
  mTransitionWeight = 0.0;
  mElapsed = 0;
  mIcdPenaltyFactor = 0.0;
  mIcdPenalty = 0;
  ResetForNewDive();
  mSurfaceFactor = newSeries ? 1.0 : SurfaceFactor(surfaceInterval);
  SetTissueParameters();
  AfterTissueParameters();
  for (FullRgbmTissue& t : mTissues) t.SetAltitudeFactor(mSurfacePressure);
  // A repetitive dive keeps the tissue pressures and oxygen exposure it already holds; only a new
  // series resets them. This has to come before UpdateFactors, which derives the ceiling from the
  // tissues.
  if (newSeries) SetSurfacePressures();
  UpdateFactors();
}

FullRgbmBodyBase::GasWeights FullRgbmBodyBase::BottomGasWeights() const {
  const TrimixMixture& gas = mMaxDepthMixture;
  const double h = gas.SafetyRound(gas.GetHeliumPercent());
  const double n = gas.GetNitrogenPercent();
  // Pure oxygen holds no inert gas: its bubbles are weighted like nitrogen.
  if (h + n == 0.0) return {0.0, 1.0};
  return {h, n};
}

// Mean weighted by the bottom gas. With 30 % helium and 50 % nitrogen, xN2 = 1000 and xHe = 2000
// give (50000 + 60000) / 80 = 1375. BottomGasWeights keeps the divisor above zero for pure oxygen.
double FullRgbmBodyBase::CalculateOverMixFraction(double xN2, double xHe) const {
  const GasWeights g = BottomGasWeights();
  return (xN2 * g.n + xHe * g.h) / (g.h + g.n);
}

// The factor shrinks as the ceiling gets deeper. At 293 K, surface pressure 1 and mBubbleB 1, a
// ceiling of 0 m gives about 1.175 and one of 12 m about 1.088.
double FullRgbmBodyBase::Boyle(double ceiling) const {
  return std::exp(std::pow(mTemperature / kReferenceTemperature, 2.0 / 3.0) * 1.0483 * 0.667 *
                  mBubbleB * 3.0 / (10.0 * mSurfacePressure + ceiling + 3.0));
}

double FullRgbmBodyBase::CalculateBoyleFactor(double ceiling) const { return Boyle(ceiling); }

void FullRgbmBodyBase::UpdateCeilingFromTissues() {
  mCeiling = 0.0;
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    const double c = mTissues[i].Ceiling(mTransitionWeight);
    // The first tissue is the default, so a body without a ceiling still has a controlling tissue.
    // On a tie the lower index stays: ceilings of -2, -1, 3 and 3 give 3 m and index 2.
    if (i == 0 || c > mCeiling) mControllingTissue = i;
    mCeiling = std::max(mCeiling, c);
  }
}

// The steps build on each other: bubble term A feeds r0, r1 and then D, and B feeds the Boyle
// factor. The tissues take these terms, and their new ceilings are collected last. Without a
// record there is nothing to compute, which is accepted only at the surface.
void FullRgbmBodyBase::UpdateFactors() {
  if (mRgbm == nullptr) {
    NERITH_REQUIRE(mDepth <= 0.0);
    return;
  }
  const GasWeights g = BottomGasWeights();
  const double h = g.h;
  const double n = g.n;
  const double d = mMaxDepth;
  const double dft = d / kFoot;
  const double ps = mSurfacePressure;
  const double temperature = mTemperature;

  mBubbleA = (HeliumBubbleATerm(0.00231 * dft + 0.369) * h + (0.00428 * dft + 0.771) * n) /
             (h + n) * mBubbleFactor / ps;
  if (mClosedCircuitAtSurface) mBubbleA *= 1.1;
  // The gas-switch penalty is added after the scaling, so neither the conservatism level nor the
  // closed-circuit factor changes it.
  mBubbleA += mIcdPenaltyFactor;
  mBubbleB = (HeliumBubbleBTerm(0.00234 * dft + 0.065) * h + (0.00286 * dft + 0.114) * n) /
                 (h + n) * mBubbleFactor +
             mIcdPenaltyFactor;

  const double p = 10.0 * ps + d;  // metres of sea water
  const double a = std::pow(temperature / p, 1.0 / 3.0);
  const double b = std::pow(temperature / p, 2.0 / 3.0);
  const double gamma =
      1.3158 * std::sqrt(p / temperature) + 1.7985 * std::pow(p / temperature, 0.25);
  mBubbleC = (((0.011727 * b + 0.010587 * a + 0.003114) / 0.1515) * h +
              ((0.018842 * b + 0.001113 * a + 0.007635) / 0.1963) * n) /
             (h + n) * gamma * 840.0;

  double r0;
  if (h < 1.0)
    r0 = 1.1429 * mBubbleA / 1.4286;
  else
    r0 = (h * std::pow(temperature / kReferenceTemperature, 1.0 / 3.0) * mBubbleA +
          3.0 * n * 1.1429 * mBubbleA) /
         ((3.0 * n + h) * 1.4286);
  // Both branches give 0.84 at 21 m; the split keeps the square root's argument from going
  // negative.
  const double e = d > 21.0 ? 0.84 * std::exp(0.0215545 * std::sqrt(d - 21.0))
                            : 0.84 * std::exp(-0.0340526 * std::sqrt(21.0 - d));
  const double r1 = r0 * e / (1.0 - 0.0693 * (1.0 - ps) * r0) * mSurfaceFactor / 10000.0;
  mBubbleD = r1 / (5.0664e6 * 0.0021 * r1 + 1.0);
  const double boyle = Boyle(mCeiling);

  // AddDeepStopViolation caps the count, so this share stays within 0..1. A full violation lowers
  // the M0 factor of the first tissue by 15 % and does not touch the seventh and later ones.
  const double ds = static_cast<double>(mDeepStopViolation) / MAX_DEEP_STOP_VIOLATION;
  NERITH_REQUIRE(ds <= 1.0);
  const double k = (h / 3.0 + n) / (h + n) / std::numbers::ln2;
  const double ambient = mDepth * 100.0 + ps * 1000.0;
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    FullRgbmTissue& t = mTissues[i];
    t.SetNoOffset(mClosedCircuitAtSurface);
    t.CalculateM0((1.0 - kDeepStopWeight[i] * 0.15 * ds) * mM0Factor, *mRgbm, mMaxDepthMixture);
    t.UpdateBottomFactors(ambient, r1, mBubbleD);
    t.UpdateAscentFactors(mPlanElapsed, mPlanAscentTime, k, r1, 0.6221 * mBubbleC);
    t.CalculateSuperSaturation(boyle);
  }
  UpdateCeilingFromTissues();
}

void FullRgbmBodyBase::Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) {
  BeginStep(depth, seconds);
  const double loadDepth = LoadDepth(ceiling);
  const double oxygen = mMixture.OxygenCNSAbsPressure(depth);
  const double nitrogen = mMixture.NitrogenAbsPressure(loadDepth);
  const double helium = mMixture.HeliumAbsPressure(loadDepth);
  if (depth > 0.0) {
    mOxygen.Iterate(seconds, oxygen);
    if (mRgbm != nullptr) mRgbm->UpdateMaxDepth(depth);
    // A new maximum depth changes the transition weight and the bubble terms. Both are renewed
    // before the tissues load, and the weight goes first because the ceilings in UpdateFactors use
    // it.
    if (depth > mMaxDepth) {
      UpdateMaxDepth();
      SetAlgorithmTransitionWindow();
      UpdateFactors();
    }
  } else if (allowOffgassing) {
    mOxygen.Release(seconds);
  }
  bool offgassing = allowOffgassing;
  // Offgassing stays blocked until the penalty has run out. With 15 s left, a 10 s step leaves 5
  // and is blocked; the next step brings it to -5 and may offgas again.
  if (mIcdPenalty > 0) {
    mIcdPenalty -= seconds;
    offgassing = allowOffgassing && mIcdPenalty <= 0;
  }
  const double boyle = Boyle(mCeiling);
  for (FullRgbmTissue& t : mTissues) {
    // No step length is passed here: the tissues use the default time set beforehand, which must
    // match seconds.
    t.IterateDefaultTime(nitrogen, helium, offgassing);
    t.CalculateSuperSaturation(boyle);
  }
  UpdateCeilingFromTissues();
}

// Judges a direct ascent to the surface, hence the Boyle factor for ceiling 0. It works on tissue
// copies so that the stored supersaturation stays as the last step left it. The smallest tissue
// time wins, and a negative one is what IsDeco reports as decompression.
int FullRgbmBodyBase::NoDecTime() const {
  const double boyle = Boyle(0.0);
  const double nitrogen = mMixture.NitrogenAbsPressure(mDepth);
  const double helium = mMixture.HeliumAbsPressure(mDepth);
  int result = kNoDecCap;
  for (const FullRgbmTissue& t : mTissues) {
    FullRgbmTissue copy = t;
    copy.CalculateSuperSaturation(boyle);
    result = std::min(result, copy.NoDecTime(mTransitionWeight, nitrogen, helium));
  }
  return result;
}

int FullRgbmBodyBase::DesatTime() const {
  int result = 0;
  for (const FullRgbmTissue& t : mTissues) result = std::max(result, t.DesatTime());
  return result;
}

double FullRgbmBodyBase::Level(int tissue, double& heliumShare) const {
  // Unlike GetTissue, a bad index does not throw. It gives 0 and leaves heliumShare unchanged, so
  // callers set it first.
  if (tissue < 0 || tissue >= NUMBER_OF_TISSUES) return 0.0;
  return mTissues[tissue].Level(mTransitionWeight, heliumShare);
}

void FullRgbmBodyBase::AddDeepStopViolation(int seconds) {
  NERITH_REQUIRE(seconds >= 0);
  mDeepStopViolation = std::min(mDeepStopViolation + seconds, MAX_DEEP_STOP_VIOLATION);
  UpdateFactors();
}

void FullRgbmBodyBase::UpdateDecoPlan(int ascentTime) {
  // A plan at least 60 s shorter than the longest one is ignored. With a longest of 600 s, 540 is
  // dropped, 541 renews only the elapsed time and the factors, and 660 also becomes the new
  // longest.
  if (ascentTime + 60 <= mPlanAscentTime) return;
  if (mPlanAscentTime < ascentTime) {
    mPlanAscentTime = ascentTime;
    PlanAscentTimeRaised();
  }
  mPlanElapsed = mElapsed;
  UpdateFactors();
}

}  // namespace Nerith
