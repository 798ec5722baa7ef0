// The diver frame: stop rounding and stop depths, safety stops, planner and
// dive mode, the ascent simulation and its limit, deep-stop rules, surface
// intervals and dives started from kept tissue pressures. Variants of the
// shared pattern are built on the Bühlmann model with other traits.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "TestDivers.h"
#include "nerith/BuhlmannDiver.h"
#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"

using namespace Nerith;
using NerithTest::StartDiveMode;
using NerithTest::Steps;
using NerithTest::VariantDiver;

namespace {

// The deep-stop tests vary these two traits over the Bühlmann model; counts decides whether
// finished stops show up in GetCompletedDeepStops.
DiverTraits WithRule(DeepStopRule rule, bool counts) {
  return NerithTest::BuhlmannTraitsWith(rule, counts);
}

TEST(DiverFrameTest, StopRounding) {
  struct Case {
    int mode;
    double ceiling;
    double extra;
    bool closedCircuit;
    double expected;
  };
  // Mode 1 gives 3 m steps, mode 2 steps of 3.048 m, mode 0 the ceiling plus the extra without
  // steps (2.0 + 0.9 = 2.9). The steps have some tolerance: 2.6 + 0.9 = 3.5 still gives 3 m, while
  // 3.0 + 0.9 = 3.9 gives 6 m. On closed circuit the same 3.0 and 0.9 stay at 3 m. A ceiling of 0
  // or less gives no stop, whatever the extra.
  const Case cases[] = {
      {1, 0.1, 0.9, false, 3.0},   {1, 3.0, 0.9, false, 6.0},   {1, 2.6, 0.9, false, 3.0},
      {1, 3.0, 0.9, true, 3.0},    {1, 0.0, 0.9, false, 0.0},   {1, -2.0, 0.0, false, 0.0},
      {2, 3.0, 0.9, false, 6.096}, {2, 0.1, 0.9, false, 3.048}, {0, 2.0, 0.9, false, 2.9},
      {0, 0.0, 0.9, false, 0.0},   {7, 2.0, 0.9, false, 2.3},
  };
  for (const Case& c : cases) {
    // A fresh diver for each case keeps the gas and ascent mode of one case out of the next.
    BuhlmannDiver diver;
    StartDiveMode(diver);
    if (c.closedCircuit) diver.SetGas(21, 0, 1.3, true, true);
    diver.SetAscentMode(c.mode);
    EXPECT_NEAR(diver.GetAscentDepth(c.ceiling, c.extra), c.expected, 1e-9)
        << "mode " << c.mode << " ceiling " << c.ceiling;
  }
}

TEST(DiverFrameTest, StopDepthFollowsTheCeiling) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  diver.SetAscentMode(1);
  // The stop is limited by the diver's own depth, so the diver has to be well below the 12 m
  // expected first. From 20 m the limit works out at 18 m, which is what the 25 m ceiling below
  // runs into.
  diver.Iterate(20.0, 1, true);
  diver.UpdateCeiling(10.0, 0.0);
  EXPECT_EQ(diver.GetStopDepth(), 12.0);
  diver.UpdateCeiling(0.5, 0.0);  // follows a falling ceiling
  EXPECT_EQ(diver.GetStopDepth(), 3.0);
  diver.UpdateCeiling(25.0, 0.0);  // never deeper than the stop 3 m above the diver
  EXPECT_EQ(diver.GetStopDepth(), 18.0);
  diver.UpdateCeiling(0.0, 0.0);
  EXPECT_EQ(diver.GetStopDepth(), 0.0);
  diver.SetAscentMode(0);
  // Mode 0 would give 1.0 + 0.9 = 1.9 m here; the 3 m minimum replaces it.
  diver.UpdateCeiling(1.0, 0.9);  // at least 3 m while a stop exists
  EXPECT_EQ(diver.GetStopDepth(), 3.0);
}

