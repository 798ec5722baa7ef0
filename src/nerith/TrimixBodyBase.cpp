// The shared body step, times and levels of the Trimix and Nitrox bodies.
#include "nerith/TrimixBodyBase.h"

#include <algorithm>
#include <cmath>

#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"

namespace Nerith {

namespace {
constexpr int kNoDecCap = 6000;        // s
// Added to the oxygen pressure on a real dive, so exposure is counted slightly high, and
// subtracted in planner mode.
constexpr double kOxygenMargin = 5.0;  // mbar
}  // namespace

TissueAbs& TrimixBodyBase::GetTissue(int tissue) {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

const TissueAbs& TrimixBodyBase::GetTissue(int tissue) const { return GetTrimixTissue(tissue); }

const TrimixTissue& TrimixBodyBase::GetTrimixTissue(int tissue) const {
  NERITH_REQUIRE(tissue >= 0 && tissue < NUMBER_OF_TISSUES);
  return mTissues[tissue];
}

void TrimixBodyBase::SetOxygenLevel(double cns, double otu) { mOxygen.SetLevel(cns, otu); }

// A body that has no record stays without one; only an existing pointer is exchanged.
void TrimixBodyBase::RebindRecord(TrimixRGBM* record) {
  if (mRgbm != nullptr) mRgbm = record;
}

void TrimixBodyBase::SetCompartments(const std::array<Compartment, NUMBER_OF_TISSUES>& table) {
  for (int i = 0; i < NUMBER_OF_TISSUES; ++i) {
    const Compartment& c = table[i];
    mTissues[i].SetNitrogen(c.onN2, c.offN2, c.m0N2, c.slopeN2, c.scaleN2);
    mTissues[i].SetHelium(c.onHe, c.offHe, c.m0He, c.slopeHe, c.scaleHe);
  }
}

void TrimixBodyBase::SetSurfacePressures() {
  mOxygen.Clear();
  ClearMix();
  for (TrimixTissue& t : mTissues) t.SetSurfacePressure();
}

// The release penalty is always 0 here, so these bodies do not slow their off-gassing.
void TrimixBodyBase::UpdateIterationTime() {
  for (TrimixTissue& t : mTissues) t.SetDefaultIterationTime(mIterationTime, 0.0);
}

void TrimixBodyBase::RequireRecordBelowSurface() const { NERITH_REQUIRE(mDepth <= 0.0); }

// Needs mRgbm to be set. The order matters: the level supplies the half-times for the step factors
// as well as mM0Factor and mDelta for the loop, and the altitude must be set before the tissues
// take the surface pressure.
void TrimixBodyBase::StartDive(bool newSeries, int level, double altitude) {
  SetTissueParameters(level);
  UpdateIterationTime();
  SetAltitude(altitude);
  ClearMix();
  for (TrimixTissue& t : mTissues) {
    t.SetAltitudeFactor(mSurfacePressure);
    t.UpdateFactors(mM0Factor, mDelta, *mRgbm, mMaxDepthMixture);
  }
  // A repetitive dive skips this and so starts with the tissue pressures and oxygen exposure left
  // from the dive before.
  if (newSeries) SetSurfacePressures();
  mMaxDepth = 0.0;
  mElapsed = 0;
  mOutOfRange = false;
}

// PrepareStep may change the mixture, so it must run before the partial pressures are read. The
// ceiling is rebuilt from zero as the highest over the tissues.
void TrimixBodyBase::Iterate(double depth, int seconds, bool allowOffgassing, double) {
  BeginStep(depth, seconds);
  PrepareStep();
  mCeiling = 0.0;
  const double oxygen = mMixture.OxygenAbsPressure(depth);
  const double nitrogen = mMixture.NitrogenAbsPressure(depth);
  const double helium = mMixture.HeliumAbsPressure(depth);
  if (depth > 0.0) {
    mOxygen.Iterate(seconds, mPlannerMode ? oxygen - kOxygenMargin : oxygen + kOxygenMargin);
    if (mRgbm != nullptr) mRgbm->UpdateMaxDepth(depth);
    // New limits are set before the tissue loop, so the ceilings of this step already reflect the
    // greater depth.
    if (depth > mMaxDepth) {
      UpdateMaxDepth();
      UpdateFactors();
    }
  } else if (allowOffgassing) {
    // With off-gassing disallowed at the surface, the oxygen exposure stays as it is too.
    mOxygen.Release(seconds);
  }
  for (TrimixTissue& t : mTissues) {
    t.IterateDefaultTime(nitrogen, helium, allowOffgassing);
    mCeiling = std::max(mCeiling, t.Ceiling());
    // Once set, the flag stays until the next StartDive, even if later steps are in range.
    if (t.IsOverflow()) mOutOfRange = true;
  }
}

int TrimixBodyBase::NoDecTime() const {
  const double nitrogen = mMixture.NitrogenAbsPressure(mDepth);
  // Asks AmbientHelium instead of the mixture, because a derived body may ignore helium; the
  // Nitrox body returns 0 here.
  const double helium = AmbientHelium(mDepth);
  int result = kNoDecCap;
  // The tissue with the shortest time decides, and the result never exceeds 6000 s.
  for (const TrimixTissue& t : mTissues) result = std::min(result, t.NoDecTime(nitrogen, helium));
  return result;
}

int TrimixBodyBase::DesatTime() const {
  int result = 0;
  for (const TrimixTissue& t : mTissues) result = std::max(result, t.DesatTime());
  return result;
}

double TrimixBodyBase::Level(int tissue, double& heliumShare) const {
  // Unlike GetTissue, a bad index does not throw here: it returns 0 and leaves heliumShare
  // unwritten, so callers should initialise it.
  if (tissue < 0 || tissue >= NUMBER_OF_TISSUES) return 0.0;
  return mTissues[tissue].Level(heliumShare);
}

}  // namespace Nerith
