// The Bühlmann body: ZH-L16C coefficients, the body step, and the body-wide
// no-decompression, desaturation and no-fly times.
#include "nerith/BuhlmannBody.h"

#include <algorithm>

#include "nerith/Precondition.h"

namespace Nerith {

namespace {

// ZH-L16C: half-time in minutes, a in bar, b (M = a + P / b), per gas.
struct Coefficients {
  double n2HalfTime, n2A, n2B, heHalfTime, heA, heB;
};
constexpr std::array<Coefficients, BuhlmannBody::NUMBER_OF_TISSUES> kZhl16c = {{
    {4.0, 1.2599, 0.505, 1.51, 1.7424, 0.4245},
    {8.0, 1.0, 0.6514, 3.02, 1.383, 0.5747},
    {12.5, 0.8618, 0.7222, 4.72, 1.1919, 0.6527},
    {18.5, 0.7562, 0.7825, 6.99, 1.0458, 0.7223},
    {27.0, 0.62, 0.8126, 10.21, 0.922, 0.7582},
    {38.3, 0.5043, 0.8434, 14.48, 0.8205, 0.7957},
    {54.3, 0.441, 0.8693, 20.53, 0.7305, 0.8279},
    {77.0, 0.4, 0.891, 29.11, 0.6502, 0.8553},
    {109.0, 0.375, 0.9092, 41.2, 0.595, 0.8757},
    {146.0, 0.35, 0.9222, 55.19, 0.5545, 0.8903},
    {187.0, 0.3295, 0.9319, 70.69, 0.5333, 0.8997},
    {239.0, 0.3065, 0.9403, 90.34, 0.5189, 0.9073},
    {305.0, 0.2835, 0.9477, 115.29, 0.5181, 0.9122},
    {390.0, 0.261, 0.9544, 147.42, 0.5176, 0.9171},
    {498.0, 0.248, 0.9602, 188.24, 0.5172, 0.9217},
    {635.0, 0.2327, 0.9653, 240.03, 0.5119, 0.9267},
}};

constexpr int kFactorUpdateInterval = 60;  // s of dive time
// NoDecTime starts its minimum here, so 6000 s (100 minutes) also stands for any longer time.
constexpr int kNoDecCap = 6000;            // s
constexpr double kDefaultAnchorDepth = 20.0;

}  // namespace

BuhlmannBody::BuhlmannBody() {
  SetWaterVapour(BUHLMANN_WATER_VAPOUR);
  mSafetyRounding = false;
  SetTissueParameters();
}

TissueAbs& BuhlmannBody::GetTissue(int tissue) {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

const TissueAbs& BuhlmannBody::GetTissue(int tissue) const { return GetBuhlmannTissue(tissue); }

const BuhlmannTissue& BuhlmannBody::GetBuhlmannTissue(int tissue) const {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

void BuhlmannBody::SetOxygenLevel(double cns, double otu) { mOxygen.SetLevel(cns, otu); }

void BuhlmannBody::SetTissueParameters() {
  // The limits set below feed the ceiling, so whatever was prepared from the old ones must be
  // prepared again.
  mCeilingPrepared = false;
  const double ps = mSurfacePressure;
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    const Coefficients& c = kZhl16c[i];
    // Half-times go from minutes to seconds and the surface limit from bar to millibar. For the
    // first tissue's nitrogen with ps = 1 that is 240 s, (1 / 0.505 + 1.2599) * 1000 = about 3240,
    // and a slope of about 1.98.
    mTissues[i].SetNitrogen(c.n2HalfTime * 60.0, (ps / c.n2B + c.n2A) * 1000.0, 1.0 / c.n2B);
    mTissues[i].SetHelium(c.heHalfTime * 60.0, (ps / c.heB + c.heA) * 1000.0, 1.0 / c.heB);
  }
}

void BuhlmannBody::SetSurfacePressures() {
  mOxygen.Clear();
  ClearMix();
  for (BuhlmannTissue& t : mTissues) t.SetSurfacePressure();
}

void BuhlmannBody::StartNewDive(bool newSeries, int, double altitude, int, TrimixRGBM*) {
  // The altitude comes first because SetTissueParameters computes the limits from
  // mSurfacePressure.
  SetAltitude(altitude);
  SetTissueParameters();
  ClearMix();
  mCeilingPrepared = false;
  for (BuhlmannTissue& t : mTissues) t.SetAltitudeFactor(mSurfacePressure);
  // For a repetitive dive this is skipped, so the oxygen record is not cleared here.
  if (newSeries) SetSurfacePressures();
  mMaxDepth = 0.0;
  mElapsed = 0;
  mOutOfRange = false;
  // Must go back to zero together with mElapsed; a value left from a longer dive would make the
  // difference in Iterate negative and hold back the factor updates.
  mLastFactorUpdate = 0;
  // SetGradientFactorStartDepth can only deepen the anchor, so this reset is what keeps an earlier
  // dive's anchor out of the new one.
  mGfAnchorDepth = kDefaultAnchorDepth;
  StartSurface();
  UpdateFactors();
}

void BuhlmannBody::UpdateIterationTime() {
  const double releasePenalty = CeilingBreakReleasePenalty();
  for (BuhlmannTissue& t : mTissues) t.SetDefaultIterationTime(mIterationTime, releasePenalty);
}

void BuhlmannBody::UpdateFactors() {
  mCeilingPrepared = false;
  for (BuhlmannTissue& t : mTissues) t.UpdateFactors(mGfHigh);
}

void BuhlmannBody::Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) {
  BeginStep(depth, seconds);
  const double loadDepth = UpdateCeilingBreak(ceiling);
  // Oxygen is taken at the actual depth, the inert gases at the depth UpdateCeilingBreak returns.
  const double oxygen = mMixture.OxygenCNSAbsPressure(depth);
  const double nitrogen = mMixture.NitrogenAbsPressure(loadDepth);
  const double helium = mMixture.HeliumAbsPressure(loadDepth);
  if (depth > 0.0) {
    mOxygen.Iterate(seconds, oxygen);
    UpdateMaxDepth();
  } else if (allowOffgassing) {
    mOxygen.Release(seconds);
  }
  // The interval restarts at the current mElapsed, so a step that overshoots 60 s delays the next
  // update by as much.
  if (mElapsed - mLastFactorUpdate >= kFactorUpdateInterval) {
    mLastFactorUpdate = mElapsed;
    UpdateFactors();
  }
  // The setters of the gradient factors and of the anchor leave mCeilingPrepared alone, so their
  // values are compared here. Dropping a comparison would leave the ceiling on old values.
  if (!mCeilingPrepared || mPreparedGfLow != mGfLow || mPreparedGfHigh != mGfHigh ||
      mPreparedAnchorDepth != mGfAnchorDepth) {
    for (BuhlmannTissue& t : mTissues) t.PrepareCeiling(mGfLow, mGfHigh, mGfAnchorDepth);
    mCeilingPrepared = true;
    mPreparedGfLow = mGfLow;
    mPreparedGfHigh = mGfHigh;
    mPreparedAnchorDepth = mGfAnchorDepth;
  }
  // The deepest tissue ceiling, exact: each tissue's is first approximated
  // (no divisions), and computed exactly only where it may come within the
  // approximations' error of the deepest. A tissue left out lies below the
  // exact ceiling of the one with the deepest approximation.
  std::array<double, NUMBER_OF_TISSUES> approximate;
  double deepest = 0.0;
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    // The tissue must be stepped before its ceiling is approximated. No step length is passed: the
    // tissue uses the one set through UpdateIterationTime.
    mTissues[i].IterateDefaultTime(nitrogen, helium, allowOffgassing);
    approximate[i] = mTissues[i].ApproximateCeiling();
    deepest = std::max(deepest, approximate[i]);
  }
  // The margin holds one error for the deepest approximation and one for the tissue compared with
  // it, both growing with depth. For a deepest of 9 the threshold is 9 minus 20 times the error
  // constant.
  const double threshold =
      deepest - 2.0 * BuhlmannTissue::kApproximateCeilingError * (1.0 + deepest);
  mCeiling = 0.0;
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    // (A value that is not a number is computed exactly too.)
    if (!(approximate[i] < threshold)) mCeiling = std::max(mCeiling, mTissues[i].PreparedCeiling());
  }
}

