// The body and tissue frame: the single-gas compartment, the repetitive-dive
// record, the Catmull-Rom copy between models, ceiling breaks and the
// isobaric counter-diffusion check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "nerith/BuhlmannBody.h"
#include "nerith/DiverBodyAbs.h"
#include "nerith/Precondition.h"
#include "nerith/TrimixRGBM.h"
#include "nerith/TrimixSubTissue.h"

using namespace Nerith;

namespace {

// A model body of nine tissues, the least a model must supply to the frame.
class NineTissueBody : public DiverBodyAbs {
 public:
  // Plain storage behind the tissue interface, so that a test can compare the copied pressures
  // field by field. Half-times are in seconds.
  struct Tissue : TissueAbs {
    double n2 = 0, he = 0, n2HalfTime = 0, heHalfTime = 0;
    double GetNitrogenPressure() const override { return n2; }
    double GetHeliumPressure() const override { return he; }
    void SetNitrogenPressure(double p) override { n2 = p; }
    void SetHeliumPressure(double p) override { he = p; }
    double GetNitrogenHalfTime() const override { return n2HalfTime; }
    double GetHeliumHalfTime() const override { return heHalfTime; }
  };

  // Takes nitrogen half-times in minutes and derives the helium ones by dividing by 2.65, so 4
  // minutes becomes 240 s for nitrogen and about 91 s for helium.
  explicit NineTissueBody(const std::array<double, 9>& minutes) {
    for (int i = 0; i < 9; ++i) {
      tissues[i].n2HalfTime = minutes[i] * 60.0;
      tissues[i].heHalfTime = minutes[i] * 60.0 / 2.65;
    }
  }
  int GetNumberOfTissues() const override { return 9; }
  // at() throws on an index outside 0 to 8 instead of reading past the array.
  TissueAbs& GetTissue(int i) override { return tissues.at(i); }
  const TissueAbs& GetTissue(int i) const override { return tissues.at(i); }
  void SetOxygenLevel(double cns, double otu) override { oxygen.SetLevel(cns, otu); }
  // The simulation methods do nothing, because the copy test needs only half-times, pressures and
  // the oxygen load.
  void StartNewDive(bool, int, double, int, TrimixRGBM*) override {}
  void Iterate(double, int, bool, double) override {}
  int NoDecTime() const override { return 0; }
  int DesatTime() const override { return 0; }
  double Level(int, double&) const override { return 0.0; }
  const OxygenAbs& GetOxygen() const override { return oxygen; }
  bool IsGasSwitchNotifyCheckEnabled() const override { return false; }
  void UpdateFactors() override {}

