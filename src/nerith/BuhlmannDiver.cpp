// The Bühlmann diver: its traits and the gradient factors kept across the
// start of a dive.
#include "nerith/BuhlmannDiver.h"

namespace Nerith {

// Built on the first call and kept until the program ends, so each diver made by the default
// constructor starts from the same values.
const DiverTraits& BuhlmannDiver::Traits() {
  static const DiverTraits traits = [] {
    DiverTraits t;
    t.algorithm = ALGORITHM;
    t.safetyStopDepth = 6.0;
    t.deepStopRule = DeepStopRule::None;
    t.smartSafetyStopInDiveMode = true;
    t.offgasOnlyAtValidDepth = false;
    t.diveModeCeiling = DiveModeCeiling::StopDepth;
    // Metres that GetAscentDepth adds to a ceiling above 0 in ascent mode 0: 4.0 m becomes 4.9 m.
    // The other modes round to steps and do not use it.
    t.continuousCeilingExtra = 0.9;
    t.decoSafetyStopWhileHolding = true;
    t.surfaceIntervalStartsSurface = true;
    t.planCopyWithoutSmartSafetyStop = true;
    t.planUpdateMovesStop = false;
    t.iterateUpdatesRecordMaxDepth = true;
    return t;
  }();
  return traits;
}

BuhlmannDiver::BuhlmannDiver() : BuhlmannDiver(Traits()) {}

BuhlmannDiver::BuhlmannDiver(const DiverTraits& traits, bool smartSafetyStop)
    : DiverModel(traits, smartSafetyStop) {}

void BuhlmannDiver::StartNewDive(int conservatism, double altitude, int surfaceInterval,
                                 const DiverAbs* previous) {
  // The factors are read first and set again last, because the shared start runs StartNewDive on
  // mBody and the diver's chosen pair has to outlast it, whatever the body does with its own.
  const double low = mBody.GetGfLow();
  const double high = mBody.GetGfHigh();
  DiverAbs::StartNewDive(conservatism, altitude, surfaceInterval, previous);
  mBody.SetGradientFactors(low, high);
}

void BuhlmannDiver::StartNewDive(int conservatism, double altitude, const int* nitrogenPressures,
                                 const int* heliumPressures, double cns, double otu,
                                 int surfaceInterval, double previousMaxDepth, int multiDayCount) {
  // Same order as in the other overload: read, start, restore.
  const double low = mBody.GetGfLow();
  const double high = mBody.GetGfHigh();
  DiverAbs::StartNewDive(conservatism, altitude, nitrogenPressures, heliumPressures, cns, otu,
                         surfaceInterval, previousMaxDepth, multiDayCount);
  mBody.SetGradientFactors(low, high);
}

void BuhlmannDiver::SetGradientFactors(double low, double high) {
  mBody.SetGradientFactors(low, high);
}

}  // namespace Nerith
