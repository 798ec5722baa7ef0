// The real-gas compressibility factor of a breathing gas from the pure-fluid
// residual Helmholtz equations of nitrogen, oxygen and helium in their
// GERG-2008 form, combined with the GERG-2008 reducing functions of the
// mixture (the pairwise departure functions are left out).
#include <array>
#include <cmath>
#include <cstddef>

#include "nerith/Precondition.h"
#include "nerith/TrimixMixture.h"

namespace Nerith {

namespace {

// One term n * delta^d * tau^t (* exp(-delta^c) when c > 0).
struct Term {
  double n;
  int d;
  double t;
  // Zero marks a polynomial term; ResidualDerivative branches on it, so such a term never gets the
  // exponential factor.
  int c;
};

// Nitrogen: 6 polynomial and 18 exponential terms.
constexpr std::array<Term, 24> kNitrogen = {{
    {0.59889711801201, 1, 0.125, 0},    {-1.6941557480731, 1, 1.125, 0},
    {0.24579736191718, 2, 0.375, 0},    {-0.23722456755175, 2, 1.125, 0},
    {0.017954918715141, 4, 0.625, 0},   {0.014592875720215, 4, 1.5, 0},
    {0.10008065936206, 1, 0.625, 1},    {0.73157115385532, 1, 2.625, 1},
    {-0.88372272336366, 1, 2.75, 1},    {0.31887660246708, 2, 2.125, 1},
    {0.20766491728799, 3, 2.0, 1},      {-0.019379315454158, 6, 1.75, 1},
    {-0.16936641554983, 2, 4.5, 2},     {0.13546846041701, 3, 4.75, 2},
    {-0.033066712095307, 3, 5.0, 2},    {-0.060690817018557, 4, 4.0, 2},
    {0.012797548292871, 4, 4.5, 2},     {5.8743664107299e-03, 2, 7.5, 3},
    {-0.018451951971969, 3, 14.0, 3},   {4.7226622042472e-03, 4, 11.5, 3},
    {-5.2024079680599e-03, 5, 26.0, 6}, {0.043563505956635, 6, 28.0, 6},
    {-0.036251690750939, 6, 30.0, 6},   {-2.8974026866543e-03, 7, 16.0, 6},
}};

// Oxygen: 6 polynomial and 6 exponential terms.
constexpr std::array<Term, 12> kOxygen = {{
    {0.88878286369701, 1, 0.25, 0},
    {-2.4879433312148, 1, 1.125, 0},
    {0.59750190775886, 1, 1.5, 0},
    {9.6501817061881e-03, 2, 1.375, 0},
    {0.07197042871277, 3, 0.25, 0},
    {2.2337443000195e-04, 7, 0.875, 0},
    {0.18558686391474, 2, 0.625, 1},
    {-0.03812936803576, 5, 1.75, 1},
    {-0.15352245383006, 1, 3.625, 2},
    {-0.026726814910919, 4, 3.625, 2},
    {-0.025675298677127, 3, 14.5, 3},
    {9.5714302123668e-03, 4, 12.0, 3},
}};

// Helium: 4 polynomial and 8 exponential terms.
constexpr std::array<Term, 12> kHelium = {{
    {-0.45579024006737, 1, 0.0, 0},
    {1.2516390754925, 1, 0.125, 0},
    {-1.5438231650621, 1, 0.75, 0},
    {0.020467489707221, 4, 1.0, 0},
    {-0.34476212380781, 1, 0.75, 1},
    {-0.020858459512787, 3, 2.625, 1},
    {0.016227414711778, 5, 0.125, 1},
    {-0.057471818200892, 5, 1.25, 1},
    {0.019462416430715, 5, 2.0, 1},
    {-0.03329568012302, 2, 1.0, 2},
    {-0.010863577372367, 1, 4.5, 3},
    {-0.022173365245954, 2, 5.0, 3},
}};

// Critical temperature (K) and density (mol/dm3).
struct Critical {
  double temperature;
  double density;
};
constexpr Critical kCriticalNitrogen = {126.192, 11.1839};
constexpr Critical kCriticalOxygen = {154.595, 13.63};
constexpr Critical kCriticalHelium = {5.1953, 17.399};

// Binary reducing parameters of a pair (i, j), in that order.
struct Pair {
  // The order matters because PairFactor squares beta onto the first fraction only. Swapping the
  // two fluids would need the reciprocals of betaT and betaV.
  double betaT, gammaT, betaV, gammaV;
};
constexpr Pair kNitrogenOxygen = {0.997190589, 0.995157044, 0.99952177, 0.997082328};
constexpr Pair kNitrogenHelium = {0.692868765, 1.47183158, 0.969501055, 0.932629867};
// With all parameters at 1 the pair factor shrinks to 2 * xi * xj, leaving plain averaging of the
// two critical points.
constexpr Pair kOxygenHelium = {1.0, 1.0, 1.0, 1.0};

constexpr double kGasConstant = 0.08314472;  // dm3 bar / (mol K)

// d(alpha_r)/d(delta) of one fluid at (delta, tau).
template <size_t N>
double ResidualDerivative(const std::array<Term, N>& terms, double delta, double tau) {
  double sum = 0.0;
  for (const Term& k : terms) {
    // The power rule lowers the exponent of delta by one. With d at least 1 in all the tables, the
    // exponent never goes below zero.
    const double common = k.n * std::pow(delta, k.d - 1) * std::pow(tau, k.t);
    if (k.c == 0) {
      sum += common * k.d;
    } else {
      // The product rule on delta^d * exp(-delta^c) gives delta^(d-1) * exp(-delta^c) * (d - c *
      // delta^c); the first factor is already in common.
      const double dc = std::pow(delta, k.c);
      sum += common * std::exp(-dc) * (k.d - k.c * dc);
    }
  }
  return sum;
}

// The composition factor of a pair in the reducing functions; zero when
// either fluid is absent.
double PairFactor(double xi, double xj, double beta, double gamma) {
  // The test also keeps the division below from becoming 0 / 0 when both fractions are zero.
  if (xi <= 0.0 || xj <= 0.0) return 0.0;
  return 2.0 * xi * xj * beta * gamma * (xi + xj) / (beta * beta * xi + xj);
}

struct Component {
  double x;
  Critical critical;
};

// Adds the cross term of one pair to running sums that already hold the squared pure-fluid terms.
// The temperature uses the geometric mean of the critical temperatures. The volume uses the cube
// of the mean of the two cube-root critical volumes, hence the division by 8.
void Reduce(const Component& i, const Component& j, const Pair& pair, double& temperature,
            double& volume) {
  temperature += PairFactor(i.x, j.x, pair.betaT, pair.gammaT) *
                 std::sqrt(i.critical.temperature * j.critical.temperature);
  const double sum = 1.0 / std::cbrt(i.critical.density) + 1.0 / std::cbrt(j.critical.density);
  volume += PairFactor(i.x, j.x, pair.betaV, pair.gammaV) * sum * sum * sum / 8.0;
}

}  // namespace

// Solves z = 1 + delta * d(alpha_r)/d(delta) by repeated substitution, since delta itself depends
// on z. Pressure is in bar, to match the gas constant, and temperature in degrees Celsius.
double TrimixMixture::ZFactor(double pressure, double temperature, double tolerance,
                              double initialZ) const {
  double xO2 = mOxygenPercent / 100.0;
  const double xHe = mHeliumPercent / 100.0;
  const double kelvin = temperature + 273.15;
  NERITH_REQUIRE(xO2 >= 0.0 && xO2 <= 1.0 && xHe >= 0.0 && xHe <= 1.0 && xO2 + xHe <= 1.0);
  NERITH_REQUIRE(pressure >= 0.0 && pressure <= 400.0);
  NERITH_REQUIRE(kelvin >= 223.0 && kelvin <= 373.0);
  NERITH_REQUIRE(std::isfinite(tolerance) && std::isfinite(initialZ));
  // Without pressure delta is zero and the equation gives exactly 1, whatever the mixture.
  if (pressure == 0.0) return 1.0;
  // Caps oxygen and lets nitrogen fill the gap: 100 percent oxygen is computed as 0.995 oxygen and
  // 0.005 nitrogen. The cap must come before xN2 is derived, so that the fractions still add up to
  // one.
  if (xO2 > 0.995) xO2 = 0.995;
  const double xN2 = 1.0 - xO2 - xHe;

  const Component nitrogen = {xN2, kCriticalNitrogen};
  const Component oxygen = {xO2, kCriticalOxygen};
  const Component helium = {xHe, kCriticalHelium};
  double reducingTemperature = 0.0;
  double reducingVolume = 0.0;
  for (const Component& c : {nitrogen, oxygen, helium}) {
    // A pure gas has x = 1 and no pair terms, so the sums end at its own critical temperature and
    // volume.
    reducingTemperature += c.x * c.x * c.critical.temperature;
    reducingVolume += c.x * c.x / c.critical.density;
  }
  Reduce(nitrogen, oxygen, kNitrogenOxygen, reducingTemperature, reducingVolume);
  Reduce(nitrogen, helium, kNitrogenHelium, reducingTemperature, reducingVolume);
  Reduce(oxygen, helium, kOxygenHelium, reducingTemperature, reducingVolume);
  const double reducingDensity = 1.0 / reducingVolume;

  // The start value divides the pressure in the first round, so one within tolerance of zero is
  // returned as it is before the loop.
  if (std::fabs(initialZ) <= tolerance) return initialZ;
  // Tau depends on mixture and temperature alone and stays fixed; only delta changes between
  // rounds.
  const double tau = reducingTemperature / kelvin;
  double z = initialZ;
  for (int round = 0; round < ZFACTOR_MAX_ROUNDS; ++round) {
    // Molar density p / (zRT) relative to the reducing density. At 200 bar, 20 degrees and z = 1
    // the molar density is 200 / (0.08314472 * 293.15), about 8.21 mol/dm3.
    const double delta = pressure / (z * kGasConstant * kelvin) / reducingDensity;
    const double next =
        1.0 + delta * (xO2 * ResidualDerivative(kOxygen, delta, tau) +
                       xHe * ResidualDerivative(kHelium, delta, tau) +
                       (1.0 - xO2 - xHe) * ResidualDerivative(kNitrogen, delta, tau));
    if (std::fabs(next - z) <= tolerance) return next;
    z = next;
  }
  // When the rounds run out the latest estimate is the result; the caller gets no sign that the
  // tolerance was not reached.
  return z;
}

}  // namespace Nerith
