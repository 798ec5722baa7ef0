// Gas mixture calculations: partial pressures, MOD, EAD, END and blending.
#include "nerith/TrimixMixture.h"

#include <algorithm>
#include <cmath>

#include "nerith/Precondition.h"

namespace Nerith {

// Holds one gas as whole oxygen and helium percentages and converts it to partial pressures,
// equivalent depths and blends at a given depth. The percentages stay as entered; SafetyRound is
// applied at each calculation that wants the margin, so turning rounding on or off never alters
// the stored gas. Closed-circuit gases take oxygen from the setpoint and share the rest in the
// proportions of the diluent. An altitude has to be set before the helium or nitrogen pressure is
// asked for.
TrimixMixture::TrimixMixture(int oxygen, int helium, double ppO2, bool closedCircuit,
                             bool safetyRounding, double waterVapour) {
  mSurfacePressure = 0.0;
  mSafetyRounding = safetyRounding;
  SetMix(oxygen, helium, ppO2, closedCircuit, true);
  mWaterVapour = waterVapour;
}

bool TrimixMixture::operator==(const TrimixMixture& other) const {
  return mOxygenPercent == other.mOxygenPercent && mHeliumPercent == other.mHeliumPercent;
}

void TrimixMixture::SetMix(int oxygen, int helium, double ppO2, bool closedCircuit,
                           bool safetyRounding) {
  NERITH_REQUIRE(oxygen >= MINIMUM_OXYGEN_PRECENT && oxygen <= 100);
  NERITH_REQUIRE(helium >= 0 && helium <= MAXIMUM_HELIUM_PRECENT);
  mOxygenPercent = oxygen;
  mHeliumPercent = helium;
  mPpO2 = ppO2;
  mClosedCircuit = closedCircuit;
  mSafetyRounding = safetyRounding;
}

void TrimixMixture::SetMix(const TrimixMixture& other) {
  mOxygenPercent = other.mOxygenPercent;
  mHeliumPercent = other.mHeliumPercent;
  mClosedCircuit = other.mClosedCircuit;
  mSafetyRounding = other.mSafetyRounding;
  mPpO2 = other.mPpO2;
}

void TrimixMixture::SetOxygenPercent(int percent) {
  NERITH_REQUIRE(percent >= MINIMUM_OXYGEN_PRECENT && percent <= 100);
  mOxygenPercent = percent;
  // The new value wins and helium gives way: setting 32 on a gas with 70 helium leaves 68. A sum
  // of exactly 100 is left alone.
  if (mOxygenPercent + mHeliumPercent >= 101) mHeliumPercent = 100 - mOxygenPercent;
}

void TrimixMixture::SetHeliumPercent(int percent) {
  NERITH_REQUIRE(percent >= 0 && percent <= MAXIMUM_HELIUM_PRECENT);
  mHeliumPercent = percent;
  // Helium is at most 95 here, so the corrected oxygen cannot fall below its minimum of 5.
  if (mHeliumPercent + mOxygenPercent >= 101) mOxygenPercent = 100 - mHeliumPercent;
}

void TrimixMixture::SetPPO2(double bar) {
  NERITH_REQUIRE(bar >= 0.0);
  mPpO2 = bar;
}

void TrimixMixture::SetWaterVapour(double bar) { mWaterVapour = bar; }

void TrimixMixture::SetAltitude(double metres) {
  mSurfacePressure = CalculateAltitudeFactor(metres);
}

void TrimixMixture::SetAltitudeFactor(double factor) {
  NERITH_REQUIRE(factor > 0.0 && factor <= 1.0);
  mSurfacePressure = factor;
}

double TrimixMixture::CalculateAltitudeFactor(double metres) {
  NERITH_REQUIRE(metres >= 0.0);
  // Gives 1.0 at sea level and about 0.78 at 2000 m. Above roughly 5545 m it drops under the 0.5
  // that the inert-gas pressures require.
  return std::exp(-0.000125 * metres);
}

int TrimixMixture::SafetyRound(int percent) const {
  NERITH_REQUIRE(percent >= 0 && percent <= 100);
  // 0 stays 0 so that an absent gas does not appear, and 100 has no room to grow.
  if (mSafetyRounding && percent != 0 && percent != 100) return percent + 1;
  return percent;
}

double TrimixMixture::HeliumRatio() const {
  const int nitrogen = GetNitrogenPercent();
  const int helium = SafetyRound(mHeliumPercent);
  // The 0.01 turns this into a floating-point division; two ints would truncate to 0. For 18/45
  // with rounding it is 46 / 83.01, about 0.55.
  if (nitrogen + helium > 0) return helium / (nitrogen + helium + 0.01);
  return -1.0;
}

void TrimixMixture::LimitMaxHelium(const TrimixMixture& other) {
  const double otherRatio = other.HeliumRatio();
  if (HeliumRatio() > otherRatio) {
    // A reference gas without inert gas (ratio -1) allows no helium at all;
    // the plain product would give a negative percentage.
    mHeliumPercent = otherRatio < 0.0 ? 0 : TruncToInt(otherRatio * (100 - mOxygenPercent));
  }
}

double TrimixMixture::GetMOD(double maxPpO2) const {
  // With rounding, 32 % at 1.4 bar counts as 33 %: 1400 / 33 - 10, about 32.4 m.
  return maxPpO2 * 1000.0 / SafetyRound(mOxygenPercent) - 10.0;
}

double TrimixMixture::OxygenAbsPressure(double depth) const {
  // The loop cannot hold more oxygen than the ambient pressure, so a 1.3 bar setpoint at a
  // sea-level surface yields 1000 mbar.
  if (mClosedCircuit) return std::min((10.0 * mSurfacePressure + depth) * 100.0, mPpO2 * 1000.0);
  return SafetyRound(mOxygenPercent) * (depth + 10.0);
}

double TrimixMixture::OxygenCNSAbsPressure(double depth) const {
  if (mClosedCircuit) return OxygenAbsPressure(depth);
  // From 90 to 99 % one percent is added whatever the rounding flag says; other mixes count
  // unrounded.
  if (mOxygenPercent >= 90 && mOxygenPercent <= 99) return (depth + 10.0) * (mOxygenPercent + 1);
  return (depth + 10.0) * mOxygenPercent;
}

double TrimixMixture::InertPercent(double depth, bool helium) const {
  const int oxygen = SafetyRound(mOxygenPercent);
  const int heliumRounded = SafetyRound(mHeliumPercent);
  if (!mClosedCircuit) return helium ? heliumRounded : GetNitrogenPercent();
  const double ambient = 0.1 * depth + mSurfacePressure;
  // Example: setpoint 1.3 at 40 m and surface pressure 1.0 gives 26 % oxygen. The other 74 % is
  // split by the rounded diluent, so 18/45 yields 74 x 46 / 81, about 42 % helium.
  const double loopO2 = std::min(100.0, mPpO2 * 100.0 / ambient);
  const int diluentInert = 100 - oxygen;
  // A diluent of pure oxygen (after rounding) leaves no inert gas in the loop.
  if (diluentInert <= 0) return 0.0;
  const int share = helium ? heliumRounded : 100 - oxygen - heliumRounded;
  // Rounding both gases up can make the nitrogen share negative, as 50/50 gives 100 - 51 - 51 =
  // -2; the clamp turns that into 0.
  return std::max(0.0, (100.0 - loopO2) * share / diluentInert);
}

double TrimixMixture::InertAbsPressure(double depth, double percent) const {
  const double ambient = 0.1 * depth + mSurfacePressure;
  // Water vapour takes its part of the ambient pressure first; the percentage applies to what
  // remains.
  return (ambient - mWaterVapour) * 1000.0 * percent / 100.0;
}

double TrimixMixture::HeliumAbsPressure(double depth) const {
  NERITH_REQUIRE(mSurfacePressure > 0.5);
  return InertAbsPressure(depth, InertPercent(depth, true));
}

double TrimixMixture::NitrogenAbsPressure(double depth) const {
  NERITH_REQUIRE(mSurfacePressure > 0.5);
  return InertAbsPressure(depth, InertPercent(depth, false));
}

double TrimixMixture::ClosedCircuitNitrogenDepthTerm(double depth) const {
  const int nitrogen = GetNitrogenPercent();
  const int inert = SafetyRound(mHeliumPercent) + nitrogen;
  if (inert <= 0) return 0.0;
  return nitrogen * (depth + 10.0 - 10.0 * mPpO2) / inert;
}

double TrimixMixture::GetEAD(double depth) const {
  if (!mClosedCircuit) return (depth + 10.0) * GetNitrogenPercent() / 79.0 - 10.0;
  return ClosedCircuitNitrogenDepthTerm(depth) * 100.0 / 79.0 - 10.0;
}

double TrimixMixture::GetEND(double depth) const {
  if (!mClosedCircuit) {
    // Rounded oxygen plus unrounded nitrogen reaches 101 for air; the cap keeps the narcotic depth
    // of air equal to the real depth.
    const int narcotic = std::min(SafetyRound(mOxygenPercent) + GetNitrogenPercent(), 100);
    return narcotic * (depth + 10.0) / 100.0 - 10.0;
  }
  return std::min(depth, ClosedCircuitNitrogenDepthTerm(depth) + 10.0 * mPpO2 - 10.0);
}

double TrimixMixture::CalculateDepthFromEAD(double ead) const {
  const int nitrogen = GetNitrogenPercent();
  NERITH_REQUIRE(nitrogen > 0);
  if (!mClosedCircuit) return (ead + 10.0) * 79.0 / nitrogen - 10.0;
  // GetEAD's closed-circuit formula solved for depth. The -210 is 790 from the air depth less 1000
  // for the 10 m of surface pressure.
  return (SafetyRound(mHeliumPercent) * (79.0 * ead + 790.0) + nitrogen * (79.0 * ead - 210.0) +
          1000.0 * nitrogen * mPpO2) /
         (100.0 * nitrogen);
}

double TrimixMixture::CalculateDepthFromEND(double end) const {
  const int nitrogen = GetNitrogenPercent();
  if (!mClosedCircuit) {
    const int narcotic = std::min(SafetyRound(mOxygenPercent) + nitrogen, 100);
    return (end + 10.0) * 100.0 / narcotic - 10.0;
  }
  NERITH_REQUIRE(nitrogen > 0);
  const int helium = SafetyRound(mHeliumPercent);
  // Inverts the second argument of the minimum in GetEND; the limit to the actual depth plays no
  // part here.
  return (helium * (end + 10.0) + nitrogen * end - 10.0 * helium * mPpO2) / nitrogen;
}

int TrimixMixture::CalculateOxygenForPO2(double depth, double ppO2) const {
  NERITH_REQUIRE(depth >= 0.0);
  // One percent is held back because the pressure methods add it again: 1.4 bar at 30 m gives 35,
  // stored as 34 and counted as 35.
  const int oxygen = TruncToInt(ppO2 * 1000.0 / (depth + 10.0)) - (mSafetyRounding ? 1 : 0);
  return std::clamp(oxygen, MINIMUM_OXYGEN_PRECENT, 100);
}

int TrimixMixture::CalculateHeliumForEND(double depth, double end) const {
  NERITH_REQUIRE(depth >= 0.0);
  // The closed-circuit form of this expression reduces to the same value.
  const double raw = 100.0 * (depth - end) / (depth + 10.0);
  // Written as a negation so that NaN, like an END at or below the depth, also returns 0.
  if (!(raw > 0.0)) return 0;
  return std::min(TruncToInt(raw + (mSafetyRounding ? 2.0 : 1.0)), MAXIMUM_HELIUM_PRECENT);
}

}  // namespace Nerith