TEST(DiverFrameTest, Settings) {
  BuhlmannDiver diver;
  EXPECT_EQ(diver.GetAlgorithm(), 4);
  EXPECT_EQ(diver.GetSafetyStopDepth(), 6.0);
  EXPECT_FALSE(diver.IsDeepStop());
  EXPECT_FALSE(diver.IsSmartSafetyStop());
  // In mode 2 the depth passed in is scaled by 3.048 / 3, so 3.0 is stored as 3.048 and 9.1
  // becomes 9.25, which is refused.
  diver.SetAscentMode(2);
  diver.SetSafetyStopDepth(3.0);
  EXPECT_DOUBLE_EQ(diver.GetSafetyStopDepth(), 3.048);
  EXPECT_DOUBLE_EQ(diver.GetSafetyStopDepthSetting(), 3.048);
  EXPECT_THROW(diver.SetSafetyStopDepth(9.1), PreconditionError);  // 9.25 m
  // The mode has to change before the next call: 9.2 is accepted as metres, but in mode 2 it would
  // be scaled to about 9.35, beyond the 9.25 just refused.
  diver.SetAscentMode(1);
  diver.SetSafetyStopDepth(9.2);
  EXPECT_THROW(diver.SetSafetyStopDepth(2.9), PreconditionError);
  EXPECT_THROW(diver.SetSafetyStopDepth(NAN), PreconditionError);
  // The refused calls left the last accepted setting in place.
  EXPECT_EQ(diver.GetSafetyStopDepth(), 9.2);
  EXPECT_THROW(diver.SetAscentSpeed(0.0), PreconditionError);
  EXPECT_THROW(diver.SetDescentSpeed(1.0), PreconditionError);
  diver.SetDescentSpeed(5.0 / 6.0);
  EXPECT_EQ(diver.GetDescentSpeed(), 5.0 / 6.0);
  diver.SetCeilingFactor(1.05);
  // Unlike the speed and depth setters, this one does not throw: 1.2 and 0.9 are both ignored and
  // 1.05 stays.
  diver.SetCeilingFactor(1.2);
  diver.SetCeilingFactor(0.9);
  EXPECT_EQ(diver.GetCeilingFactor(), 1.05);
  EXPECT_EQ(diver.GetSafetyStopCounter(), 180);
  // Switching the safety stop off clears the counter, and switching it on again restores the full
  // 180 s.
  diver.SetSafetyStop(false);
  EXPECT_EQ(diver.GetSafetyStopCounter(), 0);
  diver.SetSafetyStop(true);
  EXPECT_EQ(diver.GetSafetyStopCounter(), 180);
}

TEST(DiverFrameTest, SmartSafetyStopFollowsTheDiverUp) {
  VariantDiver smart(BuhlmannDiver::Traits(), true);
  smart.SetSafetyStopDepth(6.0);
  // The stop follows the diver between the 6 m setting and a 3 m minimum: 8 m gives 6, 5 m gives
  // 5, and 2 m gives 3.
  for (auto [depth, expected] : {std::pair{8.0, 6.0}, {5.0, 5.0}, {2.0, 3.0}, {0.0, 3.0}}) {
    smart.UpdateSmartSafetyStop(depth);
    EXPECT_EQ(smart.GetSafetyStopDepth(), expected) << depth;
  }
  // The minimum is one step of the ascent mode, so here it becomes 3.048 m.
  smart.SetAscentMode(2);
  smart.UpdateSmartSafetyStop(1.0);
  EXPECT_DOUBLE_EQ(smart.GetSafetyStopDepth(), 3.048);
  // Without the smart stop the update leaves the setting as it was.
  BuhlmannDiver plain;
  plain.UpdateSmartSafetyStop(4.0);
  EXPECT_EQ(plain.GetSafetyStopDepth(), 6.0);
}

TEST(DiverFrameTest, DecoCountsAThirdTowardsTheSafetyStop) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  diver.UpdateDecoSafetyStop(10);
  EXPECT_EQ(diver.GetSafetyStopCounter(), 180);  // not below 10 m yet
  diver.Iterate(12.0, 10, true);
  // Whole thirds are taken from the accumulated deco time, so no fraction is lost: after 10, 20
  // and 30 s, 3, 6 and 10 s have come off the 180.
  for (int expected : {177, 174, 170}) {
    diver.UpdateDecoSafetyStop(10);
    EXPECT_EQ(diver.GetSafetyStopCounter(), expected);
  }
}

