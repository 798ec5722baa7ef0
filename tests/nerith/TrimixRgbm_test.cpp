// The nine-compartment Trimix and Nitrox RGBM models: compartment and
// conservatism tables, limits mixed by the bottom gas, the deep-stop
// penalty, the oxygen margin of planner and dive mode, the Nitrox altitude
// rule and helium-free steps, and the diver patterns of both models.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TestDivers.h"
#include "nerith/DiverFactory.h"
#include "nerith/NitroxDiver.h"
#include "nerith/Precondition.h"
#include "nerith/TrimixDiver.h"
#include "nerith/TrimixRGBM.h"

using namespace Nerith;
using NerithTest::StartDiveMode;
using NerithTest::Steps;

namespace {

template <class Body>
Body StartedBody(TrimixRGBM& record, int level = 2, double altitude = 0.0) {
  Body body;
  body.StartNewDive(true, level, altitude, 0, &record);
  return body;
}

TEST(TrimixRgbmTest, LevelTwoOnAirUsesTheNitrogenTable) {
  TrimixRGBM record;
  const TrimixBody body = StartedBody<TrimixBody>(record);
  EXPECT_EQ(body.GetNumberOfTissues(), 9);
  EXPECT_EQ(body.GetM0Factor(), 1.0);
  EXPECT_EQ(body.GetDelta(), 0.8);
  const TrimixTissue& first = body.GetTrimixTissue(0);
  EXPECT_DOUBLE_EQ(first.GetM0(), 3631.0);
  EXPECT_DOUBLE_EQ(first.GetDeltaM(), 2.17112);
  EXPECT_EQ(first.GetNitrogen().GetHalfTimeOn(), 150.0);
  EXPECT_EQ(first.GetNitrogen().GetHalfTimeOff(), 300.0);
  EXPECT_EQ(first.GetNitrogen().GetScale(), 4);
  EXPECT_EQ(first.GetHelium().GetHalfTimeOff(), 112.0);
  EXPECT_EQ(first.GetHelium().GetScale(), 2);
  const TrimixTissue& last = body.GetTrimixTissue(8);
  EXPECT_DOUBLE_EQ(last.GetM0(), 1248.0);
  EXPECT_DOUBLE_EQ(last.GetDeltaM(), (1.1089 - 1.0) * 0.8 + 1.0);
  EXPECT_EQ(last.GetHelium().GetHalfTimeOn(), 10868.0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(body.GetTissue(i).GetNitrogenPressure(), 790.0) << i;
    EXPECT_EQ(body.GetTissue(i).GetHeliumPressure(), 0.0) << i;
  }
  EXPECT_EQ(body.NoDecTime(), 6000);
  EXPECT_EQ(body.DesatTime(), 0);
  EXPECT_THROW(body.GetTissue(9), PreconditionError);
  double share = -1.0;
  EXPECT_EQ(body.Level(9, share), 0.0);
  EXPECT_EQ(body.Level(-1, share), 0.0);
  EXPECT_FALSE(body.IsGasSwitchNotifyCheckEnabled());
}

TEST(TrimixRgbmTest, ConservatismTables) {
  struct Case {
    int level;
    double m0Factor;
    double delta;
  };
  for (const Case& c : {Case{0, 1.05, 1.0}, Case{1, 1.025, 0.9}, Case{2, 1.0, 0.8},
                        Case{3, 0.975, 0.7}, Case{4, 0.95, 0.6}}) {
    TrimixRGBM record;
    const TrimixBody body = StartedBody<TrimixBody>(record, c.level);
    EXPECT_EQ(body.GetM0Factor(), c.m0Factor) << c.level;
    EXPECT_EQ(body.GetDelta(), c.delta) << c.level;
    EXPECT_DOUBLE_EQ(body.GetTrimixTissue(1).GetM0(), 2981.0 * c.m0Factor) << c.level;
    EXPECT_DOUBLE_EQ(body.GetTrimixTissue(1).GetDeltaM(), (2.1456 - 1.0) * c.delta + 1.0);
  }
}

// Levels below 0 used to index the tables out of range: both ends are
// checked, in the Trimix and in the Nitrox body.
TEST(TrimixRgbmTest, ConservatismIsCheckedAtBothEnds) {
  TrimixRGBM record;
  TrimixBody trimix;
  NitroxBody nitrox;
  for (int level : {-1, 5, -100}) {
    EXPECT_THROW(trimix.StartNewDive(true, level, 0.0, 0, &record), PreconditionError) << level;
    EXPECT_THROW(trimix.SetTissueParameters(level), PreconditionError) << level;
    EXPECT_THROW(nitrox.StartNewDive(true, level, 0.0, 0, &record), PreconditionError) << level;
  }
  EXPECT_THROW(nitrox.SetTissueParameters(-1), PreconditionError);
  EXPECT_THROW(nitrox.SetTissueParameters(7), PreconditionError);
  EXPECT_NO_THROW(nitrox.SetTissueParameters(6));
  EXPECT_THROW(trimix.StartNewDive(true, 2, 0.0, 0, nullptr), PreconditionError);
}

TEST(TrimixRgbmTest, BrokenDeepStopsPenaliseTheFastCompartments) {
  TrimixRGBM record;
  TrimixBody body = StartedBody<TrimixBody>(record, 4);
  body.AddDeepStopViolation(300);
  EXPECT_EQ(body.GetDeepStopViolation(), 300);
  body.AddDeepStopViolation(300);
  EXPECT_EQ(body.GetDeepStopViolation(), 420);  // saturates
  body.AddDeepStopViolation(1);
  EXPECT_EQ(body.GetDeepStopViolation(), 420);
  // Full penalty at level 4: d = 0.6 - 0.5, tissue 1 weight 1.
  const TrimixTissue& first = body.GetTrimixTissue(0);
  EXPECT_DOUBLE_EQ(first.GetRgbmFactor(), 0.8075);
  EXPECT_DOUBLE_EQ(first.GetDelta(), 0.1);
  EXPECT_DOUBLE_EQ(first.GetM0(), 3631.0 * 0.8075);
  EXPECT_DOUBLE_EQ(first.GetDeltaM(), (2.4639 - 1.0) * 0.1 + 1.0);
  EXPECT_DOUBLE_EQ(body.GetTrimixTissue(4).GetRgbmFactor(), (1.0 - 0.53125 * 0.15) * 0.95);
  for (int i = 5; i < 9; ++i) EXPECT_DOUBLE_EQ(body.GetTrimixTissue(i).GetRgbmFactor(), 0.95) << i;

  // A new dive starts without penalty.
  body.StartNewDive(false, 4, 0.0, 0, &record);
  EXPECT_EQ(body.GetDeepStopViolation(), 0);
  EXPECT_DOUBLE_EQ(body.GetTrimixTissue(0).GetRgbmFactor(), 0.95);
}

// Trimix 18/45 as the bottom gas: helium rounds up to 46, nitrogen stays 37.
TEST(TrimixRgbmTest, LimitsAreMixedByTheBottomGasFractions) {
  TrimixRGBM record;
  TrimixBody body = StartedBody<TrimixBody>(record);
  EXPECT_TRUE(body.SetGas(18, 45, 1.4, false, true));  // at the surface: the new bottom gas
  const TrimixTissue& sixth = body.GetTrimixTissue(5);
  EXPECT_DOUBLE_EQ(sixth.GetM0(), (46.0 * 1599.0 + 37.0 * 1416.0) / 83.0);
  EXPECT_DOUBLE_EQ(sixth.GetDeltaM(), ((46.0 * 1.2434 + 37.0 * 1.2303) / 83.0 - 1.0) * 0.8 + 1.0);
  EXPECT_DOUBLE_EQ(body.GetTrimixTissue(0).GetM0(), 3631.0);
  // Pure oxygen holds no inert gas: the nitrogen values.
  EXPECT_EQ(TrimixTissue::CalculateOverMixFraction(1.0, 2.0,
                                                   TrimixMixture(100, 0, 1.6, false, true, 0.0)),
            1.0);
  // Going deeper takes the gas breathed there as the bottom gas.
  body.Iterate(30.0, 60, true, 0.0);
  EXPECT_EQ(body.GetMaxDepthMixture().GetHeliumPercent(), 45);
  EXPECT_GT(body.GetTissue(0).GetHeliumPressure(), 0.0);
}

TEST(TrimixRgbmTest, SurfacingLimitHasAFloor) {
  // At sea level no compartment drops below 1.45 bar x 790.
  TrimixRGBM record;
  const TrimixBody sea = StartedBody<TrimixBody>(record, 4);
  for (int i = 0; i < 9; ++i) EXPECT_GE(sea.GetTrimixTissue(i).GetM0(), 1145.5) << i;
  // At altitude the slow compartments would: they stop at the floor.
  const double altitude = 2000.0;
  const double surface = std::exp(-0.000125 * altitude);
  const TrimixBody high = StartedBody<TrimixBody>(record, 4, altitude);
  EXPECT_LT(1248.0 * surface * 0.95, (surface + 0.45) * 790.0);
  EXPECT_DOUBLE_EQ(high.GetTrimixTissue(8).GetM0(), (surface + 0.45) * 790.0);
  EXPECT_DOUBLE_EQ(high.GetTissue(8).GetNitrogenPressure(), surface * 790.0);
}

// At 40 m on air (22 % after rounding): 1100 mbar. Planner mode accrues at
// 1095 (band 10), dive mode at 1105 (band 11).
TEST(TrimixRgbmTest, OxygenMarginFollowsTheMode) {
  for (bool planner : {true, false}) {
    TrimixRGBM record;
    TrimixBody body = StartedBody<TrimixBody>(record);
    body.SetPlannerMode(planner);
    body.Iterate(40.0, 60, true, 0.0);
    const double band = planner ? 0.007 : 0.007833333333333333;
    const double otu = planner ? 0.0065 : 0.007333333333333333;
    EXPECT_DOUBLE_EQ(body.GetOxygen().GetCNS(), band * 60.0) << planner;
    EXPECT_DOUBLE_EQ(body.GetOxygen().GetOTU(), 3.0 * otu * 60.0) << planner;
  }
  TrimixDiver diver;
  diver.SetPlannerMode(false);
  EXPECT_FALSE(diver.GetModelBody().IsPlannerMode());
  diver.SetPlannerMode(true);
  EXPECT_TRUE(diver.GetModelBody().IsPlannerMode());
}

TEST(TrimixRgbmTest, OverflowMarksTheBodyOutOfRange) {
  // Tissue 2 stores nitrogen at scale 8: 65000 / 8 = 8125 mbar, reached
  // after a few minutes at 200 m, before tissue 1 (scale 4) overflows.
  TrimixRGBM record;
  TrimixBody body = StartedBody<TrimixBody>(record);
  for (int i = 0; i < 20 && !body.IsOutOfRange(); ++i) {
    EXPECT_LE(body.GetTissue(1).GetNitrogenPressure(), 8125.0);
    body.Iterate(200.0, 60, true, 0.0);
  }
  EXPECT_TRUE(body.IsOutOfRange());
  EXPECT_GT(body.GetTissue(1).GetNitrogenPressure(), 8125.0);
  EXPECT_TRUE(body.GetTrimixTissue(1).IsOverflow());
  EXPECT_FALSE(body.GetTrimixTissue(0).IsOverflow());
  body.StartNewDive(true, 2, 0.0, 0, &record);
  EXPECT_FALSE(body.IsOutOfRange());
}

TEST(NitroxRgbmTest, CompartmentsAndLevels) {
  TrimixRGBM record;
  const NitroxBody body = StartedBody<NitroxBody>(record);
  EXPECT_EQ(body.GetNumberOfTissues(), 9);
  const TrimixTissue& first = body.GetTrimixTissue(0);
  EXPECT_EQ(first.GetNitrogen().GetHalfTimeOff(), 200.0);
  EXPECT_EQ(first.GetHelium().GetHalfTimeOff(), 75.0);
  EXPECT_EQ(first.GetNitrogen().GetScale(), 4);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(body.GetTrimixTissue(i).GetDeltaM(), 1.0533, 1e-12) << i;
  const double m0Factor[] = {1.0, 1.0, 1.0, 0.94, 0.89, 0.84, 0.79};
  for (int level = 0; level < 7; ++level) {
    NitroxBody b;
    b.SetTissueParameters(level);
    EXPECT_EQ(b.GetM0Factor(), m0Factor[level]) << level;
    EXPECT_EQ(b.GetDelta(), 1.0) << level;
  }
}

TEST(NitroxRgbmTest, AltitudeMakesTheModelMoreConservative) {
  struct Case {
    int level;
    double altitude;
    int expected;
  };
  for (const Case& c :
       {Case{2, 1000.0, 3}, Case{4, 2000.0, 6}, Case{2, 300.0, 2}, Case{2, 301.0, 3},
        Case{2, 1500.0, 3}, Case{2, 1501.0, 4}, Case{0, 5000.0, 2}}) {
    NitroxDiver diver;
    StartDiveMode(diver, c.level, c.altitude);
    const NitroxBody& body = diver.GetModelBody();
    EXPECT_EQ(body.GetLevel(), c.expected) << c.altitude;
    EXPECT_EQ(body.GetSurfacePressure(), 1.0) << c.altitude;
    EXPECT_EQ(body.GetAltitude(), 0.0) << c.altitude;
    EXPECT_EQ(body.GetTissue(0).GetNitrogenPressure(), 790.0);
  }
  // Host conservatism +3 fails the level check before the adjustment.
  NitroxDiver diver;
  EXPECT_THROW(StartDiveMode(diver, 5, 2000.0), PreconditionError);
}

TEST(NitroxRgbmTest, HeliumIsDroppedAtTheNextStep) {
  NitroxDiver diver;
  StartDiveMode(diver);
  EXPECT_TRUE(diver.SetGas(18, 45, 1.4, false, true));
  EXPECT_EQ(diver.GetBody().GetMixture().GetHeliumPercent(), 45);
  diver.Iterate(30.0, 60, true);
  const TrimixMixture& gas = diver.GetBody().GetMixture();
  EXPECT_EQ(gas.GetHeliumPercent(), 0);
  EXPECT_EQ(gas.GetOxygenPercent(), 18);
  // 18 % oxygen rounds to 19, nitrogen 82: the narcotic depth of nitrox.
  EXPECT_DOUBLE_EQ(gas.GetEND(30.0), 100.0 * 40.0 / 100.0 - 10.0);
  Steps(diver, 30.0, 60, 20);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(diver.GetBody().GetTissue(i).GetHeliumPressure(), 0.0);
  EXPECT_FALSE(diver.GetBody().IsGasSwitchNotifyCheckEnabled());
}

// The diver patterns: settings after construction, the factory's codes.
TEST(RgbmDiverTest, NineCompartmentDivers) {
  const TrimixDiver trimix;
  const NitroxDiver nitrox;
  for (const DiverAbs* d :
       {static_cast<const DiverAbs*>(&trimix), static_cast<const DiverAbs*>(&nitrox)}) {
    EXPECT_FALSE(d->IsSmartSafetyStop());
    EXPECT_EQ(d->GetSafetyStopDepth(), 3.0);
    EXPECT_EQ(d->GetSafetyStopDepthSetting(), 3.0);
    EXPECT_TRUE(d->IsDeepStop());
    EXPECT_EQ(d->GetTraits().continuousCeilingExtra, 0.6);
    EXPECT_TRUE(d->GetTraits().offgasOnlyAtValidDepth);
    EXPECT_TRUE(d->GetTraits().planUpdateMovesStop);
  }
  EXPECT_EQ(trimix.GetAlgorithm(), 2);
  EXPECT_EQ(nitrox.GetAlgorithm(), 3);
  EXPECT_EQ(trimix.GetTraits().deepStopRule, DeepStopRule::Trimix);
  EXPECT_EQ(nitrox.GetTraits().deepStopRule, DeepStopRule::Nitrox);
  for (int code : {2, 5, 7, -1, 1000, -1000}) {
    const std::unique_ptr<DiverAbs> d = CreateDiver(code);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<TrimixDiver*>(d.get()), nullptr) << code;
    EXPECT_EQ(d->GetAlgorithm(), 2) << code;
  }
  EXPECT_NE(dynamic_cast<NitroxDiver*>(CreateDiver(3).get()), nullptr);
}

