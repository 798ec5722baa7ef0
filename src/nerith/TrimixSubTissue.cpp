// Exponential gas exchange of one inert-gas compartment.
#include "nerith/TrimixSubTissue.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>

#include "nerith/Precondition.h"

namespace Nerith {

// Moves a compartment's pressure exponentially towards ambient, with one half-time for uptake and
// another, stretched by the release penalty, for release. The parameters sit in shared immutable
// records, while pressure, step factors and the overflow flag belong to the compartment.
// SetFactors comes first, then SetDefaultIterationTime, before the precomputed steps are used.
const TrimixSubTissue::Parameters* TrimixSubTissue::DefaultParameters() {
  static const Parameters defaults;
  return &defaults;
}

const TrimixSubTissue::Parameters* TrimixSubTissue::Share(const Parameters& p) {
  using Key = std::array<std::uint64_t, 5>;
  // Comparing bit patterns gives the map a strict order for every double, NaN included.
  const Key key = {std::bit_cast<std::uint64_t>(p.halfTimeOn),
                   std::bit_cast<std::uint64_t>(p.halfTimeOff), std::bit_cast<std::uint64_t>(p.m0),
                   std::bit_cast<std::uint64_t>(p.slope),
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.scale))};
  // Destroyed with the library; divers hold the pointers but never read
  // them while they are destroyed.
  static std::mutex mutex;
  static std::map<Key, Parameters> records;
  std::lock_guard<std::mutex> lock(mutex);
  // An existing record is kept, and map nodes do not move on insertion, so pointers handed out
  // earlier stay valid.
  return &records.try_emplace(key, p).first->second;
}

void TrimixSubTissue::SetFactors(double halfTimeOn, double halfTimeOff, double m0, double slope,
                                 int scale) {
  mParameters = Share(Parameters{halfTimeOn, halfTimeOff, m0, slope, scale});
  // The step factors are not touched here and still reflect the old half-times until
  // SetDefaultIterationTime runs.
  mPenaltyMultiplier = 1.0;
  mOverflow = false;
}

void TrimixSubTissue::SetDefaultIterationTime(int seconds, double releasePenalty) {
  NERITH_REQUIRE(releasePenalty >= 0.0 && releasePenalty <= 3.01);
  mPenaltyMultiplier = 1.0 + releasePenalty;
  mFactorOn = CalculateFactor(seconds, GetHalfTimeOn());
  mFactorOff = CalculateFactor(seconds, GetHalfTimeOff() * mPenaltyMultiplier);
}

double TrimixSubTissue::CalculateFactor(double seconds, double halfTime) {
  // The share of the gap closed in the given time: 0.5 after one half-time, 0.75 after two.
  return 1.0 - std::exp(-std::numbers::ln2 * seconds / halfTime);
}

double TrimixSubTissue::PressureChange(double seconds, double ambient) const {
  const double delta = ambient - mPressure;
  const double halfTime = delta >= 0.0 ? GetHalfTimeOn() : GetHalfTimeOff() * mPenaltyMultiplier;
  return delta * CalculateFactor(seconds, halfTime);
}

void TrimixSubTissue::Iterate(double seconds, double ambient, bool allowOffgassing) {
  const double change = PressureChange(seconds, ambient);
  if (change > 0.0 || allowOffgassing) mPressure += change;
  CheckOverflow();
}

int TrimixSubTissue::NoDecTime(double ambient) const {
  const double m0 = GetM0();
  if (mPressure >= m0) return -1;
  // Pressure only approaches ambient, so a limit at or above it is never crossed; 12000 stands for
  // no limit.
  if (m0 >= ambient) return 12000;
  // Example: pressure 1000, limit 2000 and ambient 3000 give ln 2 / ln 2, exactly one uptake
  // half-time.
  return TruncToInt(std::log((ambient - mPressure) / (ambient - m0)) * GetHalfTimeOn() /
                    std::numbers::ln2);
}

int TrimixSubTissue::DesatTime(double surface) const {
  if (mPressure - surface <= 0.0) return 0;
  // Time for the excess to decay to 24.0792 mbar: four times that takes two half-times. A smaller
  // excess makes the logarithm negative, hence the clamp to 0.
  const int t =
      TruncToInt(std::log((mPressure - surface) / 24.0792) * GetHalfTimeOff() / std::numbers::ln2);
  return t < 0 ? 0 : t;
}

}  // namespace Nerith