TEST(DiverFrameTest, PlannerModeMovesAtTheSetSpeeds) {
  BuhlmannDiver diver;
  diver.StartNewDive(2, 0.0, 0, nullptr);
  ASSERT_TRUE(diver.IsPlannerMode());
  diver.SetDescentSpeed(1.0 / 3.0);
  // Iterate returns true while the planner diver is still on the way to the target. At 1/3 m/s, 60
  // s cover 20 of the 30 m; the next step arrives and returns false.
  EXPECT_TRUE(diver.Iterate(30.0, 60, true));
  EXPECT_DOUBLE_EQ(diver.GetDepth(), 20.0);
  EXPECT_FALSE(diver.Iterate(30.0, 60, true));
  EXPECT_DOUBLE_EQ(diver.GetDepth(), 30.0);
  EXPECT_DOUBLE_EQ(diver.GetBody().GetDepth(), 30.0);
  EXPECT_FALSE(diver.Iterate(30.0, 60, true));
  // The ascent speed was not set: 5 m in 30 s is 10 m per minute.
  EXPECT_TRUE(diver.Iterate(20.0, 30, true));
  EXPECT_DOUBLE_EQ(diver.GetDepth(), 25.0);
  EXPECT_FALSE(diver.Iterate(20.0, 60, true));
  EXPECT_DOUBLE_EQ(diver.GetDepth(), 20.0);
  // Shallower than the safety stop depth after 10 m: the safety stop is held.
  diver.Iterate(0.0, 60, true);
  diver.Iterate(0.0, 60, true);
  EXPECT_EQ(diver.GetDepth(), 6.0);
  int held = 0;
  while (diver.Iterate(0.0, 10, true) && diver.GetDepth() == 6.0) ++held;
  EXPECT_EQ(held, 12);  // the rest of the 180 s after the 60-s step that arrived
  EXPECT_LT(diver.GetDepth(), 6.0);
}

TEST(DiverFrameTest, DecoStopsAreHeldAtTheSafetyStopDepth) {
  BuhlmannDiver diver;
  diver.StartNewDive(2, 0.0, 0, nullptr);
  diver.SetAscentMode(1);
  // In planner mode the descent takes time, so the diver is stepped until Iterate reports arrival;
  // the 25 minutes at depth are counted from there.
  while (diver.Iterate(40.0, 10, true)) {
  }
  Steps(diver, 40.0, 60, 25);
  // A negative no-decompression time means stops are due. Without them the loop below would have
  // nothing to check.
  ASSERT_LT(diver.GetBody().NoDecTime(), 0);
  bool heldAtSix = false;
  // The step limit makes a diver that never surfaces fail the depth check after the loop instead
  // of hanging the test.
  for (int i = 0; i < 20000 && diver.GetDepth() > 0.0; ++i) {
    diver.Iterate(0.0, 10, true);
    // A stop shallower than 6 m, such as 3 m, must still be spent at 6 m, so while any stop
    // remains the diver may not be seen above it.
    if (diver.GetStopDepth() > 0.0 && diver.GetDepth() <= 6.0) {
      EXPECT_EQ(diver.GetDepth(), 6.0) << "step " << i;
      heldAtSix = true;
    }
  }
  EXPECT_TRUE(heldAtSix);
  EXPECT_EQ(diver.GetDepth(), 0.0);
  EXPECT_GE(diver.GetDeepestStop(), 6.0);
}

