// The diver: the object behind every handle. It owns a body (the tissue
// model) and a repetitive-dive record, turns depth samples into gas loading
// (planner mode: samples are target depths reached at the set speeds; dive
// mode: samples are measured depths), tracks the stop depth, safety stops
// and deep stops, and simulates the ascent that gives the ascent time.
//
// DiverAbs implements the behaviour every model shares; a model says where
// it differs through its DiverTraits and by overriding the virtual
// operations. DiverModel (DiverModel.h) adds the body and record members
// and cloning, so a model diver is one small class.
//
// Contract: a diver is used from one thread at a time; nothing blocks; a
// violated range throws PreconditionError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nerith/DecoGas.h"
#include "nerith/DiverBodyAbs.h"
#include "nerith/TrimixMixture.h"

namespace Nerith {

class TrimixRGBM;

constexpr double MAX_DESCENT_SPEED = 5.0 / 6.0;  // m/s (50 m/min)
constexpr double MAX_ASCENT_SPEED = 5.0 / 6.0;
// The slowest speed a plan may move at (1 m/min): a plan to the deepest
// depth still reaches it within a few hours of samples.
constexpr double MIN_DESCENT_SPEED = 1.0 / 60.0;  // m/s
constexpr double MIN_ASCENT_SPEED = 1.0 / 60.0;
// The deepest sample the models take, m. The oxygen exposure limits are
// tabulated up to 1650 mbar of oxygen; the leanest gas accepted (5 %
// oxygen) reaches that at 320 m, so deeper than this every gas lies past
// the tables, and the bubble models' crush terms are not defined. A deeper
// sample (a bad sensor reading) is refused and leaves the state as it was.
constexpr double MAX_DEPTH = 320.0;
constexpr int ASCENT_TIME_LIMIT = 172800;  // s; a longer ascent counts as impossible

enum class DeepStopRule {
  None,    // no deep stops
  Nitrox,  // midpoint between depth and ceiling, 60 s
  Trimix,  // as Nitrox, longer with each completed stop and beyond 75 m
  Full,    // half the depth while the deepest stop is shallow
};

// The depth the body is told in dive mode as the ceiling it loads gas at.
enum class DiveModeCeiling { StopDepth, None, StopDepthWhileOffgassing };

// Where a model diver departs from the shared pattern.
struct DiverTraits {
  int algorithm = 0;
  double safetyStopDepth = 3.0;  // m, both the depth in force and the setting
  DeepStopRule deepStopRule = DeepStopRule::None;
  bool countsDeepStops = false;              // completed stops raise a count
  bool brokenDeepStopPenalisesBody = false;  // the body gets the remaining seconds
  bool smartSafetyStopInDiveMode = false;    // dive mode calls UpdateSmartSafetyStop first
  bool offgasOnlyAtValidDepth = false;       // dive mode gates off-gassing with IsValidDepth
  DiveModeCeiling diveModeCeiling = DiveModeCeiling::None;
  double continuousCeilingExtra = 0.6;        // m added to the ceiling in continuous mode
  bool decoSafetyStopWhileHolding = false;    // deco held at the safety stop counts for it
  bool surfaceIntervalStartsSurface = false;  // the surface interval starts the surface state
  bool planCopyWithoutSmartSafetyStop = false;
  bool planUpdateMovesStop = false;           // a plan update also runs UpdateDiverCeiling
  bool iterateUpdatesRecordMaxDepth = false;  // Iterate feeds the record's maximum depth
};

class DiverAbs {
 public:
  virtual ~DiverAbs() = default;

  virtual int GetAlgorithm() const { return mTraits.algorithm; }
  virtual const DiverBodyAbs& GetBody() const = 0;
  virtual TrimixRGBM& GetRGBM() = 0;
  virtual const TrimixRGBM& GetRGBM() const = 0;
  virtual std::unique_ptr<DiverAbs> Clone() const = 0;

  // --- the diver as a block of 8-byte words, for compact samples. A diver
  // holds values only: no owned memory; its pointers lead to constant
  // records shared by all divers, except the body's pointer to the diver's
  // own record, which RestoreWith rebinds. So a sample may keep just the
  // words in which the diver differs from a shared base diver of the same
  // type.
  virtual size_t ObjectWords() const = 0;
  // A copy with every word of this diver, the bytes between members
  // included (Clone copies the members only), and its record pointer its
  // own: a sample base that differs from the diver only where values do.
  virtual std::unique_ptr<DiverAbs> CloneWords() const = 0;
  virtual const std::uint64_t* ObjectWordsData() const = 0;
  // A copy of this diver with `count` words replaced: word index[i] takes
  // value[i].
  virtual std::unique_ptr<DiverAbs> RestoreWith(const std::uint16_t* index,
                                                const std::uint64_t* value, size_t count) const = 0;

  // Starts a dive: conservatism level 0..4, altitude in metres, surface
  // interval in seconds since the previous diver's dive (or none).
  virtual void StartNewDive(int conservatism, double altitude, int surfaceInterval,
                            const DiverAbs* previous);
  // Starts a dive from tissue pressures the host kept (integer millibar, one
  // entry per tissue of this body) and its oxygen exposure and history.
  virtual void StartNewDive(int conservatism, double altitude, const int* nitrogenPressures,
                            const int* heliumPressures, double cns, double otu, int surfaceInterval,
                            double previousMaxDepth, int multiDayCount);

  virtual void SetTransitionWindowStartDepth(double depth);
  // Only the Bühlmann diver uses gradient factors.
  virtual void SetGradientFactors(double low, double high);
  bool SetGas(const TrimixMixture& mixture, bool applyPenalty);
  bool SetGas(int oxygen, int helium, double ppO2, bool closedCircuit, bool applyPenalty);

