// The 33 exported C functions of libNerith. Each one checks the host's
// values it can check here, forwards to the diver and its body, and catches
// every exception: nothing is thrown across the C boundary, and a failure
// (a value outside the model's ranges, a null handle) gives the function's
// failure result.
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "Nerith.h"
#include "nerith/DiverFactory.h"
#include "nerith/Handles.h"
#include "nerith/Precondition.h"

namespace {

using Nerith::DiverAbs;
using Nerith::DiverBodyAbs;

// Host conservatism -2..+2 becomes the model level 0..4.
constexpr int kConservatismOffset = 2;
using Nerith::CONSERVATISM_LEVELS;
// A previous dive that cannot reach the surface within this time (its
// planned ascent or the steps taken) does not start a series.
constexpr int kSurfacingLimit = Nerith::ASCENT_TIME_LIMIT;
constexpr int kSurfacingStep = 10;  // s

::Dive* ToHandle(Nerith::HandleHead* head) { return reinterpret_cast<::Dive*>(head); }
Nerith::HandleHead* ToHead(::Dive* handle) { return reinterpret_cast<Nerith::HandleHead*>(handle); }
// The dive behind a handle, or null for null and for a sample.
Nerith::Dive* ToDive(::Dive* handle) {
  Nerith::HandleHead* head = ToHead(handle);
  return head != nullptr && head->isDive ? static_cast<Nerith::Dive*>(head) : nullptr;
}

// Runs f on the diver of a dive, or on the recorded state of a sample;
// gives `failure` for a null handle or any exception.
template <class R, class F>
R Guard(::Dive* handle, R failure, F&& f) noexcept {
  Nerith::HandleHead* head = ToHead(handle);
  if (head == nullptr) return failure;
  try {
    if (head->isDive) return f(*head->diver);
    const std::unique_ptr<DiverAbs> state = static_cast<const Nerith::Sample*>(head)->Restore();
    return f(*state);
  } catch (...) {
    return failure;
  }
}

template <class F>
void GuardVoid(::Dive* handle, F&& f) noexcept {
  Guard(handle, 0, [&](DiverAbs& diver) {
    f(diver);
    return 0;
  });
}

// The setters: a sample is a recorded snapshot and stays as it was taken,
// so only a dive handle may be changed.
template <class R, class F>
R GuardSetter(::Dive* handle, R failure, F&& f) noexcept {
  if (ToDive(handle) == nullptr) return failure;
  return Guard(handle, failure, std::forward<F>(f));
}

template <class F>
void GuardSetterVoid(::Dive* handle, F&& f) noexcept {
  if (ToDive(handle) == nullptr) return;
  GuardVoid(handle, std::forward<F>(f));
}

template <class R, class F>
R GuardBody(::Dive* handle, R failure, F&& f) noexcept {
  return Guard(handle, failure, [&](DiverAbs& diver) { return f(diver.GetBody()); });
}

// Checked against the bounds, never by adding the offset first: the sum
// overflows for values near INT_MAX.
bool ValidConservatism(int conservatism) {
  return conservatism >= -kConservatismOffset &&
         conservatism < CONSERVATISM_LEVELS - kConservatismOffset;
}

bool ValidCount(double value) { return std::isfinite(value) && value >= 0.0; }

// Bounds of host values that no dive can exceed. Oxygen partial pressures
// (a closed-circuit setpoint, or the open-circuit maximum that sets the
// maximum operating depth) from the hypoxic limit to twice the usual
// maximum; CNS in percent and OTU far beyond any exposure a diver
// survives; tissue pressures up to the ambient pressure at the deepest
// depth the models take.
constexpr double kMinimumPpO2 = 0.16;  // bar
constexpr double kMaximumPpO2 = 3.2;   // bar
constexpr double kMaximumCns = 100000.0;  // %
constexpr double kMaximumOtu = 100000.0;
constexpr int kMaximumTissuePressure =
    static_cast<int>((Nerith::MAX_DEPTH / 10.0 + 1.0) * 1000.0);  // mbar

bool ValidPpO2(double ppO2) { return ppO2 >= kMinimumPpO2 && ppO2 <= kMaximumPpO2; }

// A gas the host may ask for: oxygen 5..100, helium 0..95, together at most
// 100, and a usable ppO2.
bool ValidGas(int oxygen, int helium, double ppO2) {
  return oxygen >= Nerith::MINIMUM_OXYGEN_PRECENT && oxygen <= 100 && helium >= 0 &&
         helium <= Nerith::MAXIMUM_HELIUM_PRECENT && oxygen <= 100 - helium && ValidPpO2(ppO2);
}

bool ValidStep(int seconds, double depth) {
  return seconds >= 0 && depth >= 0.0 && depth <= Nerith::MAX_DEPTH;
}

// Tissue pressures the host kept: one nitrogen and one helium entry per
// tissue, neither negative, together at most the deepest ambient pressure.
bool ValidTissuePressures(const int* nitrogen, const int* helium, int count) {
  for (int i = 0; i < count; ++i) {
    if (nitrogen[i] < 0 || helium[i] < 0) return false;
    if (nitrogen[i] > kMaximumTissuePressure - helium[i]) return false;
  }
  return true;
}

// Brings a previous dive to the surface with 10-s steps and plan updates.
// Throws when it cannot get there within the surfacing limit.
void BringToSurface(Nerith::Dive& previous) {
  int elapsed = 0;
  while (previous.diver->GetDepth() > 0.0) {
    NERITH_REQUIRE(elapsed < kSurfacingLimit);
    Nerith::IterateDive(previous, kSurfacingStep, true, 0.0);
    elapsed += kSurfacingStep;
    NERITH_REQUIRE(previous.diver->GetAscentTime() < Nerith::ASCENT_TIME_LIMIT);
  }
}

// The previous dive of a series: null for none, the diver of a previous
// dive handle brought to the surface, or a failure (false) for a sample,
// which cannot be stepped.
bool SurfacePreviousDive(::Dive* previous, DiverAbs*& previousDiver) {
  previousDiver = nullptr;
  if (previous == nullptr) return true;
  Nerith::Dive* previousDive = ToDive(previous);
  if (previousDive == nullptr) return false;
  BringToSurface(*previousDive);
  previousDiver = previousDive->diver.get();
  return true;
}

std::unique_ptr<DiverAbs> BuildDiver(int conservatism, int altitude, int algorithm) {
  if (!ValidConservatism(conservatism) || altitude < 0) return nullptr;
  return Nerith::CreateDiver(algorithm);
}

::Dive* Register(std::unique_ptr<DiverAbs> diver) {
  return ToHandle(Nerith::RegisterDive(std::move(diver)));
}

Nerith::TrimixMixture HostGas(int oxygen, int helium, int closedCircuit, double ppO2) {
  NERITH_REQUIRE(ValidGas(oxygen, helium, ppO2));
  return Nerith::TrimixMixture(oxygen, helium, ppO2, closedCircuit != 0, true, 0.0);
}

}  // namespace

