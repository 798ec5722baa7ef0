// Gas mixture: partial pressures, MOD, EAD/END and their inverses, the
// percentage setters and blending helpers, and the closed-circuit loop of
// pure oxygen.
#include "nerith/TrimixMixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nerith/Precondition.h"

using Nerith::PreconditionError;
using Nerith::TrimixMixture;

namespace {

// Takes the gas by value, so the caller's object stays unchanged. Setting the altitude gives the
// gas a surface pressure (1.0 at 0 m), without which the inert-gas pressures throw.
TrimixMixture AtSeaLevel(TrimixMixture m) {
  m.SetAltitude(0.0);
  return m;
}

TEST(TrimixMixtureTest, DefaultMixtureIsRoundedAir) {
  const TrimixMixture air;
  EXPECT_EQ(air.GetOxygenPercent(), 21);
  EXPECT_EQ(air.GetHeliumPercent(), 0);
  EXPECT_TRUE(air.GetSafetyRounding());
  EXPECT_DOUBLE_EQ(air.GetSurfacePressure(), 0.0);
  // The 10 m of water that stand for the surface, times 21 % rounded up to 22: 10 x 22 = 220 mbar.
  // This needs no surface pressure.
  EXPECT_DOUBLE_EQ(air.OxygenAbsPressure(0.0), 220.0);
  EXPECT_DOUBLE_EQ(air.GetMOD(1.4), 1400.0 / 22.0 - 10.0);
  // The surface pressure was never set: the inert-gas pressures refuse.
  EXPECT_THROW(air.NitrogenAbsPressure(10.0), PreconditionError);
  EXPECT_THROW(air.HeliumAbsPressure(10.0), PreconditionError);
}

TEST(TrimixMixtureTest, CnsOxygenPressureIgnoresRoundingAndRaisesHighNitrox) {
  struct Case {
    int oxygen;
    double depth;
    double expected;
  };
  // Below 90 % the plain percentage counts, so 89 gives 10 x 89 = 890. From 90 % one point is
  // added, so 90 gives 910, and 100 stays the upper limit.
  for (const Case& c : {Case{95, 6.0, 16.0 * 96}, Case{32, 30.0, 40.0 * 32}, Case{90, 0.0, 910.0},
                        Case{99, 0.0, 1000.0}, Case{89, 0.0, 890.0}, Case{100, 0.0, 1000.0}}) {
    TrimixMixture m;
    m.SetOxygenPercent(c.oxygen);
    EXPECT_DOUBLE_EQ(m.OxygenCNSAbsPressure(c.depth), c.expected)
        << c.oxygen << " % at " << c.depth;
  }
}

TEST(TrimixMixtureTest, PercentageSettersKeepTheSumAtMost100) {
  TrimixMixture trimix(18, 45, 1.4, false, true, 0.0);
  // The percentage being set wins and the other gives way: 80 % oxygen leaves room for 20 %
  // helium, so 45 is cut to 20.
  trimix.SetOxygenPercent(80);
  EXPECT_EQ(trimix.GetHeliumPercent(), 20);
  TrimixMixture nitrox(50, 0, 1.4, false, true, 0.0);
  nitrox.SetHeliumPercent(60);
  EXPECT_EQ(nitrox.GetOxygenPercent(), 40);
  TrimixMixture m;
  EXPECT_THROW(m.SetOxygenPercent(4), PreconditionError);
  EXPECT_THROW(m.SetOxygenPercent(101), PreconditionError);
  // Oxygen may not go below 5 %, which leaves at most 95 % for helium.
  EXPECT_THROW(m.SetHeliumPercent(96), PreconditionError);
  EXPECT_THROW(m.SetMix(21, -1, 1.4, false, true), PreconditionError);
  // The refused oxygen values 4 and 101 must leave the mixture as it was.
  EXPECT_EQ(m.GetOxygenPercent(), 21);
  EXPECT_THROW(m.SetPPO2(-0.1), PreconditionError);
  EXPECT_THROW(m.SetAltitudeFactor(0.0), PreconditionError);
  EXPECT_THROW(TrimixMixture::CalculateAltitudeFactor(-1.0), PreconditionError);
}

TEST(TrimixMixtureTest, SafetyRounding) {
  TrimixMixture rounding;
  // Rounding adds one point except at the ends: a gas without helium must not gain any, and 100
  // cannot grow.
  EXPECT_EQ(rounding.SafetyRound(0), 0);
  EXPECT_EQ(rounding.SafetyRound(100), 100);
  EXPECT_EQ(rounding.SafetyRound(45), 46);
  EXPECT_THROW(rounding.SafetyRound(101), PreconditionError);
  TrimixMixture plain;
  plain.SetMix(21, 0, 1.3, false, false);
  for (int p : {0, 1, 45, 99, 100}) EXPECT_EQ(plain.SafetyRound(p), p);
  // The full constructor always rounds.
  EXPECT_TRUE(TrimixMixture(32, 0, 1.4, false, false, 0.0).GetSafetyRounding());
}

TEST(TrimixMixtureTest, CopyingTheGasKeepsSurfaceAndWaterVapour) {
  TrimixMixture target = AtSeaLevel(TrimixMixture());
  target.SetWaterVapour(0.0627);
  // The source was never given an altitude, so copying its surface pressure too would lose the
  // target's 1.0.
  target.SetMix(TrimixMixture(18, 45, 1.2, true, true, 0.5));
  EXPECT_EQ(target.GetHeliumPercent(), 45);
  EXPECT_TRUE(target.IsClosedCircuit());
  EXPECT_DOUBLE_EQ(target.GetSurfacePressure(), 1.0);
  EXPECT_DOUBLE_EQ(target.GetWaterVapour(), 0.0627);
  // Equality looks at the percentages alone: these two differ in ppO2, circuit and last argument,
  // yet compare equal.
  EXPECT_TRUE(TrimixMixture(18, 45, 1.4, false, true, 0.0) ==
              TrimixMixture(18, 45, 1.0, true, true, 0.3));
  EXPECT_FALSE(TrimixMixture(18, 45, 1.4, false, true, 0.0) ==
               TrimixMixture(18, 35, 1.4, false, true, 0.0));
}

TEST(TrimixMixtureTest, OpenCircuitInertPressures) {
  const TrimixMixture air = AtSeaLevel(TrimixMixture());
  // Nitrogen is what the unrounded oxygen leaves, 100 - 21 = 79 %. Using the rounded 22 would
  // understate the inert gas.
  EXPECT_DOUBLE_EQ(air.NitrogenAbsPressure(30.0), 4.0 * 1000.0 * 0.79);
  EXPECT_DOUBLE_EQ(air.HeliumAbsPressure(30.0), 0.0);
  TrimixMixture trimix = AtSeaLevel(TrimixMixture(18, 45, 1.4, false, true, 0.0));
  // Water vapour comes off the ambient pressure before the fractions apply: 4 - 0.0627 = 3.9373
  // bar, of which 37 % nitrogen is about 1456.8 mbar.
  trimix.SetWaterVapour(0.0627);
  // Helium is rounded up, nitrogen is not.
  EXPECT_NEAR(trimix.HeliumAbsPressure(30.0), (4.0 - 0.0627) * 1000.0 * 0.46, 1e-9);
  EXPECT_NEAR(trimix.NitrogenAbsPressure(30.0), (4.0 - 0.0627) * 1000.0 * 0.37, 1e-9);
}

TEST(TrimixMixtureTest, ClosedCircuitLoop) {
  const TrimixMixture loop = AtSeaLevel(TrimixMixture(21, 35, 1.3, true, true, 0.0));
  // At 30 m the loop holds 32.5 % oxygen; the diluent's inert parts share the rest.
  const double inert = 100.0 - 130.0 / 4.0;
  // Here both diluent percentages are rounded before nitrogen is derived: 100 - 22 - 36 = 42, so
  // the inert parts sum to 78. Helium gets about 1246 mbar and nitrogen 1454, which with 1300 of
  // oxygen make up the ambient 4000.
  EXPECT_NEAR(loop.HeliumAbsPressure(30.0), 4000.0 * inert * 36.0 / 78.0 / 100.0, 1e-9);
  EXPECT_NEAR(loop.NitrogenAbsPressure(30.0), 4000.0 * inert * 42.0 / 78.0 / 100.0, 1e-9);
  EXPECT_DOUBLE_EQ(loop.OxygenAbsPressure(30.0), 1300.0);
  // Shallower than the setpoint: the loop holds ambient pressure of oxygen.
  EXPECT_DOUBLE_EQ(loop.OxygenAbsPressure(2.0), 1200.0);
  // At 1.2 bar the 1.3 setpoint would leave 100 - 130 / 1.2, about -8 %, for inert gas, so the
  // share has to stop at zero.
  EXPECT_DOUBLE_EQ(loop.HeliumAbsPressure(2.0), 0.0);
}

TEST(TrimixMixtureTest, ClosedCircuitOnPureOxygenHoldsNoInertGas) {
  // 99 % rounds to 100 %: no inert gas in the diluent either.
  for (int oxygen : {100, 99}) {
    // The diluent's inert parts sum to zero here, so sharing out the loop's inert gas by them
    // would be 0 / 0. The pressures must be exactly zero and the depths finite.
    const TrimixMixture loop = AtSeaLevel(TrimixMixture(oxygen, 0, 1.3, true, true, 0.0));
    for (double depth : {0.0, 3.0, 6.0, 20.0, 120.0}) {
      EXPECT_EQ(loop.NitrogenAbsPressure(depth), 0.0) << oxygen << " % at " << depth;
      EXPECT_EQ(loop.HeliumAbsPressure(depth), 0.0);
      EXPECT_TRUE(std::isfinite(loop.GetEAD(depth)));
      EXPECT_TRUE(std::isfinite(loop.GetEND(depth)));
    }
  }
  const TrimixMixture oxygen = AtSeaLevel(TrimixMixture(100, 0, 1.3, true, true, 0.0));
  // No nitrogen is equivalent to zero absolute pressure of air, which lies 10 m above the surface.
  EXPECT_DOUBLE_EQ(oxygen.GetEAD(20.0), -10.0);
  EXPECT_DOUBLE_EQ(oxygen.GetEND(20.0), 3.0);  // min(20, 10 x 1.3 - 10)
  EXPECT_DOUBLE_EQ(oxygen.HeliumRatio(), -1.0);
}

TEST(TrimixMixtureTest, EquivalentDepthsAndTheirInverses) {
  const TrimixMixture ean32(32, 0, 1.4, false, true, 0.0);
  // Nitrogen is compared with air's, both unrounded: 40 x 68 / 79 - 10 is about 24.4 m.
  EXPECT_DOUBLE_EQ(ean32.GetEAD(30.0), 40.0 * 68.0 / 79.0 - 10.0);
  EXPECT_DOUBLE_EQ(ean32.GetEND(30.0), 30.0);  // oxygen counts as narcotic
  const TrimixMixture trimix(18, 45, 1.4, false, true, 0.0);
  // The narcotic share is 56 %, one point above the 55 % that is not helium, so the END errs deep:
  // 29.2 m instead of 28.5 m.
  EXPECT_DOUBLE_EQ(trimix.GetEND(60.0), 56.0 * 70.0 / 100.0 - 10.0);
  for (const TrimixMixture& m : {ean32, trimix, TrimixMixture(21, 35, 1.3, true, true, 0.0),
                                 TrimixMixture(10, 50, 1.2, true, true, 0.0)}) {
    // Even 5 m is deeper than the 3 m and 2 m where these loops turn to pure oxygen. Shallower
    // than that the EAD is -10 at every depth and cannot be inverted.
    for (double depth : {5.0, 30.0, 80.0}) {
      EXPECT_NEAR(m.CalculateDepthFromEAD(m.GetEAD(depth)), depth, 1e-9);
      // The closed-circuit END is clamped at the depth; the inverse undoes
      // the unclamped value.
      if (!m.IsClosedCircuit() || m.GetEND(depth) < depth) {
        EXPECT_NEAR(m.CalculateDepthFromEND(m.GetEND(depth)), depth, 1e-9);
      }
    }
  }
  // Without nitrogen every depth has the same EAD, so there is no depth to return.
  EXPECT_THROW(TrimixMixture(100, 0, 1.4, false, true, 0.0).CalculateDepthFromEAD(0.0),
               PreconditionError);
}

TEST(TrimixMixtureTest, BlendingHelpers) {
  TrimixMixture m;
  // 1.4 bar at 4 bar ambient allows 35 %; with safety rounding on, one point is held back.
  EXPECT_EQ(m.CalculateOxygenForPO2(30.0, 1.4), 34);
  EXPECT_EQ(m.CalculateOxygenForPO2(0.0, 2.0), 100);
  // 0.3 bar at 11 bar would be 2.7 %, raised to the 5 % minimum.
  EXPECT_EQ(m.CalculateOxygenForPO2(100.0, 0.3), 5);
  // An END of 30 m at 60 m allows 40 / 70 narcotic gas, leaving 42.9 % helium: 43 rounded up, plus
  // one point of safety.
  EXPECT_EQ(m.CalculateHeliumForEND(60.0, 30.0), 44);
  EXPECT_EQ(m.CalculateHeliumForEND(100.0, 0.0), 92);
  EXPECT_EQ(m.CalculateHeliumForEND(30.0, 40.0), 0);
  // At 300 m the bare formula asks for about 97 % helium, more than the 5 % oxygen minimum
  // permits.
  for (double depth = 0.0; depth <= 300.0; depth += 10.0)
    EXPECT_LE(m.CalculateHeliumForEND(depth, 0.0), 95);
  m.SetMix(21, 0, 1.3, false, false);
  EXPECT_EQ(m.CalculateOxygenForPO2(30.0, 1.4), 35);
  EXPECT_EQ(m.CalculateHeliumForEND(60.0, 30.0), 43);
}

TEST(TrimixMixtureTest, LimitMaxHelium) {
  const TrimixMixture bottom(21, 35, 1.4, false, true, 0.0);
  TrimixMixture deco(50, 40, 1.6, false, true, 0.0);
  deco.LimitMaxHelium(bottom);
  // The bottom gas's helium share of its inert gas, 36 / (36 + 44 + 0.01), applied to the 50 %
  // that is not oxygen: 22.5, truncated to 22.
  EXPECT_EQ(deco.GetHeliumPercent(), static_cast<int>(36.0 / 80.01 * 50.0));
  EXPECT_EQ(deco.GetOxygenPercent(), 50);
  TrimixMixture lean(50, 10, 1.6, false, true, 0.0);
  // The limit only lowers helium: 10 % is already under 22 and stays.
  lean.LimitMaxHelium(bottom);
  EXPECT_EQ(lean.GetHeliumPercent(), 10);
  // Against a gas without inert gas no helium is allowed (not a negative amount).
  TrimixMixture againstOxygen(50, 20, 1.6, false, true, 0.0);
  againstOxygen.LimitMaxHelium(TrimixMixture(100, 0, 1.6, false, true, 0.0));
  EXPECT_EQ(againstOxygen.GetHeliumPercent(), 0);
}

}  // namespace