// Rising more than 3 m above a pending deep stop breaks it: the Trimix
// body takes the remaining seconds as a penalty and the stop counts; the
// Nitrox diver just drops it.
TEST(RgbmDiverTest, BrokenDeepStop) {
  TrimixDiver trimix;
  StartDiveMode(trimix);
  trimix.Iterate(40.0, 60, true);
  ASSERT_EQ(trimix.GetDeepStopDepth(), 20.0);
  ASSERT_EQ(trimix.GetDeepStopTimer(), 60);
  trimix.Iterate(16.5, 10, true);
  EXPECT_EQ(trimix.GetModelBody().GetDeepStopViolation(), 60);
  EXPECT_EQ(trimix.GetCompletedDeepStops(), 1);

  NitroxDiver nitrox;
  StartDiveMode(nitrox);
  nitrox.Iterate(40.0, 60, true);
  ASSERT_EQ(nitrox.GetDeepStopDepth(), 20.0);
  nitrox.Iterate(16.5, 10, true);
  EXPECT_LT(nitrox.GetDeepStopDepth(), 20.0);  // dropped (a shallower one may follow)
  EXPECT_EQ(nitrox.GetCompletedDeepStops(), 0);
  EXPECT_EQ(nitrox.GetModelBody().GetTrimixTissue(0).GetRgbmFactor(), 1.0);
}