extern "C" {

// --- handles

NERITH_API Dive* CreateDive(int conservatism, int altitude, int algorithm) {
  return CreateDiveInSerie(conservatism, altitude, 0, nullptr, algorithm);
}

NERITH_API Dive* CreateDiveInSerie(int conservatism, int altitude, int surfaceInterval,
                                   Dive* previous, int algorithm) {
  try {
    std::unique_ptr<DiverAbs> diver = BuildDiver(conservatism, altitude, algorithm);
    if (!diver || surfaceInterval < 0) return nullptr;
    DiverAbs* previousDiver = nullptr;
    if (!SurfacePreviousDive(previous, previousDiver)) return nullptr;
    diver->SetPlannerMode(false);
    diver->StartNewDive(conservatism + kConservatismOffset, altitude, surfaceInterval,
                        previousDiver);
    return Register(std::move(diver));
  } catch (...) {
    return nullptr;
  }
}

NERITH_API Dive* CreateDiveWithTissuePressures(int conservatism, int altitude, int surfaceInterval,
                                               const int* nitrogenPressures,
                                               const int* heliumPressures, int multiDayCount,
                                               int algorithm, double cns, double otu,
                                               double previousMaxDepth) {
  try {
    if (nitrogenPressures == nullptr || heliumPressures == nullptr) return nullptr;
    if (!ValidCount(cns) || cns > kMaximumCns || !ValidCount(otu) || otu > kMaximumOtu ||
        !ValidCount(previousMaxDepth) || previousMaxDepth > Nerith::MAX_DEPTH ||
        multiDayCount < 0 || surfaceInterval < 0)
      return nullptr;
    std::unique_ptr<DiverAbs> diver = BuildDiver(conservatism, altitude, algorithm);
    if (!diver) return nullptr;
    if (!ValidTissuePressures(nitrogenPressures, heliumPressures,
                              diver->GetBody().GetNumberOfTissues()))
      return nullptr;
    diver->SetPlannerMode(false);
    diver->StartNewDive(conservatism + kConservatismOffset, altitude, nitrogenPressures,
                        heliumPressures, cns, otu, surfaceInterval, previousMaxDepth,
                        multiDayCount);
    return Register(std::move(diver));
  } catch (...) {
    return nullptr;
  }
}

NERITH_API Dive* CreatePlan(int conservatism, int altitude, int surfaceInterval, int safetyStop,
                            int deepStop, int continuousAscent, Dive* previous, int algorithm,
                            double descentSpeed, double ascentSpeed, double safetyStopDepth) {
  try {
    std::unique_ptr<DiverAbs> diver = BuildDiver(conservatism, altitude, algorithm);
    if (!diver || surfaceInterval < 0) return nullptr;
    DiverAbs* previousDiver = nullptr;
    if (!SurfacePreviousDive(previous, previousDiver)) return nullptr;
    diver->StartNewDive(conservatism + kConservatismOffset, altitude, surfaceInterval,
                        previousDiver);
    diver->SetPlannerMode(true);
    diver->SetSafetyStop(safetyStop != 0);
    diver->SetDeepStop(deepStop != 0);
    diver->SetDescentSpeed(descentSpeed);
    diver->SetAscentSpeed(ascentSpeed);
    diver->SetSafetyStopDepth(safetyStopDepth);
    diver->SetAscentMode(continuousAscent == 0 ? 1 : 0);
    return Register(std::move(diver));
  } catch (...) {
    return nullptr;
  }
}

NERITH_API void DestroyHandle(Dive* handle) {
  try {
    Nerith::DestroyDive(ToHead(handle));
  } catch (...) {
  }
}

// --- stepping and settings

NERITH_API bool Iterate(int seconds, bool updatePlan, Dive* handle, double depth) {
  Nerith::Dive* dive = ToDive(handle);
  if (dive == nullptr || !ValidStep(seconds, depth)) return false;
  return Guard(handle, false,
               [&](DiverAbs&) { return Nerith::IterateDive(*dive, seconds, updatePlan, depth); });
}

NERITH_API bool SetGas(int oxygenPercent, int heliumPercent, int closedCircuit, Dive* handle,
                       double ppO2) {
  return GuardSetter(handle, false, [&](DiverAbs& diver) {
    return diver.SetGas(HostGas(oxygenPercent, heliumPercent, closedCircuit, ppO2), true);
  });
}

NERITH_API void AddDecoGas(int oxygenPercent, int heliumPercent, Dive* handle, double switchDepth) {
  Nerith::Dive* dive = ToDive(handle);
  if (dive == nullptr || !std::isfinite(switchDepth)) return;
  GuardVoid(handle, [&](DiverAbs&) {
    Nerith::DecoGas gas;
    gas.mixture.SetOxygenPercent(oxygenPercent);
    gas.mixture.SetHeliumPercent(heliumPercent);
    gas.switchDepth = switchDepth;
    Nerith::AddDecoGas(*dive, gas);
  });
}

NERITH_API void SetSafetyStopDepth(Dive* handle, double depth) {
  GuardSetterVoid(handle, [&](DiverAbs& diver) { diver.SetSafetyStopDepth(depth); });
}

NERITH_API void SetGradientFactors(Dive* handle, double low, double high) {
  GuardSetterVoid(handle, [&](DiverAbs& diver) { diver.SetGradientFactors(low, high); });
}

NERITH_API void SetAscentMode(int mode, Dive* handle) {
  GuardSetterVoid(handle, [&](DiverAbs& diver) { diver.SetAscentMode(mode); });
}

NERITH_API void SetState(Dive*) {}

// --- samples and getters

NERITH_API Dive* GetSample(Dive* handle, int index) {
  const Nerith::Dive* dive = ToDive(handle);
  if (dive == nullptr || index < 0 || static_cast<size_t>(index) >= dive->samples.size())
    return handle;
  return ToHandle(dive->samples[index].get());
}

NERITH_API int GetSampleCount(Dive* handle) {
  const Nerith::Dive* dive = ToDive(handle);
  const size_t count = dive != nullptr ? dive->samples.size() : 0;
  return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

NERITH_API double GetDepth(Dive* handle) {
  return Guard(handle, 0.0, [](DiverAbs& diver) { return diver.GetDepth(); });
}

NERITH_API double GetMaxDepth(Dive* handle) {
  return Guard(handle, 0.0, [](DiverAbs& diver) { return diver.GetMaxDepth(); });
}

NERITH_API int GetAscTime(Dive* handle) {
  return Guard(handle, 0, [](DiverAbs& diver) { return diver.GetAscentTime(); });
}

NERITH_API double GetCeilingReached(Dive* handle) {
  return Guard(handle, 0.0, [](DiverAbs& diver) { return diver.GetDeepestStop(); });
}

NERITH_API double GetCeiling(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) { return body.GetCeiling(); });
}

