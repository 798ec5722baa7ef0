// The real-gas compressibility factor of breathing gases against the
// independent reference, its fixed point, its ranges, and the round limit
// that ends an iteration that does not settle.
#include <gtest/gtest.h>

#include <cmath>

#include "nerith/Precondition.h"
#include "nerith/TrimixMixture.h"
#include "nerith_rgbm_reference.h"

using Nerith::PreconditionError;
using Nerith::TrimixMixture;

namespace {

TrimixMixture Gas(int oxygen, int helium) {
  return TrimixMixture(oxygen, helium, 1.4, false, true, 0.0);
}

TEST(ZFactorTest, MatchesTheReference) {
  for (int i = 0; i < kNerithZCaseCount; ++i) {
    const NerithZCase& c = kNerithZCases[i];
    const double z = Gas(c.oxygen, c.helium).ZFactor(c.pressure, c.temperature, 1e-12, 1.0);
    EXPECT_NEAR(z, c.z, 1e-10) << c.oxygen << "/" << c.helium << " at " << c.pressure << " bar, "
                               << c.temperature << " degC";
  }
}

TEST(ZFactorTest, PhysicalValues) {
  // Air is nearly ideal at 1 bar and a few percent stiffer at 200 bar;
  // helium is stiffer than the ideal gas at any pressure.
  EXPECT_NEAR(Gas(21, 0).ZFactor(1.0, 20.0, 1e-9, 1.0), 0.9997, 2e-4);
  EXPECT_NEAR(Gas(21, 0).ZFactor(200.0, 20.0, 1e-9, 1.0), 1.03, 0.01);
  const double heliox = Gas(10, 90).ZFactor(100.0, 27.0, 1e-9, 1.0);
  EXPECT_GT(heliox, 1.03);
  EXPECT_LT(heliox, 1.06);
  EXPECT_EQ(Gas(21, 0).ZFactor(0.0, 20.0, 1e-9, 1.0), 1.0);
  // A tolerance at least as large as the initial estimate returns it.
  EXPECT_EQ(Gas(21, 0).ZFactor(200.0, 20.0, 2.0, 1.5), 1.5);
  // Different starting points settle on the same value.
  EXPECT_NEAR(Gas(18, 45).ZFactor(300.0, 25.0, 1e-12, 0.8),
              Gas(18, 45).ZFactor(300.0, 25.0, 1e-12, 1.3), 1e-10);
}

// A tolerance of zero may never be met exactly: the iteration stops after
// its round limit and returns its last estimate.
TEST(ZFactorTest, RoundLimit) {
  const double z = Gas(32, 0).ZFactor(232.0, 15.0, 0.0, 1.0);
  EXPECT_TRUE(std::isfinite(z));
  EXPECT_NEAR(z, Gas(32, 0).ZFactor(232.0, 15.0, 1e-12, 1.0), 1e-10);
  // A negative tolerance can never be met.
  EXPECT_NEAR(Gas(21, 0).ZFactor(50.0, 0.0, -1.0, 1.0), Gas(21, 0).ZFactor(50.0, 0.0, 1e-12, 1.0),
              1e-10);
}

TEST(ZFactorTest, Ranges) {
  const TrimixMixture air = Gas(21, 0);
  EXPECT_THROW(air.ZFactor(-1.0, 20.0, 1e-9, 1.0), PreconditionError);
  EXPECT_THROW(air.ZFactor(400.5, 20.0, 1e-9, 1.0), PreconditionError);
  EXPECT_THROW(air.ZFactor(100.0, -50.5, 1e-9, 1.0), PreconditionError);
  EXPECT_THROW(air.ZFactor(100.0, 100.0, 1e-9, 1.0), PreconditionError);
  EXPECT_THROW(air.ZFactor(NAN, 20.0, 1e-9, 1.0), PreconditionError);
  EXPECT_THROW(air.ZFactor(100.0, 20.0, 1e-9, NAN), PreconditionError);
  EXPECT_NO_THROW(air.ZFactor(400.0, -50.0, 1e-9, 1.0));
  EXPECT_NO_THROW(air.ZFactor(400.0, 99.8, 1e-9, 1.0));
  // Oxygen and helium above 100 % together are not a gas.
  TrimixMixture wrong;
  wrong.SetMix(60, 50, 1.4, false, true);
  EXPECT_THROW(wrong.ZFactor(100.0, 20.0, 1e-9, 1.0), PreconditionError);
  // Pure oxygen counts as 99.5 % with a trace of nitrogen.
  EXPECT_TRUE(std::isfinite(Gas(100, 0).ZFactor(150.0, 0.0, 1e-12, 1.0)));
}

}  // namespace