// In dive mode a diver well above the deepest stop reached does not
// off-gas (its tissues only take up gas).
TEST(RgbmDiverTest, NoOffgassingAboveTheDeepestStop) {
  TrimixDiver diver;
  StartDiveMode(diver);
  Steps(diver, 40.0, 60, 30);
  diver.UpdateDecoPlan(nullptr, 0);
  const double deepest = diver.GetDeepestStop();
  ASSERT_GT(deepest, 4.0);
  const double shallow = deepest * 0.95 - 0.6 - 1.0;
  diver.Iterate(shallow, 10, true);
  ASSERT_FALSE(diver.IsValidDepth());
  const double before = diver.GetBody().GetTissue(0).GetNitrogenPressure();
  diver.Iterate(shallow, 60, true);
  EXPECT_EQ(diver.GetBody().GetTissue(0).GetNitrogenPressure(), before);
  diver.Iterate(deepest, 60, true);  // back at the stop: off-gassing again
  EXPECT_LT(diver.GetBody().GetTissue(0).GetNitrogenPressure(), before);
}

TEST(RgbmDiverTest, CopiesKeepTheirOwnRecord) {
  TrimixDiver diver;
  StartDiveMode(diver);
  EXPECT_EQ(diver.GetModelBody().GetRecord(), &diver.GetRGBM());
  Steps(diver, 30.0, 60, 5);
  const std::unique_ptr<DiverAbs> clone = diver.Clone();
  const auto& copy = static_cast<const TrimixDiver&>(*clone);
  EXPECT_EQ(copy.GetModelBody().GetRecord(), &copy.GetRGBM());
  TrimixDiver assigned;
  EXPECT_EQ(assigned.GetModelBody().GetRecord(), nullptr);  // not started yet
  assigned = diver;
  EXPECT_EQ(assigned.GetModelBody().GetRecord(), &assigned.GetRGBM());
  EXPECT_EQ(assigned.GetBody().GetTissue(3).GetNitrogenPressure(),
            diver.GetBody().GetTissue(3).GetNitrogenPressure());
  // A body never started needs no record at the surface but cannot go down.
  TrimixBody fresh;
  fresh.SetAltitude(0.0);
  EXPECT_NO_THROW(fresh.Iterate(0.0, 60, true, 0.0));
  EXPECT_THROW(fresh.Iterate(10.0, 60, true, 0.0), PreconditionError);
}