NERITH_API int GetNoDecTime(Dive* handle) {
  return GuardBody(handle, 0, [](const DiverBodyAbs& body) { return body.NoDecTime(); });
}

NERITH_API bool IsDeco(Dive* handle) {
  return GuardBody(handle, false, [](const DiverBodyAbs& body) { return body.NoDecTime() < 0; });
}

NERITH_API int GetNoFlyTime(Dive* handle) {
  return GuardBody(handle, 0, [](const DiverBodyAbs& body) { return body.DesatTime(); });
}

NERITH_API int GetTissuePressureCount(Dive* handle) {
  return GuardBody(handle, 0, [](const DiverBodyAbs& body) { return body.GetNumberOfTissues(); });
}

NERITH_API int GetN2Pressure(Dive* handle, int tissue) {
  return GuardBody(handle, 0, [&](const DiverBodyAbs& body) {
    double heliumShare = 0.0;
    const double level = body.Level(tissue, heliumShare);
    return Nerith::TruncToInt(level * (1.0 - heliumShare));
  });
}

NERITH_API int GetHePressure(Dive* handle, int tissue) {
  return GuardBody(handle, 0, [&](const DiverBodyAbs& body) {
    double heliumShare = 0.0;
    const double level = body.Level(tissue, heliumShare);
    return Nerith::TruncToInt(level * heliumShare);
  });
}