TEST(DiverFrameTest, PlanUpdateWorksOnACopy) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  Steps(diver, 40.0, 60, 25);
  const double n2 = diver.GetBody().GetTissue(3).GetNitrogenPressure();
  ASSERT_TRUE(diver.UpdateDecoPlan(nullptr, 0));
  EXPECT_GT(diver.GetAscentTime(), 0);
  EXPECT_GE(diver.GetDeepestStop(), 3.0);
  EXPECT_EQ(diver.GetDepth(), 40.0);
  EXPECT_FALSE(diver.IsPlannerMode());
  EXPECT_EQ(diver.GetBody().GetTissue(3).GetNitrogenPressure(), n2);
  // A deco gas shortens the ascent.
  const int onAir = diver.GetAscentTime();
  DecoGas oxygen;
  oxygen.mixture.SetOxygenPercent(100);
  oxygen.switchDepth = 6.0;
  // The first plan left the diver unchanged, so both plans start from the same tissues and only
  // the added gas can account for the difference.
  diver.UpdateDecoPlan(&oxygen, 1);
  EXPECT_LT(diver.GetAscentTime(), onAir);
  // A null gas list is accepted with a count of 0, as above, but not with a count of 1.
  EXPECT_THROW(diver.IterateAscent(nullptr, 1), PreconditionError);
}

TEST(DiverFrameTest, AnAscentOfMoreThan48HoursIsCapped) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  diver.SetGradientFactors(0.1, 0.1);  // the ceiling never clears at the 6 m stop
  Steps(diver, 40.0, 60, 25);
  EXPECT_FALSE(diver.UpdateDecoPlan(nullptr, 0));
  // The failed update still sets the ascent time, to the limit itself.
  EXPECT_EQ(diver.GetAscentTime(), ASCENT_TIME_LIMIT);
}

TEST(DiverFrameTest, DiveModeTakesMeasuredDepths) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  // The depth is taken at once, with no travel speed applied, and Iterate returns true even though
  // the diver is at the target.
  EXPECT_TRUE(diver.Iterate(35.0, 60, true));
  EXPECT_EQ(diver.GetDepth(), 35.0);
  EXPECT_EQ(diver.GetMaxDepth(), 35.0);
  EXPECT_TRUE(diver.Iterate(12.0, 60, true));
  EXPECT_EQ(diver.GetMaxDepth(), 35.0);
  EXPECT_THROW(diver.Iterate(-1.0, 60, true), PreconditionError);
  EXPECT_THROW(diver.Iterate(10.0, -1, true), PreconditionError);
  EXPECT_THROW(diver.Iterate(INFINITY, 1, true), PreconditionError);
  EXPECT_TRUE(diver.IsValidDepth());
  diver.Clear();
  EXPECT_EQ(diver.GetDepth(), 0.0);
  EXPECT_EQ(diver.GetMaxDepth(), 0.0);
}

TEST(DeepStopTest, NitroxRuleMidpointAndBrokenStop) {
  VariantDiver diver(WithRule(DeepStopRule::Nitrox, false));
  StartDiveMode(diver);
  ASSERT_TRUE(diver.IsDeepStop());
  diver.Iterate(40.0, 60, true);
  EXPECT_EQ(diver.GetDeepStopDepth(), 20.0);  // no ceiling yet: half way up
  EXPECT_EQ(diver.GetDeepStopTimer(), 60);
  Steps(diver, 40.0, 60, 25);
  const double ceiling = diver.GetBody().GetCeiling();
  ASSERT_GT(ceiling, 0.0);
  const double pending = diver.GetDeepStopDepth();
  // A ceiling moves the midpoint down: with one at 6 m, for example, half way from 40 m would be
  // 23 m.
  EXPECT_GT(pending, 20.0);
  diver.Iterate(pending - 3.5, 10, true);  // broken
  EXPECT_NE(diver.GetDeepStopDepth(), pending);
  // This variant was built with counts false, so the number stays at 0.
  EXPECT_EQ(diver.GetCompletedDeepStops(), 0);
  diver.SetDeepStop(false);
  EXPECT_EQ(diver.GetDeepStopDepth(), 0.0);
  // Even a new maximum depth sets no deep stop once they are switched off.
  diver.Iterate(45.0, 60, true);
  EXPECT_EQ(diver.GetDeepStopDepth(), 0.0);
}