// A repetitive dive: the record's factors lower the fast compartments'
// limits and raise them back with the half-time.
TEST(RgbmDiverTest, RepetitiveDiveFactors) {
  TrimixDiver first;
  StartDiveMode(first);
  Steps(first, 30.0, 60, 20);
  first.Iterate(0.0, 10, true);
  TrimixDiver second;
  second.SetPlannerMode(false);
  second.StartNewDive(2, 0.0, 1800, &first);
  const TrimixRGBM& record = second.GetRGBM();
  ASSERT_LT(record.GetNitrogenFactor(), 1.0);
  const double fN2 =
      record.GetNitrogenFactor() + (1.0 - record.GetNitrogenFactor()) * 150.0 / 4800.0;
  const double fHe = record.GetHeliumFactor() + (1.0 - record.GetHeliumFactor()) * 56.0 / 1600.0;
  // On air the helium factor has no weight.
  EXPECT_DOUBLE_EQ(second.GetModelBody().GetTrimixTissue(0).GetRgbmFactor(),
                   (fHe * 0 + fN2 * 79) / 79.0);
  EXPECT_DOUBLE_EQ(second.GetModelBody().GetTrimixTissue(5).GetRgbmFactor(), 1.0);
  EXPECT_GT(second.GetBody().GetTissue(8).GetNitrogenPressure(), 790.0);
}

}  // namespace