NERITH_API double GetPO2(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) {
    return body.GetMixture().OxygenAbsPressure(body.GetDepth()) / 1000.0;
  });
}

NERITH_API double GetEAD(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) {
    return body.GetMixture().GetEAD(body.GetDepth());
  });
}

NERITH_API double GetEND(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) {
    return body.GetMixture().GetEND(body.GetDepth());
  });
}

NERITH_API double GetCNS(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) { return body.GetOxygen().GetCNS(); });
}

NERITH_API double GetOTU(Dive* handle) {
  return GuardBody(handle, 0.0, [](const DiverBodyAbs& body) { return body.GetOxygen().GetOTU(); });
}

NERITH_API bool IsOutOfRange(Dive* handle) {
  return GuardBody(handle, false, [](const DiverBodyAbs& body) { return body.IsOutOfRange(); });
}

NERITH_API bool IsDeepStop(Dive*) { return false; }

NERITH_API int GetMaxDecoGasHelium(int decoOxygen, int decoHelium, int bottomOxygen,
                                   int bottomHelium, int closedCircuit, double decoPpO2,
                                   double bottomPpO2) {
  try {
    const Nerith::TrimixMixture bottom =
        HostGas(bottomOxygen, bottomHelium, closedCircuit, bottomPpO2);
    Nerith::TrimixMixture deco = HostGas(decoOxygen, decoHelium, closedCircuit, decoPpO2);
    deco.LimitMaxHelium(bottom);
    return deco.GetHeliumPercent();
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