TEST(DeepStopTest, TrimixRuleCountsCompletedStops) {
  VariantDiver diver(WithRule(DeepStopRule::Trimix, true));
  StartDiveMode(diver);
  diver.Iterate(40.0, 60, true);
  ASSERT_EQ(diver.GetDeepStopDepth(), 20.0);
  diver.Iterate(20.0, 60, true);  // at the stop for its 60 s
  EXPECT_EQ(diver.GetCompletedDeepStops(), 1);
  EXPECT_EQ(diver.GetDeepStopTimer(), 120);  // the next one, looked for from 20 m
  EXPECT_GE(diver.GetDeepStopDepth(), 10.0);
  EXPECT_EQ(diver.GetDeepStopResetDepth(), 30.0);
  diver.Iterate(31.0, 60, true);  // back below the reset depth: counting starts afresh
  EXPECT_EQ(diver.GetCompletedDeepStops(), 0);

  VariantDiver deep(WithRule(DeepStopRule::Trimix, true));
  StartDiveMode(deep);
  deep.Iterate(80.0, 60, true);
  EXPECT_EQ(deep.GetDeepStopDepth(), 40.0);
  // The 13.3 s that the deeper dive adds are cut to 13, for 73 s in all.
  EXPECT_EQ(deep.GetDeepStopTimer(), 60 + 13);  // (80 - 75) x 60 / 22.5
}

TEST(DeepStopTest, FullRuleAndPlannerHold) {
  VariantDiver diver(WithRule(DeepStopRule::Full, true));
  diver.StartNewDive(2, 0.0, 0, nullptr);
  diver.SetDescentSpeed(5.0 / 6.0);
  while (diver.Iterate(40.0, 10, true)) {
  }
  EXPECT_EQ(diver.GetDeepStopDepth(), 20.0);
  EXPECT_EQ(diver.GetDeepStopTimer(), 60);
  int held = 0;
  // Ending at 15 m or shallower takes the diver past the 20 m stop; the six held steps of 10 s
  // match its 60 s timer.
  for (int i = 0; i < 100 && diver.GetDepth() > 15.0; ++i) {
    diver.Iterate(0.0, 10, true);
    if (diver.IsDeepStopActive()) {
      EXPECT_EQ(diver.GetDepth(), 20.0);
      ++held;
    }
  }
  EXPECT_EQ(held, 6);
  EXPECT_EQ(diver.GetCompletedDeepStops(), 1);
  // The traits of a variant survive cloning.
  const std::unique_ptr<DiverAbs> copy = diver.Clone();
  EXPECT_EQ(copy->GetTraits().deepStopRule, DeepStopRule::Full);
  EXPECT_EQ(copy->GetCompletedDeepStops(), 1);
}

TEST(SurfaceIntervalTest, TissuesOffgasBetweenDives) {
  BuhlmannDiver first;
  StartDiveMode(first);
  Steps(first, 30.0, 60, 20);
  first.Iterate(0.0, 10, true);
  const double cns = first.GetBody().GetOxygen().GetCNS();
  ASSERT_GT(cns, 0.0);

  BuhlmannDiver second;
  second.SetPlannerMode(false);
  // Gradient factors set before the dive starts must survive StartNewDive.
  second.SetGradientFactors(0.4, 0.7);
  second.StartNewDive(2, 0.0, 3600, &first);
  EXPECT_EQ(second.GetModelBody().GetGfLow(), 0.4);
  EXPECT_EQ(second.GetModelBody().GetGfHigh(), 0.7);
  const double saturation = (1.0 - BUHLMANN_WATER_VAPOUR) * 790.0;
  for (int i : {0, 7, 15}) {
    const double before = first.GetBody().GetTissue(i).GetNitrogenPressure();
    // Each compartment's distance from surface saturation halves once per half-time, so the hour
    // at the surface clears fast compartments far more than slow ones.
    const double halfTime = second.GetBody().GetTissue(i).GetNitrogenHalfTime();
    EXPECT_NEAR(second.GetBody().GetTissue(i).GetNitrogenPressure(),
                saturation + (before - saturation) * std::exp2(-3600.0 / halfTime), 1e-9)
        << i;
  }
  // CNS halves every 90 minutes, so about 63 % is left after one hour.
  EXPECT_NEAR(second.GetBody().GetOxygen().GetCNS(), cns * std::exp2(-3600.0 / 5400.0), 1e-9);
  EXPECT_EQ(second.GetBody().GetElapsed(), 0);
  // The record follows the series: deeper than the previous dive lowers it.
  EXPECT_EQ(second.GetRGBM().GetPreviousMaxDepth(), 30.0);
  EXPECT_EQ(second.GetRGBM().GetSurfaceMinutes(), 60);
  second.Iterate(40.0, 60, true);
  EXPECT_LT(second.GetRGBM().GetNitrogenProfile(), 1.0);

  // Long enough to desaturate: a new series at surface saturation.
  for (int interval : {50000, 259200}) {
    BuhlmannDiver later;
    later.StartNewDive(2, 0.0, interval, &first);
    // Decay alone would leave about 0.16 % of the CNS after 50000 s, so the exact 0 below shows
    // that the values are reset.
    EXPECT_DOUBLE_EQ(later.GetBody().GetTissue(15).GetNitrogenPressure(), saturation) << interval;
    EXPECT_EQ(later.GetBody().GetOxygen().GetCNS(), 0.0);
  }
  BuhlmannDiver negative;
  EXPECT_THROW(negative.StartNewDive(2, 0.0, -1, &first), PreconditionError);
}