  std::array<Tissue, 9> tissues;
  TrimixOxygen oxygen;
};

// Gives each test a body whose dive has been started at sea level without a repetitive-dive
// record, so no earlier dive influences the pressures compared.
BuhlmannBody FreshBody() {
  BuhlmannBody body;
  body.StartNewDive(true, 2, 0.0, 0, nullptr);
  return body;
}

TEST(TrimixSubTissueTest, GasExchangeAndOverflow) {
  TrimixSubTissue t;
  // On-gassing takes a 300 s half-time and off-gassing 600 s, so the two directions can be told
  // apart. The last argument is the scale used by the overflow check below.
  t.SetFactors(300.0, 600.0, 2000.0, 1.5, 8);
  t.SetPressure(1000.0);
  // One half-time covers half of the 1000 mbar difference. The call only computes the change: the
  // next one still starts from 1000 mbar.
  EXPECT_NEAR(t.PressureChange(300.0, 2000.0), 500.0, 1e-9);
  EXPECT_NEAR(t.PressureChange(600.0, 0.0), -500.0, 1e-9);  // the off-gassing half-time
  t.Iterate(300.0, 0.0, false);
  EXPECT_EQ(t.GetPressure(), 1000.0);    // off-gassing not allowed
  t.SetDefaultIterationTime(1200, 1.0);  // off-gassing twice as slow
  // The 1200 s step is exactly one slowed half-time (2 * 600 s), which halves 1000 mbar to 500.
  t.IterateDefaultTime(0.0, true);
  EXPECT_NEAR(t.GetPressure(), 500.0, 1e-9);
  EXPECT_THROW(t.SetDefaultIterationTime(60, 3.02), PreconditionError);
  EXPECT_THROW(t.SetDefaultIterationTime(60, -0.01), PreconditionError);

  // Scale 8: overflow beyond 65000 / 8 = 8125 mbar, kept until SetFactors.
  t.SetPressure(8125.0);
  // Surroundings and tissue have the same pressure, so the step moves no gas and the flag depends
  // only on the value just set. 8125 * 8 is exactly 65000 and still passes; 8126 * 8 = 65008 does
  // not.
  t.IterateDefaultTime(8125.0, true);
  EXPECT_FALSE(t.IsOverflow());
  t.SetPressure(8126.0);
  t.IterateDefaultTime(8126.0, true);
  EXPECT_TRUE(t.IsOverflow());
  t.SetPressure(100.0);
  t.IterateDefaultTime(100.0, true);
  EXPECT_TRUE(t.IsOverflow());
  t.SetFactors(300.0, 600.0, 2000.0, 1.5, 8);
  EXPECT_FALSE(t.IsOverflow());
}

TEST(TrimixSubTissueTest, NoDecompressionAndDesaturationTimes) {
  TrimixSubTissue t;
  t.SetFactors(600.0, 900.0, 2000.0, 1.5, 1);
  t.SetPressure(2000.0);
  // With these factors the limit is 2000 mbar. A tissue already there has no time left, which is
  // reported as -1, distinct from a time of 0.
  EXPECT_EQ(t.NoDecTime(3000.0), -1);
  t.SetPressure(1000.0);
  // Exposed to 2000 mbar, the tissue approaches the limit without ever passing it, so the result
  // is the ceiling value 12000 rather than a computed time.
  EXPECT_EQ(t.NoDecTime(2000.0), 12000);
  // Half the way to 3000 mbar takes one half-time.
  EXPECT_NEAR(t.NoDecTime(3000.0), 600, 1);
  EXPECT_EQ(t.DesatTime(1000.0), 0);
  // The excess over the surface pressure is four times 24.0792 mbar. Two half-times of 900 s
  // quarter it, and the remainder of 24.0792 mbar counts as desaturated.
  t.SetPressure(1000.0 + 4 * 24.0792);
  EXPECT_NEAR(t.DesatTime(1000.0), 1800, 1);  // two off-gassing half-times
}

TEST(TrimixRgbmTest, SeriesBoundaries) {
  TrimixRGBM r;
  // A surface interval under one minute leaves no repetitive dive: the depth of 30 m and the day
  // count of 2 are dropped, the factor is neutral and the maximum depth reads 1000.
  r.Set(59, 30.0, 2);
  EXPECT_EQ(r.GetMaxDepth(), 1000.0);
  EXPECT_EQ(r.GetMultiDayCount(), 0);
  EXPECT_EQ(r.GetNitrogenFactor(), 1.0);

  r.Set(3600, 5.0, 2);  // a shallow previous dive counts as 10 m
  EXPECT_EQ(r.GetSurfaceMinutes(), 60);
  EXPECT_EQ(r.GetPreviousMaxDepth(), 10.0);
  EXPECT_EQ(r.GetMaxDepth(), 10.0);
  // After 60 minutes nitrogen is still reduced to about 0.858, whereas the helium term below has
  // practically returned to 1, since exp(-1600 / 150) is only about 0.00002.
  EXPECT_NEAR(r.GetNitrogenSurface(), 1.0 - 0.3 * std::exp(-900.0 / 1200.0), 1e-12);
  EXPECT_NEAR(r.GetNitrogenMultiDay(), 0.8 + 0.2 * std::exp(-2.0 / 7.0), 1e-12);
  EXPECT_NEAR(r.GetHeliumSurface(), 1.0 - 0.23 * std::exp(-1600.0 / 150.0), 1e-12);
  EXPECT_NEAR(r.GetHeliumMultiDay(), 0.92 + 0.08 * std::exp(-1.0), 1e-12);
  EXPECT_EQ(r.GetNitrogenProfile(), 1.0);

  // Twelve hours later the series goes on and the day count rises from 2 to 3. A 36 hour interval
  // resets the count, and 72 hours clear the whole record to the same maximum depth of 1000 as the
  // first case.
  r.Update(12 * 3600, 20.0);
  EXPECT_EQ(r.GetMultiDayCount(), 3);
  r.Update(36 * 3600, 20.0);
  EXPECT_EQ(r.GetMultiDayCount(), 0);
  r.Update(72 * 3600, 20.0);
  EXPECT_EQ(r.GetMaxDepth(), 1000.0);
  EXPECT_EQ(r.GetPreviousMaxDepth(), 0.0);
  EXPECT_EQ(r.GetSurfaceMinutes(), 0);
}

TEST(TrimixRgbmTest, DeeperThanThePreviousDiveLowersTheFactors) {
  TrimixRGBM r;
  r.Set(3600, 20.0, 0);
  // The return value tells whether the depth lowered the factors. 15 m stays within the 20 m of
  // the previous dive and changes nothing; 40 m exceeds it.
  EXPECT_FALSE(r.UpdateMaxDepth(15.0));
  EXPECT_TRUE(r.UpdateMaxDepth(40.0));
  const double x = 1.0 - std::exp(-1.0);
  // x is about 0.632. The nitrogen time term is exp(0) = 1, so nitrogen takes the full reduction
  // to about 0.747, while helium is damped by exp(-0.8) and only falls to about 0.909.
  EXPECT_NEAR(r.GetNitrogenProfile(), 1.0 - 0.4 * x * std::exp(-0.0), 1e-12);
  EXPECT_NEAR(r.GetHeliumProfile(), 1.0 - 0.32 * x * std::exp(-400.0 / 500.0), 1e-12);
  EXPECT_NEAR(
      r.GetNitrogenFactor(),
      0.45 * r.GetNitrogenSurface() + 0.35 * r.GetNitrogenProfile() + 0.2 * r.GetNitrogenMultiDay(),
      1e-12);
  // Slow compartments are not reduced; fast ones in proportion; the mixture
  // weights helium (rounded up) against nitrogen.
  const TrimixMixture trimix(18, 45, 1.4, false, true, 0.0);
  // The arguments are the nitrogen and helium half-times in seconds. At 4800 and 1600 s the
  // reduction has faded out completely.
  EXPECT_EQ(r.CalculateFinalFactor(4800.0, 1600.0, trimix), 1.0);
  // 2400 s is half of 4800 s and 800 s half of 1600 s, so half of the reduction is taken back: a
  // factor of 0.8 would become 0.9. The weights for 18/45 are 46 for helium and 37 for nitrogen,
  // 83 together.
  const double fN2 = r.GetNitrogenFactor() + (1.0 - r.GetNitrogenFactor()) * 0.5;
  const double fHe = r.GetHeliumFactor() + (1.0 - r.GetHeliumFactor()) * 0.5;
  EXPECT_NEAR(r.CalculateFinalFactor(2400.0, 800.0, trimix), (fHe * 46 + fN2 * 37) / 83.0, 1e-12);
  // Pure oxygen has no inert gas to weigh, which would leave a zero divisor; the nitrogen factor
  // alone is the result.
  EXPECT_NEAR(r.CalculateFinalFactor(2400.0, 800.0, TrimixMixture(100, 0, 1.4, false, true, 0.0)),
              fN2, 1e-12);

  // 1/6 is the threshold, where the logarithm is zero. 1/3 is twice that and gives 0.05 * ln 2,
  // about 0.035.
  r.AddPenalty(1.0 / 6.0);
  EXPECT_EQ(r.GetPenalty(), 0.0);
  r.AddPenalty(1.0 / 3.0);
  EXPECT_NEAR(r.GetPenalty(), 0.05 * std::log(2.0), 1e-12);
}

TEST(TissueInterpolationTest, CatmullRomThroughTheTable) {
  const TissueData table[] = {{0.0, 100.0}, {1.0, 200.0}, {2.0, 300.0}, {3.0, 400.0}, {4.0, 800.0}};
  // Table points must come back exactly, not just closely, because the copy test compares equal
  // half-times with EXPECT_EQ. Positions outside the table take the nearest end value.
  for (const TissueData& p : table) EXPECT_EQ(InterpolateTissuePressure(p.x, table, 5), p.y);
  EXPECT_EQ(InterpolateTissuePressure(-5.0, table, 5), 100.0);
  EXPECT_EQ(InterpolateTissuePressure(9.0, table, 5), 800.0);
  // Equally spaced points on a line reproduce the line.
  EXPECT_NEAR(InterpolateTissuePressure(1.5, table, 5), 250.0, 1e-12);
  // The last segment has no neighbour beyond it and a steeper rise than the one before; the curve
  // must still not leave the range of its two end points.
  const double between = InterpolateTissuePressure(3.5, table, 5);
  EXPECT_GT(between, 400.0);
  EXPECT_LT(between, 800.0);
  // A single entry leaves no segment to interpolate, so its value holds at any position.
  EXPECT_EQ(InterpolateTissuePressure(0.3, table, 1), 100.0);
}

TEST(CopyTissuePressuresTest, SixteenToNineTissues) {
  BuhlmannBody source = FreshBody();
  source.SetGas(18, 45, 1.4, false, false);
  source.Iterate(40.0, 1200, true, 0.0);
  source.SetOxygenLevel(12.0, 34.0);
  // Four half-times of the ZH-L16C table, the others between or beyond them.
  NineTissueBody target({4.0, 6.0, 12.5, 30.0, 77.0, 100.0, 239.0, 635.0, 900.0});
  target.CopyTissuePressures(source);
  for (int i : {0, 2, 6, 7}) {
    // Pairs each target tissue with the source compartment of the same half-time: 4 min is index 0
    // in both, 12.5 min index 2 in both, 239 min index 6 against 11, and 635 min index 7 against
    // 15.
    const int s = i == 0 ? 0 : i == 2 ? 2 : i == 6 ? 11 : 15;
    EXPECT_EQ(target.tissues[i].n2, source.GetTissue(s).GetNitrogenPressure()) << i;
  }
  // Between ZH-L16C compartments 1 and 2 (4 and 8 min) the nitrogen pressure
  // lies between theirs; beyond the slowest it is the slowest.
  EXPECT_LT(target.tissues[1].n2, source.GetTissue(0).GetNitrogenPressure());
  EXPECT_GT(target.tissues[1].n2, source.GetTissue(1).GetNitrogenPressure());
  EXPECT_EQ(target.tissues[8].n2, source.GetTissue(15).GetNitrogenPressure());
  EXPECT_GT(target.tissues[0].he, 0.0);
  // The copy also carries the oxygen load over, so changing models keeps CNS and OTU.
  EXPECT_EQ(target.GetOxygen().GetCNS(), 12.0);
  EXPECT_EQ(target.GetOxygen().GetOTU(), 34.0);

  // And back: ZH-L16C compartments outside the nine half-times get the end values.
  BuhlmannBody back = FreshBody();
  back.CopyTissuePressures(target);
  EXPECT_EQ(back.GetTissue(0).GetNitrogenPressure(), target.tissues[0].n2);
  // Compartment 15 has 635 minutes, the half-time of target tissue 7, so it does not take the
  // value of the 900 minute tissue at the end.
  EXPECT_EQ(back.GetTissue(15).GetNitrogenPressure(), target.tissues[7].n2);
}

TEST(CeilingBreakTest, AboveTheCeilingLoadsAtItAndSlowsOffgassing) {
  BuhlmannBody broken = FreshBody();
  BuhlmannBody atCeiling = FreshBody();
  broken.Iterate(5.0, 60, true, 6.0);
  atCeiling.Iterate(6.0, 60, true, 0.0);
  // The last argument of Iterate is the ceiling in metres. Of the 1 m break 0.6 m is tolerated,
  // leaving 0.4 m, taken relative to 6 - 0.6 = 5.4 m: about 0.074.
  EXPECT_NEAR(broken.GetMaxCeilingBreak(), 0.4 / 5.4, 1e-12);
  EXPECT_FALSE(broken.IsCeilingRespected());
  for (int i = 0; i < 16; ++i)
    EXPECT_DOUBLE_EQ(broken.GetTissue(i).GetNitrogenPressure(),
                     atCeiling.GetTissue(i).GetNitrogenPressure());
  const double r = 0.4 / 5.4;
  // While the diver is above the ceiling the break counts threefold, so off-gassing half-times
  // stretch by a factor of about 1.22; back below it, the factor is about 1.07 until the surface
  // clears it.
  EXPECT_NEAR(broken.GetBuhlmannTissue(3).GetNitrogen().GetPenaltyMultiplier(), 1.0 + 3.0 * r,
              1e-12);
  // Within 0.6 m above the ceiling nothing is recorded; below it the penalty
  // drops to the plain break.
  broken.Iterate(5.6, 60, true, 6.0);
  // At 5.6 m the diver is still above the 6 m ceiling, so it is not respected even though the
  // recorded maximum does not grow.
  EXPECT_FALSE(broken.IsCeilingRespected());
  EXPECT_NEAR(broken.GetMaxCeilingBreak(), r, 1e-12);
  broken.Iterate(7.0, 60, true, 6.0);
  EXPECT_TRUE(broken.IsCeilingRespected());
  EXPECT_NEAR(broken.GetBuhlmannTissue(3).GetNitrogen().GetPenaltyMultiplier(), 1.0 + r, 1e-12);
  broken.StartSurface();
  EXPECT_EQ(broken.GetMaxCeilingBreak(), 0.0);
  EXPECT_EQ(broken.GetBuhlmannTissue(3).GetNitrogen().GetPenaltyMultiplier(), 1.0);
}

TEST(GasSwitchTest, IsobaricCounterDiffusion) {
  BuhlmannBody body = FreshBody();
  ASSERT_TRUE(body.SetGas(18, 45, 1.4, false, true));
  body.Iterate(21.0, 60, true, 0.0);
  // 18/45 to 50 %: nitrogen up, helium down by a geometric mean of about 735 mbar.
  const double ambient = 3.1 - BUHLMANN_WATER_VAPOUR;
  // Nitrogen rises from 37 % to 50 % and helium falls from 45 % to 0; the gradient is the
  // geometric mean of both partial pressure changes in mbar.
  const double g = std::sqrt(ambient * 1000 * (0.50 - 0.37) * ambient * 1000 * 0.45);
  // The gradient has to lie in this window for the expectations below: a penalty is set, but the
  // penalty factor, which starts at 750, stays 0.
  ASSERT_GT(g, 350.0);
  ASSERT_LT(g, 750.0);
  const TrimixMixture nitrox(50, 0, 1.6, false, true, 0.0);
  // Asking about a switch only evaluates it and leaves the penalty at 0. SetGas then records the
  // penalty and returns false as a warning, not as a refusal.
  EXPECT_FALSE(body.IsGasSwitchNotified(nitrox));
  EXPECT_EQ(body.GetIcdPenalty(), 0);
  EXPECT_FALSE(body.SetGas(nitrox, true));
  EXPECT_EQ(body.GetIcdPenalty(), static_cast<int>(g / 15.0));
  EXPECT_EQ(body.GetIcdPenaltyFactor(), 0.0);
  EXPECT_EQ(body.GetMixture().GetOxygenPercent(), 50);  // switched nevertheless

  // A larger gradient also sets the penalty factor.
  BuhlmannBody deep = FreshBody();
  deep.SetGas(10, 70, 1.4, false, true);
  deep.Iterate(40.0, 60, true, 0.0);
  const double p = (5.0 - BUHLMANN_WATER_VAPOUR) * 1000.0;
  const double big = std::sqrt(p * (0.50 - 0.20) * p * 0.70);
  EXPECT_FALSE(deep.SetGas(50, 0, 1.6, false, true));
  // The gradient here is about 2260 mbar; divided by 15 that would be 150, so the penalty is held
  // at 60. The factor is about 1.0 and stays under its own cap of 1.5.
  EXPECT_EQ(deep.GetIcdPenalty(), 60);
  EXPECT_NEAR(deep.GetIcdPenaltyFactor(), std::min(1.5, (big - 750.0) / 1500.0), 1e-9);

  // At 10 m and shallower every switch passes without penalties.
  BuhlmannBody shallow = FreshBody();
  shallow.SetGas(18, 45, 1.4, false, true);
  shallow.Iterate(10.0, 60, true, 0.0);
  // At 10 m the same switch still has a gradient of about 470 mbar, within the window that drew a
  // penalty at 21 m, so it is the depth that lets it pass.
  EXPECT_TRUE(shallow.IsGasSwitchNotified(nitrox));
  EXPECT_TRUE(shallow.SetGas(nitrox, true));
  EXPECT_EQ(shallow.GetIcdPenalty(), 0);
  EXPECT_EQ(shallow.GetIcdPenaltyFactor(), 0.0);
}

TEST(GasSwitchTest, BottomGasAndClosedCircuitAtTheSurface) {
  BuhlmannBody body = FreshBody();
  body.SetGas(21, 0, 1.3, true, true);
  // The gas is set before the first step, while the body is still at the surface. Changing to open
  // circuit at 30 m clears this state, but the mixture stored for the maximum depth stays the
  // closed-circuit one.
  EXPECT_TRUE(body.IsClosedCircuitAtSurface());
  body.Iterate(30.0, 60, true, 0.0);
  EXPECT_EQ(body.GetMaxDepthMixture().IsClosedCircuit(), true);
  body.SetGas(32, 0, 1.4, false, true);
  EXPECT_FALSE(body.IsClosedCircuitAtSurface());
  // Switching above the maximum depth keeps the bottom gas.
  EXPECT_EQ(body.GetMaxDepthMixture().GetOxygenPercent(), 21);
  EXPECT_THROW(body.SetAltitude(-1.0), PreconditionError);
  EXPECT_THROW(body.SetAltitude(6000.0), PreconditionError);  // below half an atmosphere
}

}  // namespace
