// Compartment and conservatism tables of the Nitrox RGBM body, its altitude
// rule and its helium-free step.
#include "nerith/NitroxBody.h"

#include "nerith/Precondition.h"
#include "nerith/TrimixBody.h"

namespace Nerith {

namespace {

constexpr double kSlope = 1.0533;

// The scales are those of the Trimix body.
constexpr std::array<TrimixBodyBase::Compartment, TrimixBodyBase::NUMBER_OF_TISSUES> kCompartments =
    {{
        {150, 200, 3631, kSlope, 4, 56, 75, 3631, kSlope, 2},
        {300, 400, 2981, kSlope, 8, 113, 150, 2981, kSlope, 4},
        {600, 800, 2476, kSlope, 8, 226, 302, 2476, kSlope, 4},
        {1200, 1600, 1994, kSlope, 8, 453, 604, 1994, kSlope, 4},
        {2400, 3200, 1633, kSlope, 8, 905, 1207, 1633, kSlope, 4},
        {4800, 4800, 1416, kSlope, 16, 1811, 1811, 1599, kSlope, 8},
        {7200, 7200, 1284, kSlope, 16, 2717, 2717, 1451, kSlope, 8},
        {14400, 14400, 1248, kSlope, 32, 5434, 5434, 1697, kSlope, 16},
        {28800, 28800, 1248, kSlope, 32, 10868, 10868, 2509, kSlope, 16},
    }};

// Levels 0 to 2 share the factor 1.0, so the altitude adjustment changes nothing for a dive at
// level 0. Level 4 above 1500 m becomes level 6 and gets 0.79.
constexpr std::array<double, NITROX_LEVELS> kM0Factor = {1.0, 1.0, 1.0, 0.94, 0.89, 0.84, 0.79};

}  // namespace

NitroxBody::NitroxBody() { SetTissueParameters(2); }

// The level acts through the M0 factor alone, as mDelta is 1 at every level.
void NitroxBody::SetTissueParameters(int level) {
  NERITH_REQUIRE(level >= 0 && level < NITROX_LEVELS);
  mLevel = level;
  mM0Factor = kM0Factor[level];
  mDelta = 1.0;
  SetCompartments(kCompartments);
}

// StartDive passes the real altitude on to this method. It is dropped here because StartNewDive
// has already counted it in the level.
void NitroxBody::SetAltitude(double) { DiverBodyAbs::SetAltitude(0.0); }

void NitroxBody::StartNewDive(bool newSeries, int level, double altitude, int, TrimixRGBM* record) {
  // Checked before the altitude adjustment: a level of at most 4 becomes at most 6, the last entry
  // of the factor table.
  NERITH_REQUIRE(level >= 0 && level < CONSERVATISM_LEVELS);
  NERITH_REQUIRE(record != nullptr);
  // Must be set before StartDive, which dereferences the record.
  mRgbm = record;
  if (altitude > 1500.0)
    level += 2;
  else if (altitude > 300.0)
    level += 1;
  StartDive(newSeries, level, altitude);
}

// Without a record this does nothing at the surface and throws below it. With one, all
// compartments get the same M0 factor.
void NitroxBody::UpdateFactors() {
  if (mRgbm == nullptr) {
    RequireRecordBelowSurface();
    return;
  }
  UpdateTissueFactors(mDelta, [&](int) { return mM0Factor; });
}

// Iterate calls this before it reads the partial pressures, so the helium is gone from the step
// that follows.
void NitroxBody::PrepareStep() { mMixture.SetHeliumPercent(0); }

}  // namespace Nerith