TEST(SurfaceIntervalTest, StartFromKeptTissuePressures) {
  int nitrogen[16];
  int helium[16];
  for (int i = 0; i < 16; ++i) {
    // Compartment 0 holds 500 + 100 = 600 mbar, below saturation, and the others 1300. Helium
    // counts towards the total, so nitrogen is raised only to saturation less 100.
    nitrogen[i] = i == 0 ? 500 : 1200;
    helium[i] = 100;
  }
  BuhlmannDiver diver;
  diver.SetPlannerMode(false);
  diver.StartNewDive(2, 0.0, nitrogen, helium, 20.0, 40.0, 3600, 25.0, 2);
  const double saturation = (1.0 - BUHLMANN_WATER_VAPOUR) * 790.0;
  // Below surface saturation the nitrogen is raised to it.
  EXPECT_NEAR(diver.GetBody().GetTissue(0).GetNitrogenPressure(), saturation - 100.0, 1e-9);
  EXPECT_EQ(diver.GetBody().GetTissue(5).GetNitrogenPressure(), 1200.0);
  EXPECT_EQ(diver.GetBody().GetTissue(5).GetHeliumPressure(), 100.0);
  // Pressures, CNS and OTU arrive exactly as passed in: the 3600 given with them takes nothing
  // off.
  EXPECT_EQ(diver.GetBody().GetOxygen().GetCNS(), 20.0);
  EXPECT_EQ(diver.GetBody().GetOxygen().GetOTU(), 40.0);
  EXPECT_EQ(diver.GetRGBM().GetMultiDayCount(), 2);
  EXPECT_EQ(diver.GetRGBM().GetPreviousMaxDepth(), 25.0);
  EXPECT_GT(diver.GetBody().DesatTime(), 0);
  EXPECT_THROW(diver.StartNewDive(2, 0.0, nullptr, helium, 0, 0, 0, 0, 0), PreconditionError);
}

TEST(CloneTest, ACloneIsIndependent) {
  BuhlmannDiver diver;
  StartDiveMode(diver);
  Steps(diver, 30.0, 60, 5);
  std::unique_ptr<DiverAbs> copy = diver.Clone();
  copy->Iterate(30.0, 600, true);
  EXPECT_EQ(diver.GetBody().GetElapsed(), 300);
  EXPECT_EQ(copy->GetBody().GetElapsed(), 900);
  EXPECT_LT(diver.GetBody().GetTissue(10).GetNitrogenPressure(),
            copy->GetBody().GetTissue(10).GetNitrogenPressure());
  // The clone has its own RGBM record, so diving on with one does not alter the series data of the
  // other.
  EXPECT_NE(&diver.GetRGBM(), &copy->GetRGBM());
}

}  // namespace
