// The shared diver behaviour: planner and dive mode, stop depths, safety and
// deep stops, the ascent simulation and surface intervals.
#include "nerith/DiverAbs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"

namespace Nerith {

namespace {
constexpr int kSafetyStopSeconds = 180;
constexpr int kSeriesEndSeconds = 259199;    // a longer interval starts a new series
constexpr int kMinimumDesaturation = 43200;  // s
constexpr double kImperialSafetyStopFactor = 1.016;
constexpr double kFoot = 0.3048;
constexpr double kNoDeepStopReset = 1000.0;
}  // namespace

DiverAbs::DiverAbs(const DiverTraits& traits, bool smartSafetyStop)
    : mSafetyStopDepth(traits.safetyStopDepth),
      mSmartSafetyStop(smartSafetyStop),
      mSafetyStopDepthSetting(traits.safetyStopDepth),
      mDeepStop(traits.deepStopRule != DeepStopRule::None),
      mTraits(traits) {
  Clear();
}

// --- starting dives

void DiverAbs::StartNewDive(int conservatism, double altitude, int surfaceInterval,
                            const DiverAbs* previous) {
  Clear();
  const bool newSeries = SurfaceTime(surfaceInterval, previous);
  GetPrivateBody().StartNewDive(newSeries, conservatism, altitude, surfaceInterval, &GetRGBM());
}

void DiverAbs::StartNewDive(int conservatism, double altitude, const int* nitrogenPressures,
                            const int* heliumPressures, double cns, double otu, int surfaceInterval,
                            double previousMaxDepth, int multiDayCount) {
  NERITH_REQUIRE(nitrogenPressures != nullptr && heliumPressures != nullptr);
  // The record and the tissue pressures are filled in before the body starts, and the dive counts
  // as part of a running series.
  GetRGBM().Set(surfaceInterval, previousMaxDepth, multiDayCount);
  DiverBodyAbs& body = GetPrivateBody();
  body.SetOxygenLevel(cns, otu);
  for (int i = 0; i < body.GetNumberOfTissues(); ++i)
    body.SetTissuePressures(i, nitrogenPressures[i], heliumPressures[i]);
  body.StartNewDive(false, conservatism, altitude, surfaceInterval, &GetRGBM());
}

// Carries the previous dive's state over the surface interval and returns true when a new series
// begins. Without a previous diver, or after more than 259199 s, only the record is cleared and
// the body is left for StartNewDive.
bool DiverAbs::SurfaceTime(int surfaceInterval, const DiverAbs* previous) {
  if (surfaceInterval > kSeriesEndSeconds || previous == nullptr) {
    GetRGBM().Clear();
    return true;
  }
  DiverBodyAbs& body = GetPrivateBody();
  const DiverBodyAbs& previousBody = previous->GetBody();
  if (mTraits.surfaceIntervalStartsSurface) body.StartSurface();
  body.SetAltitude(previousBody.GetAltitude());
  body.CopyTissuePressures(previousBody);
  GetRGBM() = previous->GetRGBM();
  // Taken before the interval is simulated, because Iterate changes the pressures DesatTime works
  // from. An interval shorter than this, and so one under 12 hours, continues the series.
  const int limit = std::max(body.DesatTime(), kMinimumDesaturation);
  body.SetGas(21, 0, 1.3, false, false);
  body.Iterate(0.0, surfaceInterval, true, 0.0);
  GetRGBM().Update(surfaceInterval, previous->GetMaxDepth());
  if (limit > surfaceInterval) return false;
  // Even after a long enough interval the series goes on while the oxygen limit fraction is above
  // 0.5.
  return body.GetOxygen().GetOLF() <= 0.5;
}

// --- settings

void DiverAbs::SetTransitionWindowStartDepth(double depth) {
  if (depth > 9.99 && depth < 50.01) GetPrivateBody().SetTransitionWindowStartDepth(depth);
}

void DiverAbs::SetGradientFactors(double, double) {}

bool DiverAbs::SetGas(const TrimixMixture& mixture, bool applyPenalty) {
  return GetPrivateBody().SetGas(mixture, applyPenalty);
}

bool DiverAbs::SetGas(int oxygen, int helium, double ppO2, bool closedCircuit, bool applyPenalty) {
  return GetPrivateBody().SetGas(oxygen, helium, ppO2, closedCircuit, applyPenalty);
}

void DiverAbs::SetGasSafetyRounding(bool on) { GetPrivateBody().SetSafetyRounding(on); }

// Allows some slack above the deepest stop: for 9 m the depth counts from 7.95 m down. With no
// stop the bound is -0.6, so every depth from 0 passes.
bool DiverAbs::IsValidDepth() const { return mDepth >= mDeepestStop * 0.95 - 0.6; }

void DiverAbs::SetPlannerMode(bool plannerMode) {
  mPlannerMode = plannerMode;
  GetPrivateBody().SetPlannerMode(plannerMode);
}

void DiverAbs::SetSafetyStop(bool on) {
  // Setting the same value again must not restart a counter that is already running down.
  if (on == mSafetyStop) return;
  mSafetyStop = on;
  ResetSafetyStopCounter();
}

void DiverAbs::SetDescentSpeed(double metresPerSecond) {
  NERITH_REQUIRE(metresPerSecond >= MIN_DESCENT_SPEED && metresPerSecond <= MAX_DESCENT_SPEED);
  mDescentSpeed = metresPerSecond;
}

void DiverAbs::SetAscentSpeed(double metresPerSecond) {
  NERITH_REQUIRE(metresPerSecond >= MIN_ASCENT_SPEED && metresPerSecond <= MAX_ASCENT_SPEED);
  mAscentSpeed = metresPerSecond;
}

void DiverAbs::SetSafetyStopDepth(double depth) {
  // Turns round metres into round feet: 6 m becomes 6.096 m, which is 20 ft. The range below is
  // checked after this scaling.
  if (mAscentMode == 2) depth *= kImperialSafetyStopFactor;
  NERITH_REQUIRE(depth >= 3.0 && depth <= 9.2);
  mSafetyStopDepth = depth;
  mSafetyStopDepthSetting = depth;
}

// Lets the safety stop follow a diver who is shallower than the setting. With a setting of 6 m, a
// depth of 20 m gives 6 m, 4.5 m gives 4.5 m, and anything up to 3 m gives 3 m (10 ft in mode 2).
// At the surface the last value stays.
void DiverAbs::UpdateSmartSafetyStop(double depth) {
  if (!(depth > 0.0) || !mSmartSafetyStop) return;
  if (depth <= 3.0)
    mSafetyStopDepth = mAscentMode == 2 ? 10.0 * kFoot : 3.0;
  else
    mSafetyStopDepth = std::min(depth, mSafetyStopDepthSetting);
}

void DiverAbs::SetDeepStop(bool on) {
  if (on == mDeepStop) return;
  mDeepStop = on;
  // A pending stop would otherwise still be held after the switch goes off.
  if (!on) ResetDeepStopCounters();
}

void DiverAbs::SetCeilingFactor(double factor) {
  if (factor >= 1.0 && factor <= 1.1) mCeilingFactor = factor;
}

// --- bookkeeping

void DiverAbs::Clear() {
  mAscentTime = 0;
  mMaxDepth = 0.0;
  mDepth = 0.0;
  mDeepestStop = 0.0;
  mStopDepth = 0.0;
  ResetSafetyStopCounter();
  ResetDeepStopCounters();
}

void DiverAbs::ResetSafetyStopCounter() {
  mSafetyStopCounter = mSafetyStop ? kSafetyStopSeconds : 0;
  mSafetyStopRemainder = 0;
}

void DiverAbs::ResetDeepStopCounters() {
  mDeepStopDepth = 0.0;
  mDeepStopTimer = 0;
  mDeepStopActive = false;
  mCompletedDeepStops = 0;
  mDeepStopResetDepth = kNoDeepStopReset;
}

void DiverAbs::UpdateMaxDepth() {
  mMaxDepth = std::max(mMaxDepth, mDepth);
  if (HasDeepStops()) CalculateDeepStop();
}

void DiverAbs::CheckMinimumReachedCeilingDepth() {
  mDeepestStop = std::max(mDeepestStop, mStopDepth);
}

void DiverAbs::UpdateDecoSafetyStop(int seconds) {
  if (!(mMaxDepth >= 10.0) || mSafetyStopCounter <= 0) return;
  // A deco stop counts towards the safety stop at a third of its length.
  const long long total = static_cast<long long>(mSafetyStopRemainder) + seconds;
  // The remainder carries what does not divide by three, so short steps lose nothing: three steps
  // of 10 s take off 3, 3 and 4 s, the same as one of 30 s.
  const long long thirds = total / 3;
  mSafetyStopCounter -= static_cast<int>(thirds);
  mSafetyStopRemainder = static_cast<int>(total - 3 * thirds);
}

// --- stop depths

double DiverAbs::GetAscentDepth(double ceiling, double extra) const {
  // Mode 1 rounds up to 3 m steps and mode 2 to 10 ft steps, after a 0.3 m addition on open
  // circuit. A ceiling of 4.2 m gives 4.5, then trunc(7.499) = 7 and a stop at 6 m; in mode 2 it
  // gives 14.76 ft, then 24 and a stop at 20 ft.
  double c = ceiling;
  if (ceiling > 0.0) {
    if (mAscentMode == 0)
      c += extra;
    else if (!GetBody().GetMixture().IsClosedCircuit())
      c += 0.3;
  }
  switch (mAscentMode) {
    case 1:
      return std::trunc(std::trunc(c + 2.999) / 3.0) * 3.0;
    case 2:
      return std::trunc(std::trunc(c / kFoot + 9.999) / 10.0) * 10.0 * kFoot;
    default:
      return c;
  }
}

void DiverAbs::UpdateCeiling(double ceiling, double extra) {
  const double a = GetAscentDepth(ceiling, extra);
  // Keeps a rising ceiling from placing a new stop far below the diver. In mode 1 at 6 m with a 7
  // m ceiling, a is 9 and b is 6: an old stop of 3 m moves to 6 m, while an old stop of 9 m stays.
  // A smaller a always wins, so stops clear as the ceiling does.
  const double b = GetAscentDepth(mDepth - 3.0, 0.0);
  double x = b;
  if (mStopDepth > b) x = std::max(mStopDepth, 3.0);
  x = std::min(x, a);
  mStopDepth = x <= 0.0 ? x : std::max(x, 3.0);
}

void DiverAbs::UpdateDiverCeiling() {
  UpdateCeiling(GetBody().GetCeiling() * mCeilingFactor, mTraits.continuousCeilingExtra);
}

// --- stepping

bool DiverAbs::Iterate(double depth, int seconds, bool allowOffgassing) {
  NERITH_REQUIRE(depth >= 0.0 && depth <= MAX_DEPTH);
  // Written as a subtraction so that the check does not itself overflow when the elapsed time is
  // near INT_MAX.
  NERITH_REQUIRE(seconds >= 0 && seconds <= INT_MAX - GetBody().GetElapsed());
  DiverBodyAbs& body = GetPrivateBody();
  bool result = true;
  if (mPlannerMode) {
    // The planner moves the depth itself towards the target, and the result tells whether it is
    // still on the way or holding. In dive mode the given depth is taken as it is and the result
    // stays true.
    result = UpdateDepth(depth, seconds);
    body.Iterate(mDepth, seconds, allowOffgassing, 0.0);
  } else {
    // Comes before SetDepth, which compares the new depth with mSafetyStopDepth.
    if (mTraits.smartSafetyStopInDiveMode) UpdateSmartSafetyStop(depth);
    SetDepth(depth, seconds);
    const bool offgassing = allowOffgassing && (!mTraits.offgasOnlyAtValidDepth || IsValidDepth());
    double ceiling = 0.0;
    switch (mTraits.diveModeCeiling) {
      case DiveModeCeiling::StopDepth:
        ceiling = mStopDepth;
        break;
      case DiveModeCeiling::StopDepthWhileOffgassing:
        ceiling = allowOffgassing ? mStopDepth : 0.0;
        break;
      case DiveModeCeiling::None:
        break;
    }
    body.Iterate(mDepth, seconds, offgassing, ceiling);
  }
  if (mTraits.iterateUpdatesRecordMaxDepth) GetRGBM().UpdateMaxDepth(mDepth);
  return result;
}

bool DiverAbs::UpdateDepth(double target, int seconds) {
  if (HasDeepStops()) mDeepStopActive = false;
  if (target > mDepth) {
    mDepth += seconds * mDescentSpeed;
    const bool arrived = mDepth >= target;
    if (arrived) mDepth = target;
    UpdateMaxDepth();
    UpdateDiverCeiling();
    return !arrived;
  }
  // Uses the ceiling left by the tissues' previous step; Iterate loads them for this one only
  // after the depth is settled.
  UpdateDiverCeiling();
  const double rise = seconds * mAscentSpeed;
  double next;
  // A step may not pass the stop: from 10 m with a stop at 9 m, 10 s at 1/6 m/s would rise 1.67 m,
  // so the depth becomes 9 m.
  if (mDepth - mStopDepth > rise) {
    next = mDepth - rise;
  } else {
    mDeepestStop = std::max(mDeepestStop, mStopDepth);
    next = mStopDepth;
  }
  mDepth = std::max(target, next);

  bool moving;
  // The order of the branches sets the priority: decompression stop, then safety stop, then deep
  // stop. Only arrival at the target ends the movement.
  if (mSafetyStopDepth >= mDepth && mStopDepth > 0.0) {
    // Deco stops shallower than the safety stop are taken at its depth.
    mDepth = mSafetyStopDepth;
    CheckMinimumReachedCeilingDepth();
    if (mTraits.decoSafetyStopWhileHolding) UpdateDecoSafetyStop(seconds);
    moving = true;
  } else if (mSafetyStopDepth >= mDepth && mMaxDepth >= 10.0 && mSafetyStopCounter > 0) {
    mSafetyStopCounter -= seconds;
    mDepth = mSafetyStopDepth;
    moving = true;
  } else if (HasDeepStops() && mDeepStopDepth != 0.0 && mDeepStopDepth >= mDepth) {
    mDepth = mDeepStopDepth;
    mDeepStopTimer -= seconds;
    mDeepStopActive = true;
    if (mDeepStopTimer <= 0) {
      mDeepStopDepth = 0.0;
      mDeepStopTimer = 0;
      if (mTraits.countsDeepStops) ++mCompletedDeepStops;
    }
    moving = true;
  } else if (target >= mDepth) {
    mDepth = target;
    moving = false;
  } else {
    moving = true;
  }
  if (HasDeepStops()) CalculateDeepStop();
  return moving;
}

void DiverAbs::SetDepth(double depth, int seconds) {
  if (HasDeepStops()) mDeepStopActive = false;
  const double previous = mDepth;
  mDepth = depth;
  if (depth > previous) {
    UpdateMaxDepth();  // runs the deep-stop rule
    UpdateDiverCeiling();
    return;
  }
  UpdateDiverCeiling();
  double endedStop = 0.0;
  if (mSafetyStopDepth >= mDepth && mStopDepth > 0.0) {
    CheckMinimumReachedCeilingDepth();
  } else if (HasDeepStops() && mDeepStopDepth != 0.0) {
    // For a stop at 20 m, going above 17 m breaks it, time between 17 and 21 m counts towards it,
    // and deeper than 21 m the timer waits.
    if (mDeepStopDepth - 3.0 > depth) {
      endedStop = mDeepStopDepth;
      // Must run before EndDeepStop, which sets the unserved time to zero.
      if (mTraits.brokenDeepStopPenalisesBody) AddDeepStopViolation(mDeepStopTimer);
      EndDeepStop();
    } else if (depth <= mDeepStopDepth + 1.0) {
      mDeepStopTimer -= seconds;
      mDeepStopActive = true;
      if (mDeepStopTimer <= 0) {
        endedStop = mDeepStopDepth;
        EndDeepStop();
      }
    }
  }
  if (!HasDeepStops()) return;
  // Matters after a broken stop: with no ceiling, the midpoint rule finds a 10 m stop from an
  // ended stop at 20 m, but none from the diver's own 16 m, whose midpoint of 8 m is too shallow.
  if (endedStop != 0.0) {
    // The rule looks for the next stop from the one that just ended.
    mDepth = endedStop;
    CalculateDeepStop();
    mDepth = depth;
  } else {
    CalculateDeepStop();
  }
}

void DiverAbs::EndDeepStop() {
  mDeepStopDepth = 0.0;
  mDeepStopTimer = 0;
  if (mTraits.countsDeepStops) ++mCompletedDeepStops;
}

void DiverAbs::AddDeepStopViolation(int seconds) { GetPrivateBody().AddDeepStopViolation(seconds); }

// --- deep-stop rules

double DiverAbs::DeepStopReference() const { return mDeepestStop; }

void DiverAbs::MidpointDeepStop(int seconds) {
  if (!mDeepStop) return;
  const double ceiling = GetBody().GetCeiling();
  if (!(ceiling > 0.0 || mDepth >= 20.0) || !(mDepth - ceiling >= 10.0)) return;
  // Halfway between diver and ceiling: 40 m with a ceiling of 6 m gives 23 m. Only a deeper
  // candidate replaces the pending stop, so the stop and its timer stay put while the diver
  // ascends towards it.
  const double candidate = (mDepth + ceiling) / 2.0;
  if (candidate >= 10.0 && candidate > mDeepStopDepth) {
    mDeepStopDepth = candidate;
    mDeepStopTimer = seconds;
  }
}

void DiverAbs::CalculateDeepStop() {
  switch (mTraits.deepStopRule) {
    case DeepStopRule::None:
      return;
    case DeepStopRule::Nitrox:
      MidpointDeepStop(60);
      return;
    case DeepStopRule::Trimix: {
      if (mDepth >= mDeepStopResetDepth) ResetDeepStopCounters();
      static constexpr int kLengths[] = {60, 120, 120};
      // The count guards the table: from the fourth stop on the length is 180 s. A maximum depth
      // of 97.5 m adds another 60 s.
      int seconds = mCompletedDeepStops < 3 ? kLengths[mCompletedDeepStops] : 180;
      // Added in double: TruncToInt saturates where an int sum would overflow.
      if (mMaxDepth > 75.0)
        seconds = TruncToInt(seconds + std::floor((mMaxDepth - 75.0) * 60.0 / 22.5));
      MidpointDeepStop(seconds);
      break;
    }
    case DeepStopRule::Full: {
      if (mDepth >= mDeepStopResetDepth) ResetDeepStopCounters();
      const double reference = DeepStopReference();
      // A decompression stop deeper than half the pending deep stop makes that one lapse: 12 m
      // cancels a deep stop at 20 m.
      if (reference > 0.5 * mDeepStopDepth) {
        mDeepStopDepth = 0.0;
        mDeepStopTimer = 0;
      }
      // At 40 m this sets a stop at 20 m, provided the reference is no deeper than 10 m.
      if (mDeepStop && mDepth >= 20.0 && reference <= mDepth / 4.0) {
        const double candidate = mDepth / 2.0;
        if (candidate > mDeepStopDepth) {
          mDeepStopDepth = candidate;
          mDeepStopTimer = mCompletedDeepStops == 0 ? 60 : 120;
        }
      }
      break;
    }
  }
  // The reset depth trails the shallowest depth seen since a stop was completed. After 12 m it is
  // 22 m, and descending to that depth starts the deep stops over with a count of zero.
  if (mCompletedDeepStops > 0) mDeepStopResetDepth = std::min(mDeepStopResetDepth, mDepth + 10.0);
}

// --- plans

bool DiverAbs::UpdateDecoPlan(const DecoGas* gases, int count) {
  // The ascent is run on a clone because it changes depth, tissues, gas and settings. Only its
  // duration and deepest stop come back to this diver.
  std::unique_ptr<DiverAbs> plan = Clone();
  if (mTraits.planCopyWithoutSmartSafetyStop) plan->SetSmartSafetyStop(false);
  mAscentTime = plan->IterateAscent(gases, count);
  mDeepestStop = plan->mDeepestStop;
  if (mTraits.planUpdateMovesStop) UpdateDiverCeiling();
  return mAscentTime < ASCENT_TIME_LIMIT;
}

int DiverAbs::IterateAscent(const DecoGas* gases, int count) {
  NERITH_REQUIRE(count <= 0 || gases != nullptr);
  // Deepest first; gases of equal depth keep the order they were added in.
  std::vector<const DecoGas*> order;
  for (int k = 0; k < count; ++k) order.push_back(&gases[k]);
  std::stable_sort(order.begin(), order.end(), [](const DecoGas* a, const DecoGas* b) {
    return a->switchDepth > b->switchDepth;
  });

  // 10 m per minute, whatever speed was set before.
  SetAscentSpeed(1.0 / 6.0);
  SetPlannerMode(true);
  // Clears the safety stop counter as well, so the ascent time holds no safety stop.
  SetSafetyStop(false);
  mDeepestStop = 0.0;
  // A diver above the required stop starts from the stop.
  if (mStopDepth > mDepth) mDepth = mStopDepth;
  if (mDepth <= 0.0) return 0;

  DiverBodyAbs& body = GetPrivateBody();
  int total = 0;
  int step = 2;
  size_t next = 0;
  const DecoGas* pending = nullptr;
  do {
    // A gas the body has not yet reported as notified waits here and is asked about again before
    // each step, unless a later gas replaces it.
    if (pending != nullptr && body.IsGasSwitchNotified(pending->mixture)) {
      SetGas(pending->mixture, false);
      pending = nullptr;
    }
    while (next < order.size() && order[next]->switchDepth >= mDepth) {
      const DecoGas& gas = *order[next++];
      const TrimixMixture& current = body.GetMixture();
      // Closed-circuit gases follow only a closed-circuit mixture. An open-circuit gas is passed
      // over for good when the current mixture's maximum operating depth is shallower than its
      // switch depth.
      const bool considered =
          gas.mixture.IsClosedCircuit()
              ? current.IsClosedCircuit()
              : !current.IsClosedCircuit() && current.GetMOD(current.GetPPO2()) >= gas.switchDepth;
      if (!considered) continue;
      pending = &gas;
      if (body.IsGasSwitchNotified(gas.mixture)) {
        SetGas(gas.mixture, false);
        pending = nullptr;
      }
    }
    Iterate(0.0, step, true);
    total += step;
    // Ends an ascent that would not finish in time; UpdateDecoPlan reports this value as failure.
    if (total > ASCENT_TIME_LIMIT - 1) return ASCENT_TIME_LIMIT;
    // Fine steps while moving early on, 10 s when holding at a stop, then 30 s from 1200 s and 60
    // s from 3600 s to bound the work. A 60 s step could rise 10 m, but UpdateDepth still halts it
    // at the stop.
    if (total <= 1199)
      step = mDepth <= mStopDepth ? 10 : 2;
    else
      step = total < 3600 ? 30 : 60;
  } while (mDepth > 0.0);
  return total;
}

}  // namespace Nerith
