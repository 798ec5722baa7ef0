// The fifteen-compartment full RGBM and Mixel RGBM 2 models: compartment
// tables, conservatism, transition weights and surface-interval factors at
// the depths and intervals the models name, the gas-switch rules, bubble
// terms of a pure-oxygen gas, the plan update rounds, the ceiling-break
// penalty, the Mixel risk, no-fly time and altitude quantisation, and the
// diver patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TestDivers.h"
#include "nerith/DiverFactory.h"
#include "nerith/FullRgbmDiver.h"
#include "nerith/Mixel2RgbmDiver.h"
#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"

using namespace Nerith;
using NerithTest::StartDiveMode;
using NerithTest::Steps;

namespace {

template <class Body>
Body StartedBody(TrimixRGBM& record, int level = 2, bool newSeries = true, int interval = 0) {
  Body body;
  body.StartNewDive(newSeries, level, 0.0, interval, &record);
  return body;
}

// A Mixel diver that records, for every plan copy, the ascent time of the
// diver it was copied from: the rounds of a plan update.
class RoundsDiver : public BubbleDiverModel<RoundsDiver, Mixel2RgbmBody> {
 public:
  RoundsDiver() : BubbleDiverModel(Mixel2RgbmDiver::Traits(), false) {}
  RoundsDiver(const RoundsDiver& other) : BubbleDiverModel(other) {
    rounds().push_back(other.GetAscentTime());
  }
  static std::vector<int>& rounds() {
    static std::vector<int> list;
    return list;
  }
};

TEST(FullRgbmTest, CompartmentTables) {
  TrimixRGBM record;
  const FullRgbmBody full = StartedBody<FullRgbmBody>(record);
  const Mixel2RgbmBody mixel = StartedBody<Mixel2RgbmBody>(record);
  for (const FullRgbmBodyBase* body : {static_cast<const FullRgbmBodyBase*>(&full),
                                       static_cast<const FullRgbmBodyBase*>(&mixel)}) {
    EXPECT_EQ(body->GetNumberOfTissues(), 15);
    EXPECT_EQ(body->GetTemperature(), 293.0);
    EXPECT_EQ(body->GetTransitionStartDepth(), 30.0);
    EXPECT_EQ(body->GetTissue(0).GetNitrogenHalfTime(), 60.0);
    EXPECT_EQ(body->GetTissue(0).GetHeliumHalfTime(), 20.0);
    EXPECT_EQ(body->GetTissue(14).GetNitrogenHalfTime(), 43200.0);
    EXPECT_EQ(body->GetTissue(14).GetHeliumHalfTime(), 14400.0);
    EXPECT_THROW(body->GetTissue(15), PreconditionError);
    double share = -1.0;
    EXPECT_EQ(body->Level(15, share), 0.0);
    EXPECT_EQ(body->NoDecTime(), 6000);
    EXPECT_EQ(body->GetCeiling(), 0.0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(body->GetTissue(i).GetNitrogenPressure(), 790.0);
  }
  // On air the dissolved-gas limits are the nitrogen values.
  EXPECT_DOUBLE_EQ(full.GetFullRgbmTissue(0).GetM0(), 4500.0);
  EXPECT_DOUBLE_EQ(full.GetFullRgbmTissue(8).GetM0(), 1260.0);
  EXPECT_DOUBLE_EQ(mixel.GetFullRgbmTissue(2).GetM0(), 2980.0);
  EXPECT_DOUBLE_EQ(mixel.GetFullRgbmTissue(14).GetM0(), 1248.0);
  EXPECT_EQ(mixel.GetFullRgbmTissue(0).GetRiskLimitNitrogen(), 2965.7);
  EXPECT_EQ(mixel.GetFullRgbmTissue(14).GetRiskLimitHelium(), 1594.1);
  EXPECT_EQ(full.GetFullRgbmTissue(0).GetHelium().GetM0(), 4500.0);
  EXPECT_EQ(mixel.GetFullRgbmTissue(0).GetHelium().GetM0(), 5000.0);
  EXPECT_FALSE(full.IsGasSwitchNotifyCheckEnabled());
  EXPECT_TRUE(mixel.IsGasSwitchNotifyCheckEnabled());
  EXPECT_TRUE(full.GetSafetyRounding());
  EXPECT_FALSE(mixel.GetSafetyRounding());
}

TEST(FullRgbmTest, ConservatismLevels) {
  struct Case {
    int level;
    double m0Factor;
    double bubbleFactor;
  };
  for (const Case& c : {Case{0, 1.05, 0.8}, Case{2, 1.0, 1.0}, Case{4, 0.95, 1.2}}) {
    TrimixRGBM record;
    const FullRgbmBody body = StartedBody<FullRgbmBody>(record, c.level);
    EXPECT_DOUBLE_EQ(body.GetM0Factor(), c.m0Factor) << c.level;
    EXPECT_DOUBLE_EQ(body.GetBubbleFactor(), c.bubbleFactor) << c.level;
    EXPECT_DOUBLE_EQ(body.GetFullRgbmTissue(3).GetM0(), 2476.0 * c.m0Factor) << c.level;
  }
  TrimixRGBM record;
  FullRgbmBody body;
  EXPECT_THROW(body.StartNewDive(true, 5, 0.0, 0, &record), PreconditionError);
  EXPECT_THROW(body.StartNewDive(true, 2, 0.0, 0, nullptr), PreconditionError);
}

// Transition weight after a dive mode descent to each depth.
TEST(FullRgbmTest, TransitionWeights) {
  struct Case {
    int algorithm;
    double depth;
    int oxygen, helium;
    double weight;
  };
  const Case cases[] = {
      {1, 25.0, 21, 0, 0.0},                    // not below the 30 m start
      {1, 40.0, 21, 0, 0.0},                    // air moves the start to 40 m
      {1, 45.0, 32, 0, 5.0 / 15.0},             // nitrox: 30 + 10 = 40 m
      {1, 55.0, 21, 30, 1.0},                   // 31 % helium: start 30 m, capped
      {1, 45.0, 21, 10, (45.0 - 34.5) / 15.0},  // 11 % after rounding: 30 + 10 - 5.5
      {0, 30.0, 21, 0, 0.0},
      {0, 45.0, 21, 0, 0.25},
      {0, 45.0, 21, 20, 1.0},  // not rounded: 20 % helium is the full weight
      {0, 40.0, 21, 10, 10.0 / 15.0 * (0.25 + 0.75 * 10.0 / 20.0)},
      {0, 90.0, 21, 0, 1.0},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<DiverAbs> diver = CreateDiver(c.algorithm);
    StartDiveMode(*diver);
    diver->SetGas(c.oxygen, c.helium, 1.4, false, true);
    diver->Iterate(c.depth, 60, true);
    const auto& body = static_cast<const FullRgbmBodyBase&>(diver->GetBody());
    EXPECT_NEAR(body.GetTransitionWeight(), c.weight, 1e-12)
        << c.algorithm << " " << c.depth << " m " << c.helium << " % He";
    diver->Iterate(c.depth - 5.0, 60, true);  // only a new maximum changes it
    EXPECT_NEAR(body.GetTransitionWeight(), c.weight, 1e-12);
  }
}

TEST(FullRgbmTest, SurfaceIntervalFactors) {
  struct Case {
    bool mixel;
    bool newSeries;
    int interval;
    double factor;
  };
  const Case cases[] = {
      {false, false, 5400, 0.5 * (1.0 + 1.284)},
      {false, false, 10799, 0.5 * (1.0 + 1.284 * std::exp(-5399.0 / 21600.0))},
      {false, false, 10800, 1.0},
      {false, true, 5400, 1.0},
      {false, false, 0, 0.5 * (1.0 + 1.284 * std::exp(-0.25))},
      {true, false, 5400, 1.3951},
      {true, false, 10799, 1.3951 * std::exp(-5399.0 / 16200.0)},
      {true, false, 10800, 1.0},
      {true, true, 600, 1.0},
  };
  for (const Case& c : cases) {
    TrimixRGBM record;
    const double factor =
        c.mixel ? StartedBody<Mixel2RgbmBody>(record, 2, c.newSeries, c.interval).GetSurfaceFactor()
                : StartedBody<FullRgbmBody>(record, 2, c.newSeries, c.interval).GetSurfaceFactor();
    EXPECT_DOUBLE_EQ(factor, c.factor) << c.mixel << " " << c.interval;
  }
  EXPECT_NEAR(1.3951 * std::exp(-5399.0 / 16200.0), 0.9997, 5e-5);
}

// A later dive in a series after 90 minutes: the surface-interval factor
// enlarges the bubble radius, so the bubble limit is lower.
TEST(FullRgbmTest, RepetitiveDiveHasLowerBubbleLimits) {
  FullRgbmDiver first(true);
  StartDiveMode(first);
  Steps(first, 45.0, 60, 10);
  first.Iterate(0.0, 10, true);
  FullRgbmDiver second(true);
  second.SetPlannerMode(false);
  second.StartNewDive(2, 0.0, 5400, &first);
  FullRgbmDiver fresh(true);
  StartDiveMode(fresh);
  EXPECT_DOUBLE_EQ(second.GetModelBody().GetSurfaceFactor(), 1.142);
  Steps(second, 45.0, 60, 1);
  Steps(fresh, 45.0, 60, 1);
  EXPECT_GT(second.GetModelBody().GetBubbleD(), fresh.GetModelBody().GetBubbleD());
  EXPECT_LT(second.GetModelBody().GetFullRgbmTissue(0).GetSupersaturationLimit(),
            fresh.GetModelBody().GetFullRgbmTissue(0).GetSupersaturationLimit());
}

// The full RGBM rule: a switch below 10 m that raises nitrogen by more than
// 500 mbar blocks off-gassing for up to 180 s and raises the bubble terms.
TEST(FullRgbmTest, GasSwitchRaisingNitrogen) {
  FullRgbmDiver diver(true);
  StartDiveMode(diver);
  ASSERT_TRUE(diver.SetGas(18, 45, 1.4, false, true));
  Steps(diver, 40.0, 60, 10);
  const FullRgbmBody& body = diver.GetModelBody();
  const double bubbleA = body.GetBubbleA();
  // Nitrogen 37 % -> 79 %, helium 46 % -> 0 at 5 bar.
  EXPECT_FALSE(diver.SetGas(21, 0, 1.4, false, true));
  EXPECT_EQ(body.GetIcdPenalty(), 180);
  EXPECT_NEAR(body.GetIcdPenaltyFactor(), 30.0 / 50.0 * (2100.0 + 2300.0 - 750.0) / 3000.0, 1e-9);
  EXPECT_NEAR(body.GetBubbleA(), bubbleA + body.GetIcdPenaltyFactor(), 1e-9);
  // Rising to 12 m on air: the helium of the fast tissue stays until the
  // penalty has counted down.
  double helium = body.GetTissue(0).GetHeliumPressure();
  for (int step = 1; step <= 3; ++step) {
    diver.Iterate(12.0, 60, true);
    const double now = body.GetTissue(0).GetHeliumPressure();
    if (step < 3)
      EXPECT_EQ(now, helium) << step;
    else
      EXPECT_LT(now, helium);
    helium = now;
  }
  EXPECT_LE(body.GetIcdPenalty(), 0);

  // At 10 m, or with a small nitrogen rise, nothing happens.
  FullRgbmDiver shallow(true);
  StartDiveMode(shallow);
  shallow.SetGas(18, 45, 1.4, false, true);
  shallow.Iterate(10.0, 60, true);
  EXPECT_TRUE(shallow.SetGas(21, 0, 1.4, false, true));
  shallow.Iterate(20.0, 60, true);
  EXPECT_TRUE(shallow.SetGas(25, 0, 1.4, false, true));
  EXPECT_EQ(shallow.GetModelBody().GetIcdPenalty(), 0);
  EXPECT_TRUE(shallow.SetGas(18, 45, 1.4, false, true));  // nitrogen falls: no penalty
  EXPECT_TRUE(shallow.GetBody().IsGasSwitchNotified(TrimixMixture(21, 0, 1.4, false, true, 0.0)));
}

// Mixel follows the base rule: opposite nitrogen and helium changes whose
// geometric mean exceeds 350 mbar. 18/45 to EAN50 at 21 m: sqrt(403 x 1395).
TEST(FullRgbmTest, MixelGasSwitchUsesTheBaseRule) {
  Mixel2RgbmDiver diver;
  StartDiveMode(diver);
  ASSERT_TRUE(diver.SetGas(18, 45, 1.4, false, true));
  diver.Iterate(30.0, 60, true);
  diver.Iterate(21.0, 60, true);
  const TrimixMixture ean50(50, 0, 1.6, false, true, 0.0);
  EXPECT_FALSE(diver.GetBody().IsGasSwitchNotified(ean50));
  EXPECT_FALSE(diver.SetGas(50, 0, 1.6, false, true));
  EXPECT_EQ(diver.GetBody().GetIcdPenalty(), 49);  // floor(749.8 / 15)
  EXPECT_EQ(diver.GetBody().GetIcdPenaltyFactor(), 0.0);
  diver.Iterate(10.0, 60, true);
  EXPECT_TRUE(diver.GetBody().IsGasSwitchNotified(TrimixMixture(18, 45, 1.4, false, true, 0.0)));
}

// A gas of pure oxygen holds neither helium nor nitrogen: the bubble terms
// take the nitrogen weighting instead of dividing by zero.
TEST(FullRgbmTest, PureOxygenGivesFiniteBubbleTerms) {
  for (int algorithm : {0, 1}) {
    const std::unique_ptr<DiverAbs> diver = CreateDiver(algorithm);
    StartDiveMode(*diver);
    diver->SetGas(100, 0, 1.6, false, true);
    Steps(*diver, 6.0, 60, 20);
    diver->UpdateDecoPlan(nullptr, 0);
    const auto& body = static_cast<const FullRgbmBodyBase&>(diver->GetBody());
    for (double v : {body.GetBubbleA(), body.GetBubbleB(), body.GetBubbleC(), body.GetBubbleD(),
                     body.GetCeiling(), body.CalculateOverMixFraction(2.0, 5.0),
                     body.CalculateBoyleFactor(3.0), body.GetRisk()})
      EXPECT_TRUE(std::isfinite(v)) << algorithm << " " << v;
    EXPECT_EQ(body.CalculateOverMixFraction(2.0, 5.0), 2.0);
    for (int i = 0; i < 15; ++i) {
      EXPECT_TRUE(std::isfinite(body.GetFullRgbmTissue(i).GetSupersaturationLimit())) << i;
      double share = 0.0;
      EXPECT_TRUE(std::isfinite(body.Level(i, share))) << i;
    }
    EXPECT_GE(body.NoDecTime(), 0);
    EXPECT_LT(diver->GetAscentTime(), 172800);
  }
}

TEST(FullRgbmTest, DeepCrushSolvesTheCubic) {
  // A crush just above 5000 mbar gives about the radius of one just below.
  FullRgbmTissue t;
  t.SetTissue(60.0, 4500.0, 4500.0);
  t.SetAltitudeFactor(1.0);
  t.SetSurfacePressure();
  const double r1 = 1.2e-4;
  const double rMax = r1 / (5.0664e6 * 0.0021 * r1 + 1.0);
  FullRgbmTissue below = t;
  below.UpdateBottomFactors(790.0 + 135.0 + 4999.0, r1, rMax);
  FullRgbmTissue above = t;
  above.UpdateBottomFactors(790.0 + 135.0 + 5001.0, r1, rMax);
  EXPECT_EQ(above.GetMaxCrush(), 5001.0);
  EXPECT_EQ(above.GetCrushTension(), 925.0);
  EXPECT_GT(above.GetRadius(), 0.0);
  EXPECT_LT(above.GetRadius(), below.GetRadius());
  EXPECT_NEAR(above.GetRadius(), below.GetRadius(), 0.01 * below.GetRadius());
  // The deepest crush is kept.
  above.UpdateBottomFactors(2000.0, r1, rMax);
  EXPECT_EQ(above.GetMaxCrush(), 5001.0);
  // Closed circuit at the surface leaves the 135 mbar offset out.
  FullRgbmTissue closed = t;
  closed.SetNoOffset(true);
  closed.UpdateBottomFactors(2000.0, r1, rMax);
  EXPECT_EQ(closed.GetCrushTension(), 790.0);
}

// A crush far beyond the tissue tension (a sudden excursion to the deepest
// depth the models take) keeps the bubble state finite: the cubic's
// discriminant and the supersaturation radicand round below 0 there.
TEST(FullRgbmTest, SuddenDeepCrushKeepsTheBubbleStateFinite) {
  for (const double halfTime : {60.0, 600.0, 43200.0}) {
    for (const double ambient : {6000.0, 20000.0, 33000.0}) {
      SCOPED_TRACE(std::to_string(halfTime) + " s, " + std::to_string(ambient) + " mbar");
      FullRgbmTissue t;
      t.SetTissue(halfTime, 4500.0, 4500.0);
      t.SetAltitudeFactor(1.0);
      t.SetSurfacePressure();
      const double r1 = 9.0e-5;
      const double rMax = r1 / (5.0664e6 * 0.0021 * r1 + 1.0);
      t.UpdateBottomFactors(ambient, r1, rMax);
      t.UpdateAscentFactors(0.0, 0.0, 1.0 / std::log(2.0), r1, 0.6221 * 4000.0);
      t.CalculateSuperSaturation(1.2);
      EXPECT_TRUE(std::isfinite(t.GetRadius()) && t.GetRadius() > 0.0) << t.GetRadius();
      EXPECT_LE(t.GetRadius(), r1);
      EXPECT_TRUE(std::isfinite(t.GetSupersaturationLimit())) << t.GetSupersaturationLimit();
      EXPECT_GE(t.GetSupersaturationLimit(), 1000.0);
    }
  }
}

// Both bubble models after a jump from 30 m to depths down to the deepest
// they take: every tissue value finite, and the jump shows as an obligation
// (the unguarded terms turned into NaN, which max() read as no ceiling).
TEST(FullRgbmTest, DeepExcursionKeepsEveryTissueFinite) {
  for (const int code : {0, 1}) {
    for (const double depth : {120.0, 200.0, 280.0, 320.0}) {
      SCOPED_TRACE("code " + std::to_string(code) + ", " + std::to_string(depth) + " m");
      std::unique_ptr<DiverAbs> diver = CreateDiver(code);
      StartDiveMode(*diver);
      Steps(*diver, 30.0, 60, 10);
      diver->Iterate(depth, 2, true);
      diver->Iterate(30.0, 2, true);
      const auto& body = dynamic_cast<const FullRgbmBodyBase&>(diver->GetBody());
      for (int i = 0; i < FullRgbmBodyBase::NUMBER_OF_TISSUES; ++i) {
        const FullRgbmTissue& t = body.GetFullRgbmTissue(i);
        const double values[] = {t.GetNitrogenPressure(), t.GetHeliumPressure(), t.GetRadius(),
                                 t.GetMaxCrush(),         t.GetRegeneratedRadius(),
                                 t.GetExcessTerm(),       t.GetSupersaturationLimit(),
                                 t.GetM0()};
        for (const double v : values) EXPECT_TRUE(std::isfinite(v)) << "tissue " << i << ": " << v;
      }
      EXPECT_GT(body.GetCeiling(), 0.0);
      EXPECT_LT(body.NoDecTime(), 0);
    }
  }
}

// Up to five rounds; the last one here still moved the ascent time by more
// than 31 s, so the cap ended the update.
TEST(FullRgbmTest, PlanUpdateRounds) {
  RoundsDiver diver;
  StartDiveMode(diver);
  diver.SetGas(12, 60, 1.4, false, true);
  Steps(diver, 50.0, 60, 5);
  RoundsDiver::rounds().clear();
  EXPECT_TRUE(diver.UpdateDecoPlan(nullptr, 0));
  const std::vector<int> rounds = RoundsDiver::rounds();
  ASSERT_EQ(rounds.size(), 5u);
  EXPECT_EQ(rounds[0], 0);
  EXPECT_GE(std::abs(diver.GetAscentTime() - rounds[4]), 31);
  // The body took the final ascent time as its plan.
  EXPECT_EQ(diver.GetModelBody().GetPlanAscentTime(), diver.GetAscentTime());
  EXPECT_EQ(diver.GetModelBody().GetPlanElapsed(), 300);

  // A short no-stop dive agrees after two rounds.
  RoundsDiver easy;
  StartDiveMode(easy);
  Steps(easy, 18.0, 60, 10);
  RoundsDiver::rounds().clear();
  EXPECT_TRUE(easy.UpdateDecoPlan(nullptr, 0));
  EXPECT_EQ(RoundsDiver::rounds().size(), 2u);
  EXPECT_LT(std::abs(easy.GetAscentTime() - RoundsDiver::rounds().back()), 31);

  // An ascent of 48 h or more ends the update at once.
  FullRgbmDiver stuck(true);
  StartDiveMode(stuck);
  Steps(stuck, 150.0, 60, 180);
  EXPECT_FALSE(stuck.UpdateDecoPlan(nullptr, 0));
  EXPECT_EQ(stuck.GetAscentTime(), 172800);
}

TEST(FullRgbmTest, PlanFeedbackRaisesOnlyLongerPlans) {
  TrimixRGBM record;
  FullRgbmBody body = StartedBody<FullRgbmBody>(record);
  body.Iterate(30.0, 600, true, 0.0);
  body.UpdateDecoPlan(600);
  EXPECT_EQ(body.GetPlanAscentTime(), 600);
  EXPECT_EQ(body.GetPlanElapsed(), 600);
  body.Iterate(30.0, 60, true, 0.0);
  body.UpdateDecoPlan(540);  // within 60 s: nothing changes
  EXPECT_EQ(body.GetPlanElapsed(), 600);
  body.UpdateDecoPlan(580);  // accepted, but not raised
  EXPECT_EQ(body.GetPlanAscentTime(), 600);
  EXPECT_EQ(body.GetPlanElapsed(), 660);
  body.UpdateDecoPlan(900);
  EXPECT_EQ(body.GetPlanAscentTime(), 900);
}

// The plan copies compare new deep stops with the real diver's deepest
// stop: once the plan has a deep stop of its own, a pending one half the
// depth down is dropped in the copies, with deep stops on or off alike.
TEST(FullRgbmTest, PlanCopiesUseTheDiversDeepestStop) {
  Mixel2RgbmDiver on;
  StartDiveMode(on);
  Steps(on, 40.0, 60, 25);
  on.UpdateDecoPlan(nullptr, 0);
  ASSERT_GT(on.GetDeepestStop(), 10.0);
  Mixel2RgbmDiver off = on;
  off.SetDeepStop(false);
  on.UpdateDecoPlan(nullptr, 0);
  off.UpdateDecoPlan(nullptr, 0);
  EXPECT_EQ(on.GetAscentTime(), off.GetAscentTime());
  EXPECT_FALSE(on.IsUsingGivenReference());

  // On a fresh shallow-stop dive the copies keep the deep stop: a minute
  // longer than without.
  Mixel2RgbmDiver deep;
  StartDiveMode(deep);
  Steps(deep, 40.0, 60, 8);
  Mixel2RgbmDiver none = deep;
  none.SetDeepStop(false);
  deep.UpdateDecoPlan(nullptr, 0);
  none.UpdateDecoPlan(nullptr, 0);
  EXPECT_GE(deep.GetAscentTime(), none.GetAscentTime() + 60);
}

// Above the stop in dive mode the Mixel body loads gas at the stop depth
// and slows off-gassing by three times the relative break.
TEST(FullRgbmTest, MixelCeilingBreak) {
  Mixel2RgbmDiver diver;
  StartDiveMode(diver);
  diver.SetAscentMode(1);
  Steps(diver, 40.0, 60, 25);
  const double stop = diver.GetStopDepth();
  ASSERT_GE(stop, 6.0);
  diver.Iterate(stop - 2.0, 10, true);
  const Mixel2RgbmBody& body = diver.GetModelBody();
  const double c = diver.GetStopDepth() - 0.6;
  EXPECT_FALSE(body.IsCeilingRespected());
  EXPECT_NEAR(body.GetMaxCeilingBreak(), (c - (stop - 2.0)) / c, 1e-12);
  EXPECT_NEAR(body.GetFullRgbmTissue(0).GetNitrogen().GetPenaltyMultiplier(),
              1.0 + 3.0 * body.GetMaxCeilingBreak(), 1e-12);
  // Back at the stop: the penalty drops to the break itself.
  diver.Iterate(diver.GetStopDepth(), 10, true);
  EXPECT_TRUE(body.IsCeilingRespected());
  EXPECT_NEAR(body.GetFullRgbmTissue(0).GetNitrogen().GetPenaltyMultiplier(),
              1.0 + body.GetMaxCeilingBreak(), 1e-12);
  // The full RGBM body keeps no such penalty.
  FullRgbmDiver full(true);
  StartDiveMode(full);
  full.SetAscentMode(1);
  Steps(full, 40.0, 60, 25);
  full.Iterate(3.0, 10, true);
  EXPECT_EQ(full.GetModelBody().GetFullRgbmTissue(0).GetNitrogen().GetPenaltyMultiplier(), 1.0);
}

TEST(FullRgbmTest, MixelRiskAndNoFlyTime) {
  Mixel2RgbmDiver diver;
  StartDiveMode(diver);
  const Mixel2RgbmBody& body = diver.GetModelBody();
  EXPECT_EQ(body.NoFlyTime(), 0);
  Steps(diver, 30.0, 60, 10);
  diver.UpdateDecoPlan(nullptr, 0);
  const double early = body.GetRisk();
  const int earlyNoFly = body.NoFlyTime();
  Steps(diver, 30.0, 60, 20);
  diver.UpdateDecoPlan(nullptr, 0);
  EXPECT_TRUE(std::isfinite(early));
  EXPECT_GT(early, 0.0);
  EXPECT_GT(body.GetRisk(), early);
  EXPECT_GT(earlyNoFly, 0);
  EXPECT_GT(body.NoFlyTime(), earlyNoFly);
  EXPECT_GE(body.GetRiskTissue(), 0);
  EXPECT_LT(body.GetRiskTissue(), 15);
  EXPECT_GE(body.GetControllingTissue(), 0);
  // The full RGBM body offers no risk of its own.
  FullRgbmDiver full(true);
  StartDiveMode(full);
  EXPECT_EQ(full.GetBody().GetRisk(), -1.0);
  EXPECT_EQ(full.GetBody().NoFlyTime(), full.GetBody().DesatTime());
}

TEST(FullRgbmTest, MixelEndDiveQuantisesTheAltitude) {
  struct Case {
    double altitude;
    double quantised;
  };
  for (const Case& c : {Case{0.0, 0.0}, Case{300.0, 0.0}, Case{301.0, 301.0}, Case{1000.0, 301.0},
                        Case{1501.0, 1501.0}, Case{2500.0, 1501.0}}) {
    Mixel2RgbmDiver diver;
    StartDiveMode(diver, 2, c.altitude);
    Steps(diver, 20.0, 60, 10);
    diver.Iterate(0.0, 60, true);
    const double before = diver.GetBody().GetTissue(0).GetNitrogenPressure();
    diver.endDive();
    const Mixel2RgbmBody& body = diver.GetModelBody();
    EXPECT_EQ(body.GetAltitude(), c.quantised) << c.altitude;
    EXPECT_DOUBLE_EQ(body.GetSurfacePressure(), std::exp(-0.000125 * c.quantised));
    if (c.quantised == 0.0)
      EXPECT_EQ(body.GetFullRgbmTissue(0).GetSurfacePressure(),
                std::exp(-0.000125 * c.altitude));  // tissues left alone
    else
      EXPECT_DOUBLE_EQ(body.GetFullRgbmTissue(0).GetSurfacePressure(), body.GetSurfacePressure());
    EXPECT_GE(body.GetTissue(0).GetNitrogenPressure(), before);
  }
}

TEST(FullRgbmTest, Divers) {
  const FullRgbmDiver full(true);
  const Mixel2RgbmDiver mixel;
  EXPECT_EQ(full.GetAlgorithm(), 1);
  EXPECT_EQ(mixel.GetAlgorithm(), 0);
  EXPECT_TRUE(full.IsSmartSafetyStop());
  EXPECT_FALSE(mixel.IsSmartSafetyStop());
  EXPECT_FALSE(FullRgbmDiver(false).IsSmartSafetyStop());
  for (const DiverAbs* d :
       {static_cast<const DiverAbs*>(&full), static_cast<const DiverAbs*>(&mixel)}) {
    EXPECT_EQ(d->GetSafetyStopDepth(), 6.0);
    EXPECT_EQ(d->GetSafetyStopDepthSetting(), 6.0);
    EXPECT_TRUE(d->IsDeepStop());
    EXPECT_EQ(d->GetTraits().deepStopRule, DeepStopRule::Full);
    EXPECT_EQ(d->GetTraits().continuousCeilingExtra, 1.5);
    EXPECT_TRUE(d->GetTraits().countsDeepStops);
    EXPECT_TRUE(d->GetTraits().brokenDeepStopPenalisesBody);
    EXPECT_TRUE(d->GetTraits().smartSafetyStopInDiveMode);
    EXPECT_TRUE(d->GetTraits().planCopyWithoutSmartSafetyStop);
  }
  EXPECT_TRUE(full.GetTraits().offgasOnlyAtValidDepth);
  EXPECT_FALSE(mixel.GetTraits().offgasOnlyAtValidDepth);
  EXPECT_EQ(mixel.GetTraits().diveModeCeiling, DiveModeCeiling::StopDepthWhileOffgassing);
  EXPECT_TRUE(mixel.GetTraits().decoSafetyStopWhileHolding);
  EXPECT_TRUE(mixel.GetTraits().surfaceIntervalStartsSurface);
  EXPECT_FALSE(full.GetTraits().surfaceIntervalStartsSurface);
  const std::unique_ptr<DiverAbs> code1 = CreateDiver(1);
  ASSERT_NE(dynamic_cast<FullRgbmDiver*>(code1.get()), nullptr);
  EXPECT_TRUE(code1->IsSmartSafetyStop());
  EXPECT_NE(dynamic_cast<Mixel2RgbmDiver*>(CreateDiver(0).get()), nullptr);
}

// A broken deep stop passes its remaining seconds to the body, whose fast
// compartments then have lower limits.
TEST(FullRgbmTest, BrokenDeepStopPenalisesTheBody) {
  FullRgbmDiver diver(true);
  StartDiveMode(diver);
  diver.Iterate(40.0, 60, true);
  ASSERT_EQ(diver.GetDeepStopDepth(), 20.0);
  const double m0 = diver.GetModelBody().GetFullRgbmTissue(0).GetM0();
  diver.Iterate(20.0, 30, true);  // at the stop for half of it
  diver.Iterate(16.0, 10, true);  // broken
  EXPECT_EQ(diver.GetModelBody().GetDeepStopViolation(), 30);
  EXPECT_EQ(diver.GetCompletedDeepStops(), 1);
  EXPECT_DOUBLE_EQ(diver.GetModelBody().GetFullRgbmTissue(0).GetM0(),
                   m0 * (1.0 - 0.15 * 30.0 / 420.0));
  TrimixRGBM record;
  FullRgbmBody body = StartedBody<FullRgbmBody>(record);
  body.AddDeepStopViolation(1000);
  EXPECT_EQ(body.GetDeepStopViolation(), 420);
  EXPECT_DOUBLE_EQ(body.GetFullRgbmTissue(0).GetM0(), 4500.0 * 0.85);
  EXPECT_DOUBLE_EQ(body.GetFullRgbmTissue(6).GetM0(), 1416.0);
}

}  // namespace
