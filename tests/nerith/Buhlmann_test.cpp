// The Bühlmann ZH-L16C model: coefficients about the surface, the body step
// against the independent reference, gradient factors (and values the model
// ignores), the factor update cadence, the time searches and levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "TestDivers.h"
#include "nerith/BuhlmannDiver.h"
#include "nerith/Precondition.h"
#include "nerith_reference.h"

using namespace Nerith;

namespace {

BuhlmannBody FreshBody(double altitude = 0.0) {
  BuhlmannBody body;
  body.StartNewDive(true, 2, altitude, 0, nullptr);
  return body;
}

TEST(BuhlmannTest, FreshBodyAtSeaLevel) {
  const BuhlmannBody body = FreshBody();
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(body.GetTissue(i).GetNitrogenPressure(), 0.9373 * 790.0, 1e-9);
    EXPECT_EQ(body.GetTissue(i).GetHeliumPressure(), 0.0);
    double share = -1.0;
    EXPECT_EQ(body.Level(i, share), 0.0);
    EXPECT_EQ(share, 0.0);
  }
  EXPECT_EQ(body.NoDecTime(), 6000);
  EXPECT_EQ(body.DesatTime(), 0);
  EXPECT_EQ(body.GetCeiling(), 0.0);
  EXPECT_EQ(body.GetGfAnchorDepth(), 20.0);
  const TrimixSubTissue& first = body.GetBuhlmannTissue(0).GetNitrogen();
  EXPECT_NEAR(first.GetM0(), 3240.1, 0.05);
  EXPECT_NEAR(first.GetSlope(), 1.9802, 0.0001);
  EXPECT_EQ(first.GetHalfTimeOn(), 240.0);
  EXPECT_EQ(body.GetNumberOfTissues(), 16);
  EXPECT_THROW(body.GetTissue(16), PreconditionError);
  double share = 0.5;
  EXPECT_EQ(body.Level(-1, share), 0.0);
  EXPECT_EQ(share, 0.5);  // untouched outside the body
  EXPECT_FALSE(body.GetSafetyRounding());
}

TEST(BuhlmannTest, AltitudeLowersTheSurfaceSaturationAndTheLimits) {
  const BuhlmannBody body = FreshBody(2000.0);
  const double surface = std::exp(-0.25);
  EXPECT_DOUBLE_EQ(body.GetSurfacePressure(), surface);
  EXPECT_NEAR(body.GetTissue(3).GetNitrogenPressure(), (surface - 0.0627) * 790.0, 1e-9);
  EXPECT_NEAR(body.GetBuhlmannTissue(3).GetNitrogen().GetM0(), (surface / 0.7825 + 0.7562) * 1000.0,
              1e-9);
}

// Each reference case, fed to the body in 60-s steps, gives the reference's
// compartment pressures, ceiling, no-decompression and desaturation times,
// CNS and OTU.
TEST(BuhlmannTest, MatchesTheIndependentReference) {
  for (int k = 0; k < kNerithRefCaseCount; ++k) {
    const NerithRefCase& c = kNerithRefCases[k];
    BuhlmannDiver diver;
    diver.SetPlannerMode(false);
    diver.StartNewDive(2, c.altitude, 0, nullptr);
    if (c.setGas) {
      ASSERT_TRUE(diver.SetGas(c.oxygen, c.helium, 1.4, false, true));
    }
    if (c.gfLow > 0.0) diver.SetGradientFactors(c.gfLow, c.gfHigh);
    const DiverBodyAbs& body = diver.GetBody();
    for (int s = 0; s < c.steps; ++s) {
      diver.Iterate(c.depth, 60, true);
      const NerithRefStep& r = c.step[s];
      SCOPED_TRACE(std::string(c.name) + " minute " + std::to_string(s + 1));
      for (int t = 0; t < 16; ++t) {
        EXPECT_NEAR(body.GetTissue(t).GetNitrogenPressure(), r.n2[t], 1e-9 * r.n2[t]) << t;
        EXPECT_NEAR(body.GetTissue(t).GetHeliumPressure(), r.he[t], 1e-9 * (1.0 + r.he[t])) << t;
        double share = 0.0;
        EXPECT_NEAR(body.Level(t, share), r.level[t], 1e-9 * (1.0 + r.level[t])) << t;
        EXPECT_NEAR(share, r.heliumShare[t], 1e-9) << t;
      }
      EXPECT_NEAR(body.GetCeiling(), r.ceiling, 1e-9 * (1.0 + r.ceiling));
      EXPECT_EQ(body.NoDecTime(), r.noDecTime);
      EXPECT_EQ(body.DesatTime(), r.desatTime);
      EXPECT_NEAR(body.GetOxygen().GetCNS(), r.cns, 1e-12 * (1.0 + r.cns));
      EXPECT_NEAR(body.GetOxygen().GetOTU(), r.otu, 1e-12 * (1.0 + r.otu));
    }
  }
}

