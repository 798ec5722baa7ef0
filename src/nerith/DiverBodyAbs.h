// The physiological half of a diver: breathing gas, depth, tissue
// compartments, ceiling and oxygen exposure. DiverBodyAbs holds what every
// model shares (gas switches with the isobaric counter-diffusion check,
// altitude, ceiling-break bookkeeping, copying tissue pressures between
// models); a concrete body supplies its tissues and its limits.
//
// Contract for model bodies: every call runs on the thread that owns the
// diver; nothing blocks; a violated range throws PreconditionError.
#pragma once

#include <vector>

#include "nerith/OxygenAbs.h"
#include "nerith/TissueAbs.h"
#include "nerith/TrimixMixture.h"

namespace Nerith {

class TrimixRGBM;

constexpr int MAX_NUMBER_OF_TISSUES = 16;
// Conservatism levels 0..4 of the RGBM bodies (the host's -2..+2).
constexpr int CONSERVATISM_LEVELS = 5;
// Seconds of broken deep stops at which an RGBM body's penalty is full.
constexpr int MAX_DEEP_STOP_VIOLATION = 420;

// One point of the table InterpolateTissuePressure works on.
struct TissueData {
  double x;  // ln(half-time in seconds)
  double y;  // pressure, mbar
};

// Catmull-Rom spline through a table sorted by ascending x; outside the
// table's range the end value.
double InterpolateTissuePressure(double x, const TissueData* table, int count);

class DiverBodyAbs {
 public:
  virtual ~DiverBodyAbs() = default;

  // --- tissues
  void SetTissuePressures(int tissue, double nitrogen, double helium);
  void GetTissuePressures(int tissue, double& nitrogen, double& helium) const;
  // Takes the pressures of another body (of any model, at most 16 tissues)
  // by interpolating over ln(half-time), and its oxygen exposure.
  virtual void CopyTissuePressures(const DiverBodyAbs& source);
  virtual int GetNumberOfTissues() const = 0;
  virtual TissueAbs& GetTissue(int tissue) = 0;
  virtual const TissueAbs& GetTissue(int tissue) const = 0;
  virtual void SetOxygenLevel(double cns, double otu) = 0;

  // --- surroundings and gas
  // Requires a non-negative altitude at which the surface pressure stays
  // above 0.5 bar (the inert-gas pressures need that).
  virtual void SetAltitude(double metres);
  void SetWaterVapour(double bar);
  // Back at the surface between dives: the ceiling state starts afresh.
  virtual void StartSurface();
  bool SetGas(const TrimixMixture& mixture, bool applyPenalty);
  // Switches the breathing gas; false when the switch carries an isobaric
  // counter-diffusion risk (penalised when applyPenalty is set).
  virtual bool SetGas(int oxygen, int helium, double ppO2, bool closedCircuit, bool applyPenalty);
  virtual void SetTransitionWindowStartDepth(double depth);

  // --- the model
  // Starts a dive. newSeries resets tissues and oxygen to the surface; level
  // is the conservatism 0..4; the surface interval and the diver's record
  // are for the models that use them (the record stays owned by the diver).
  virtual void StartNewDive(bool newSeries, int level, double altitude, int surfaceInterval,
                            TrimixRGBM* record) = 0;
  // One step of the given length at a depth. ceiling is the diver's stop
  // depth for the models that load gas at a broken ceiling.
  virtual void Iterate(double depth, int seconds, bool allowOffgassing, double ceiling) = 0;
  // Seconds of no-decompression time at the current depth; negative while a
  // decompression obligation exists.
  virtual int NoDecTime() const = 0;
  // Seconds until every tissue is within 24 mbar of surface saturation.
  virtual int DesatTime() const = 0;
  virtual int NoFlyTime() const;
  virtual double GetRisk() const;
  // Saturation of a tissue in percent of its surfacing limit and the share of
  // helium in it; 0 for an index outside the body.
  virtual double Level(int tissue, double& heliumShare) const = 0;
  virtual const OxygenAbs& GetOxygen() const = 0;
  // Whether the ascent simulation may switch to a gas here.
  virtual bool IsGasSwitchNotified(const TrimixMixture& mixture) const;
  virtual bool IsGasSwitchNotifyCheckEnabled() const = 0;
  // Air, open circuit, ppO2 1.3, safety rounding on; also the bottom gas.
  void ClearMix();
  virtual bool CheckIcdPenalty(int oxygen, int helium, double ppO2, bool closedCircuit,
                               bool applyPenalty);
  void UpdateMaxDepth();
  // Records a ceiling violation and returns the depth at which the gases
  // load in this step.
  double UpdateCeilingBreak(double ceiling);
  virtual void SetIterationTime(int seconds);
  virtual void UpdateIterationTime();
  virtual void UpdateFactors() = 0;

