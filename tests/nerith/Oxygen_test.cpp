// Oxygen exposure: the stepwise bands, the interpolated limits, release at
// the surface and the oxygen load factor.
#include "nerith/OxygenAbs.h"

#include <gtest/gtest.h>

#include <cmath>

using Nerith::FullRgbmOxygen;
using Nerith::TrimixOxygen;

namespace {

TEST(OxygenTest, TrimixBands) {
  struct Case {
    double ppO2;
    double cns;
    double otu;
  };
  // The partial pressures are in mbar and each band includes its lower edge: 1599 still counts
  // 2.22 % for the minute, while 1600 already jumps to 20 %, and 499 adds nothing where 500 adds
  // 0.14 %.
  for (const Case& c : {Case{1599, 2.22, 1.92}, Case{1600, 20.0, 2.01}, Case{499, 0.0, 0.0},
                        Case{0, 0.0, 0.0}, Case{1450, 0.83, 1.77}, Case{500, 0.14, 0.27}}) {
    TrimixOxygen o;
    o.Iterate(60, c.ppO2);
    EXPECT_NEAR(o.GetCNS(), c.cns, 1e-9) << c.ppO2;
    EXPECT_NEAR(o.GetOTU(), c.otu, 1e-9) << c.ppO2;
  }
}

TEST(OxygenTest, FullRgbmLimits) {
  FullRgbmOxygen o;
  o.Iterate(60, 1300.0);
  // At 1300 mbar the limit is 180 minutes, so one minute uses up 1/180 of it. The OTU base 1.6 is
  // (1300 - 500) / 500, which is why 500 mbar gives exactly zero below.
  EXPECT_NEAR(o.GetCNS(), 100.0 / 180.0, 1e-12);
  EXPECT_NEAR(o.GetOTU(), std::pow(1.6, 0.83), 1e-12);
  FullRgbmOxygen none;
  none.Iterate(600, 500.0);
  EXPECT_EQ(none.GetCNS(), 0.0);
  EXPECT_EQ(none.GetOTU(), 0.0);
  // Linear between neighbouring points of the limit table.
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(550.0), 2000.0 - 1280.0 * 550.0 / 600.0);
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(850.0), 405.0);
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(1600.0), 45.0);
  // Halfway between the points 1600 (45 min) and 1650 (7 min) lies 26. Outside the table the end
  // values hold.
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(1625.0), 26.0);
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(1650.0), 7.0);
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(5000.0), 7.0);
  EXPECT_DOUBLE_EQ(FullRgbmOxygen::Cns(-1.0), 2000.0);
}

TEST(OxygenTest, ReleaseHalfTimesAndOtuRecovery) {
  FullRgbmOxygen full;
  full.SetLevel(80.0, 100.0);
  full.Release(90 * 60);
  EXPECT_NEAR(full.GetCNS(), 40.0, 1e-9);
  EXPECT_NEAR(full.GetOTU(), 85.0, 1e-9);
  TrimixOxygen trimix;
  trimix.SetLevel(80.0, 10.0);
  trimix.Release(75 * 60);
  EXPECT_NEAR(trimix.GetCNS(), 40.0, 1e-9);
  EXPECT_EQ(trimix.GetOTU(), 0.0);  // never below 0
  trimix.SetLevel(40.0, 150.0);
  // The load factor is the larger of CNS and a third of OTU: 150 / 3 = 50 beats 40, but loses to
  // 60 below.
  EXPECT_DOUBLE_EQ(trimix.GetOLF(), 50.0);
  trimix.SetLevel(60.0, 150.0);
  EXPECT_DOUBLE_EQ(trimix.GetOLF(), 60.0);
  trimix.Clear();
  EXPECT_EQ(trimix.GetOLF(), 0.0);
}

}  // namespace