TEST(BuhlmannTest, EqualGradientFactorsGiveThePlainBuhlmannCeiling) {
  BuhlmannDiver diver;
  diver.SetPlannerMode(false);
  diver.StartNewDive(2, 0.0, 0, nullptr);
  diver.SetGradientFactors(1.0, 1.0);
  diver.SetGas(21, 35, 1.4, false, true);
  for (int i = 0; i < 30; ++i) diver.Iterate(50.0, 60, true);
  const BuhlmannBody& body = diver.GetModelBody();
  ASSERT_GT(body.GetCeiling(), 0.0);
  double deepest = 0.0;
  for (int t = 0; t < 16; ++t) {
    const BuhlmannTissue& tissue = body.GetBuhlmannTissue(t);
    EXPECT_NEAR(tissue.Ceiling(1.0, 1.0, 20.0), tissue.LowCeiling(1.0), 1e-9) << t;
    deepest = std::max(deepest, tissue.LowCeiling(1.0));
  }
  EXPECT_NEAR(body.GetCeiling(), deepest, 1e-9);
  EXPECT_LT(body.NoDecTime(), 0);
}

// The body's ceiling after every step is, to the bit, the deepest of the
// tissues' own Ceiling for the body's factors and anchor: through descents
// and ascents, trimix and a switch to a lean gas, factor sets (a line
// without rise among them), anchors, altitude and plan copies' ascents.
TEST(BuhlmannTest, TheBodyCeilingIsExactlyTheDeepestTissueCeiling) {
  const struct {
    double low, high, altitude;
    int oxygen, helium;
  } cases[] = {
      {0.3, 0.85, 0.0, 21, 0},    {1.0, 1.0, 0.0, 18, 45}, {0.05, 1.0, 0.0, 21, 0},
      {0.2, 0.7, 2500.0, 21, 35}, {0.5, 0.5, 0.0, 10, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.high));
    BuhlmannDiver diver;
    diver.SetPlannerMode(false);
    diver.StartNewDive(2, c.altitude, 0, nullptr);
    diver.SetGradientFactors(c.low, c.high);
    diver.SetGas(c.oxygen, c.helium, 1.4, false, true);
    int checked = 0, deco = 0;
    const auto check = [&](const BuhlmannDiver& d) {
      const BuhlmannBody& body = d.GetModelBody();
      double deepest = 0.0;
      for (int t = 0; t < 16; ++t)
        deepest =
            std::max(deepest, body.GetBuhlmannTissue(t).Ceiling(body.GetGfLow(), body.GetGfHigh(),
                                                                body.GetGfAnchorDepth()));
      EXPECT_EQ(body.GetCeiling(), deepest) << body.GetElapsed();
      ++checked;
      if (deepest > 0.0) ++deco;
    };
    for (int t = 0; t < 2400; t += 20) {
      const double depth = t < 600    ? t * 0.1
                           : t < 1500 ? 60.0
                                      : std::max(0.0, 60.0 - (t - 1500) * 0.05);
      if (t == 1800) diver.SetGas(50, 0, 1.6, false, false);
      diver.Iterate(depth, 20, true);
      check(diver);
      if (t % 300 == 0) {
        // A plan copy's ascent, step by step as IterateAscent takes them.
        std::unique_ptr<DiverAbs> plan = diver.Clone();
        auto& copy = static_cast<BuhlmannDiver&>(*plan);
        copy.SetPlannerMode(true);
        for (int step = 0; step < 200 && copy.GetDepth() > 0.0; ++step) {
          copy.Iterate(0.0, step % 3 == 0 ? 10 : 2, true);
          check(copy);
        }
      }
    }
    EXPECT_GT(deco, checked / 4);
  }
}

TEST(BuhlmannTest, GradientFactorsOutsideTheRangeAreIgnored) {
  BuhlmannBody body = FreshBody();
  body.SetGradientFactors(0.2, 0.9);
  for (auto [low, high] : {std::pair{0.0, 0.5},
                           {-0.1, 0.5},
                           {0.9, 0.8},
                           {0.5, 1.1},
                           {NAN, 0.9},
                           {0.2, NAN},
                           {INFINITY, INFINITY}}) {
    body.SetGradientFactors(low, high);
    EXPECT_EQ(body.GetGfLow(), 0.2) << low << "/" << high;
    EXPECT_EQ(body.GetGfHigh(), 0.9);
  }
  body.SetGradientFactors(0.05, 1.0);
  EXPECT_EQ(body.GetGfLow(), 0.05);
}

// With a very low low factor and a high high factor the allowed pressure at
// the anchor falls below the one at the surface for fast compartments; the
// ceiling then is the constant-low one, not 0.
TEST(BuhlmannTest, AnchorLineWithoutRiseFallsBackToTheLowCeiling) {
  BuhlmannTissue tissue;
  tissue.SetNitrogen(240.0, (1.0 / 0.505 + 1.2599) * 1000.0, 1.0 / 0.505);
  tissue.SetHelium(90.6, (1.0 / 0.4245 + 1.7424) * 1000.0, 1.0 / 0.4245);
  tissue.SetAltitudeFactor(1.0);
  tissue.SetNitrogenPressure(3500.0);
  tissue.UpdateFactors(1.0);
  const double low = tissue.LowCeiling(0.05);
  EXPECT_GT(low, 20.0);
  EXPECT_DOUBLE_EQ(tissue.Ceiling(0.05, 1.0, 20.0), low);
  // With a rising line the shallower of the two holds.
  EXPECT_LT(tissue.Ceiling(0.3, 0.85, 20.0), tissue.LowCeiling(0.3) + 1e-12);
  EXPECT_GT(tissue.Ceiling(0.3, 0.85, 20.0), 0.0);
}