  // --- hooks for the models that use them (no effect here)
  // A broken deep stop with its remaining seconds.
  virtual void AddDeepStopViolation(int seconds);
  // The ascent time of an accepted plan.
  virtual void UpdateDecoPlan(int ascentTime);
  virtual void SetPlannerMode(bool plannerMode);
  // Called on a copy: a body that keeps a pointer to its diver's record
  // points it at the copy's own record (or keeps it null).
  virtual void RebindRecord(TrimixRGBM* record);

  // --- state
  const TrimixMixture& GetMixture() const { return mMixture; }
  const TrimixMixture& GetMaxDepthMixture() const { return mMaxDepthMixture; }
  double GetDepth() const { return mDepth; }
  double GetMaxDepth() const { return mMaxDepth; }
  double GetCeiling() const { return mCeiling; }
  double GetAltitude() const { return mAltitude; }
  double GetSurfacePressure() const { return mSurfacePressure; }
  bool IsOutOfRange() const { return mOutOfRange; }
  int GetElapsed() const { return mElapsed; }
  double GetIcdPenaltyFactor() const { return mIcdPenaltyFactor; }
  int GetIcdPenalty() const { return mIcdPenalty; }
  bool IsClosedCircuitAtSurface() const { return mClosedCircuitAtSurface; }
  bool GetSafetyRounding() const { return mSafetyRounding; }
  void SetSafetyRounding(bool on) { mSafetyRounding = on; }
  double GetMaxCeilingBreak() const { return mMaxCeilingBreak; }
  bool IsCeilingRespected() const { return mCeilingRespected; }
  int GetIterationTime() const { return mIterationTime; }

 protected:
  DiverBodyAbs() = default;
  DiverBodyAbs(const DiverBodyAbs&) = default;
  DiverBodyAbs& operator=(const DiverBodyAbs&) = default;

  // Adds a step to the elapsed dive time; requires that it fits.
  void AddElapsed(int seconds);
  // The start of every body step: checks the step, takes its length (the
  // step factors follow it) and its depth, and counts its time.
  void BeginStep(double depth, int seconds);
  // The off-gassing release penalty of the models that slow off-gassing
  // after a ceiling break: the largest break while the ceiling is respected,
  // three times that while it is broken.
  double CeilingBreakReleasePenalty() const {
    return mCeilingRespected ? mMaxCeilingBreak : 3.0 * mMaxCeilingBreak;
  }
  // Geometric mean of opposite nitrogen and helium changes when switching
  // to a candidate gas at the current depth, or 0 when they do not oppose.
  double IcdGradient(int oxygen, int helium, double ppO2, bool closedCircuit,
                     bool safetyRounding) const;

  TrimixMixture mMixture;
  TrimixMixture mMaxDepthMixture;
  double mDepth = 0.0;
  double mMaxDepth = 0.0;
  double mCeiling = 0.0;
  double mAltitude = 0.0;
  double mSurfacePressure = 1.0;
  bool mOutOfRange = false;
  int mElapsed = 0;
  double mIcdPenaltyFactor = 0.0;
  int mIcdPenalty = 0;
  bool mClosedCircuitAtSurface = false;
  bool mSafetyRounding = true;
  double mMaxCeilingBreak = 0.0;
  bool mCeilingRespected = true;
  int mIterationTime = 0;
};

}  // namespace Nerith