// The tissue with the shortest time decides, at the current depth and mix and against the high
// gradient factor.
int BuhlmannBody::NoDecTime() const {
  const double nitrogen = mMixture.NitrogenAbsPressure(mDepth);
  const double helium = mMixture.HeliumAbsPressure(mDepth);
  int result = kNoDecCap;
  for (const BuhlmannTissue& t : mTissues)
    result = std::min(result, t.NoDecTime(nitrogen, helium, mGfHigh));
  return result;
}

int BuhlmannBody::DesatTime() const {
  int result = 0;
  for (const BuhlmannTissue& t : mTissues) result = std::max(result, t.DesatTime());
  return result;
}

int BuhlmannBody::NoFlyTime() const {
  int result = 0;
  // The limit is a tenth below the high gradient factor: 0.85 gives 0.765.
  for (const BuhlmannTissue& t : mTissues) result = std::max(result, t.NoFlyTime(0.9 * mGfHigh));
  return result;
}

double BuhlmannBody::Level(int tissue, double& heliumShare) const {
  // An index out of range gives 0 and leaves heliumShare unwritten, where GetTissue treats it as a
  // broken precondition.
  if (tissue < 0 || tissue >= NUMBER_OF_TISSUES) return 0.0;
  return mTissues[tissue].Level(heliumShare);
}

void BuhlmannBody::SetGradientFactors(double low, double high) {
  // Refused values leave the old pair in force without notice. The negated form also refuses
  // values that are not numbers, as every comparison with them is false.
  if (!(low > 0.0 && low <= high && high <= 1.0)) return;
  mGfLow = low;
  mGfHigh = high;
}

void BuhlmannBody::SetGradientFactorStartDepth(double depth) {
  mGfAnchorDepth = std::max(mGfAnchorDepth, depth);
}

void BuhlmannBody::SetCurrentGF(double depth) {
  if (depth >= mGfAnchorDepth)
    mCurrentGf = mGfLow;
  else if (depth > 0.0)
    mCurrentGf = mGfHigh - (mGfHigh - mGfLow) * depth / mGfAnchorDepth;
  else
    mCurrentGf = mGfHigh;
}

}  // namespace Nerith