TEST(BuhlmannTest, GradientFactorsSurviveTheStartOfADive) {
  BuhlmannDiver diver;
  diver.SetGradientFactors(0.45, 0.75);
  diver.StartNewDive(2, 0.0, 0, nullptr);
  EXPECT_EQ(diver.GetModelBody().GetGfLow(), 0.45);
  EXPECT_EQ(diver.GetModelBody().GetGfHigh(), 0.75);
}

TEST(BuhlmannTest, LimitsFollowThePressuresOncePerMinute) {
  BuhlmannBody body = FreshBody();
  body.SetGas(18, 45, 1.4, false, true);
  const double nitrogenOnly = body.GetBuhlmannTissue(0).GetA();
  body.Iterate(50.0, 30, true, 0.0);
  EXPECT_EQ(body.GetBuhlmannTissue(0).GetA(), nitrogenOnly);
  body.Iterate(50.0, 30, true, 0.0);
  const BuhlmannTissue& t = body.GetBuhlmannTissue(0);
  EXPECT_GT(t.GetA(), nitrogenOnly);  // helium's limit is higher
  // Mixed from the pressures before the second step's loading.
  EXPECT_LT(t.GetA(), t.CalculateOverMixFraction(t.GetNitrogen().GetM0(), t.GetHelium().GetM0()));
  EXPECT_NEAR(t.GetSurfaceLimit(), (t.GetA() - 1000.0) * 0.85 + 1000.0, 1e-9);
}

TEST(BuhlmannTest, DecompressionAndTheTimes) {
  BuhlmannBody body = FreshBody();
  body.Iterate(40.0, 1800, true, 0.0);
  EXPECT_EQ(body.NoDecTime(), -1);
  EXPECT_GT(body.GetCeiling(), 3.0);
  const int desat = body.DesatTime();
  EXPECT_GT(desat, 12 * 3600);
  EXPECT_GT(body.NoFlyTime(), 0);
  EXPECT_EQ(FreshBody().NoFlyTime(), 0);
  for (int i = 0; i < 16; ++i) {
    double share = 0.0;
    EXPECT_GT(body.Level(i, share), 0.0);
  }
  EXPECT_FALSE(body.IsOutOfRange());
  // A short stay keeps the no-decompression time positive and on the
  // search's grid (the middle of a 60-s interval) or at the cap.
  BuhlmannBody shallow = FreshBody();
  shallow.Iterate(18.0, 600, true, 0.0);
  const int ndl = shallow.NoDecTime();
  EXPECT_GT(ndl, 0);
  EXPECT_TRUE(ndl == 6000 || ndl % 60 == 30) << ndl;
}

TEST(BuhlmannTest, DiveModeLoadsAtTheStopDepthAboveIt) {
  // The same dive by the Bühlmann diver and by a variant that tells its
  // body no ceiling; both then skip a stop of more than 6 m.
  DiverTraits noCeiling = BuhlmannDiver::Traits();
  noCeiling.diveModeCeiling = DiveModeCeiling::None;
  BuhlmannDiver diver;
  NerithTest::VariantDiver plain(noCeiling);
  for (DiverAbs* d : {static_cast<DiverAbs*>(&diver), static_cast<DiverAbs*>(&plain)}) {
    d->SetPlannerMode(false);
    d->StartNewDive(2, 0.0, 0, nullptr);
    d->SetAscentMode(1);
    for (int i = 0; i < 30; ++i) d->Iterate(45.0, 60, true);
  }
  ASSERT_GT(diver.GetStopDepth(), 6.0);
  for (int t = 0; t < 16; ++t)
    ASSERT_EQ(diver.GetBody().GetTissue(t).GetNitrogenPressure(),
              plain.GetBody().GetTissue(t).GetNitrogenPressure());
  diver.Iterate(3.0, 60, true);
  plain.Iterate(3.0, 60, true);
  EXPECT_EQ(diver.GetBody().GetDepth(), 3.0);
  EXPECT_GT(diver.GetBody().GetMaxCeilingBreak(), 0.0);
  EXPECT_FALSE(diver.GetBody().IsCeilingRespected());
  EXPECT_EQ(plain.GetBody().GetMaxCeilingBreak(), 0.0);
  // Off-gassing towards the stop depth, not towards 3 m.
  for (int t = 0; t < 4; ++t)
    EXPECT_GT(diver.GetBody().GetTissue(t).GetNitrogenPressure(),
              plain.GetBody().GetTissue(t).GetNitrogenPressure())
        << t;
}

}  // namespace