  // One sample: in planner mode a target depth (true while still on the way
  // there), in dive mode the measured depth (always true).
  virtual bool Iterate(double depth, int seconds, bool allowOffgassing);
  // Simulates the ascent on a copy; stores the ascent time and the deepest
  // planned stop. False when the ascent would take 48 h or more.
  virtual bool UpdateDecoPlan(const DecoGas* gases, int count);

  bool IsValidDepth() const;
  virtual void SetPlannerMode(bool plannerMode);
  void SetSafetyStop(bool on);
  void SetDescentSpeed(double metresPerSecond);
  void SetAscentSpeed(double metresPerSecond);
  void SetSafetyStopDepth(double depth);
  void UpdateSmartSafetyStop(double depth);
  // Plan copies of some models turn the smart safety stop off.
  void SetSmartSafetyStop(bool on) { mSmartSafetyStop = on; }
  void SetDeepStop(bool on);
  void SetGasSafetyRounding(bool on);
  void SetCeilingFactor(double factor);
  // Stop rounding: 0 continuous, 1 metric 3-m stops, 2 imperial 10-ft stops
  // (any other value rounds like 0).
  void SetAscentMode(int mode) { mAscentMode = mode; }

  void Clear();
  void ResetSafetyStopCounter();
  void ResetDeepStopCounters();
  void UpdateMaxDepth();
  // Moves the stop depth for a ceiling (m); extra is added in continuous mode.
  void UpdateCeiling(double ceiling, double extra);
  // The stop depth that belongs to a ceiling under the stop rounding.
  double GetAscentDepth(double ceiling, double extra) const;
  void CheckMinimumReachedCeilingDepth();
  void UpdateDecoSafetyStop(int seconds);
  // Runs the ascent from here and returns its duration in seconds (capped at
  // ASCENT_TIME_LIMIT). Changes this diver: use it on a copy.
  int IterateAscent(const DecoGas* gases, int count);

  // --- state
  bool IsPlannerMode() const { return mPlannerMode; }
  bool IsSafetyStop() const { return mSafetyStop; }
  double GetDescentSpeed() const { return mDescentSpeed; }
  double GetAscentSpeed() const { return mAscentSpeed; }
  double GetSafetyStopDepth() const { return mSafetyStopDepth; }
  double GetSafetyStopDepthSetting() const { return mSafetyStopDepthSetting; }
  bool IsSmartSafetyStop() const { return mSmartSafetyStop; }
  int GetAscentMode() const { return mAscentMode; }
  double GetDepth() const { return mDepth; }
  double GetMaxDepth() const { return mMaxDepth; }
  int GetSafetyStopCounter() const { return mSafetyStopCounter; }
  int GetAscentTime() const { return mAscentTime; }
  double GetStopDepth() const { return mStopDepth; }
  double GetDeepestStop() const { return mDeepestStop; }
  bool IsDeepStop() const { return mDeepStop; }
  double GetDeepStopDepth() const { return mDeepStopDepth; }
  int GetDeepStopTimer() const { return mDeepStopTimer; }
  bool IsDeepStopActive() const { return mDeepStopActive; }
  int GetCompletedDeepStops() const { return mCompletedDeepStops; }
  double GetDeepStopResetDepth() const { return mDeepStopResetDepth; }
  double GetCeilingFactor() const { return mCeilingFactor; }
  const DiverTraits& GetTraits() const { return mTraits; }

 protected:
  DiverAbs(const DiverTraits& traits, bool smartSafetyStop);
  DiverAbs(const DiverAbs&) = default;
  DiverAbs& operator=(const DiverAbs&) = default;

  virtual DiverBodyAbs& GetPrivateBody() = 0;

  // Planner mode: moves towards a target depth; true while still moving or
  // holding at a stop.
  virtual bool UpdateDepth(double target, int seconds);
  // Dive mode: takes a measured depth.
  virtual void SetDepth(double depth, int seconds);
  // Moves the stop depth for the body's ceiling.
  virtual void UpdateDiverCeiling();
  // The deep-stop rule of the model (see DeepStopRule).
  virtual void CalculateDeepStop();
  // The depth the full deep-stop rule compares with (the deepest stop).
  virtual double DeepStopReference() const;
  // A pending deep stop broken by rising more than 3 m above it.
  virtual void AddDeepStopViolation(int seconds);
  // Surface interval since the previous diver's dive; true starts a new series.
  bool SurfaceTime(int surfaceInterval, const DiverAbs* previous);

  bool mPlannerMode = true;
  bool mSafetyStop = true;
  double mDescentSpeed = 1.0 / 6.0;
  double mAscentSpeed = 1.0 / 6.0;
  double mSafetyStopDepth = 3.0;
  bool mSmartSafetyStop = false;
  double mSafetyStopDepthSetting = 3.0;
  int mAscentMode = 0;
  double mDepth = 0.0;
  double mMaxDepth = 0.0;
  int mSafetyStopCounter = 180;
  int mSafetyStopRemainder = 0;
  int mAscentTime = 0;
  double mStopDepth = 0.0;
  double mDeepestStop = 0.0;
  bool mDeepStop = true;
  double mDeepStopDepth = 0.0;
  int mDeepStopTimer = 0;
  bool mDeepStopActive = false;
  double mCeilingFactor = 1.0;
  // Counted deep stops (the Trimix and full rules).
  int mCompletedDeepStops = 0;
  double mDeepStopResetDepth = 1000.0;

 private:
  bool HasDeepStops() const { return mTraits.deepStopRule != DeepStopRule::None; }
  // Ends the pending deep stop as completed or broken.
  void EndDeepStop();
  // The shared part of the Nitrox and Trimix rules with the stop length.
  void MidpointDeepStop(int seconds);

  DiverTraits mTraits;
};

}  // namespace Nerith
