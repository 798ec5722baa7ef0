// One breathing gas, open circuit or closed circuit with an oxygen setpoint:
// inspired partial pressures at a depth, maximum operating depth, equivalent
// air and narcotic depths, and the blending helpers used for gas planning.
// Depths are metres of sea water (10 m per bar), partial pressures millibar.
#pragma once

namespace Nerith {

constexpr int MINIMUM_OXYGEN_PRECENT = 5;
constexpr int MAXIMUM_HELIUM_PRECENT = 95;
constexpr int ZFACTOR_MAX_ROUNDS = 100;

class TrimixMixture {
 public:
  // Air (21/0), open circuit, ppO2 1.3 bar, safety rounding on, no water
  // vapour, and a surface pressure of 0 until an altitude is set.
  TrimixMixture() = default;
  // Always rounds: the safetyRounding argument is overwritten by SetMix.
  TrimixMixture(int oxygen, int helium, double ppO2, bool closedCircuit, bool safetyRounding,
                double waterVapour);

  // Mixtures are the same gas when oxygen and helium agree.
  bool operator==(const TrimixMixture& other) const;

  // Requires oxygen 5..100 and helium 0..95; does not check their sum.
  void SetMix(int oxygen, int helium, double ppO2, bool closedCircuit, bool safetyRounding);
  // Copies the gas of another mixture, keeping surface pressure and water vapour.
  void SetMix(const TrimixMixture& other);
  // The percentage setters keep oxygen + helium at most 100 by correcting the
  // other percentage.
  void SetOxygenPercent(int percent);
  void SetHeliumPercent(int percent);
  void SetPPO2(double bar);
  void SetWaterVapour(double bar);
  void SetAltitude(double metres);
  void SetAltitudeFactor(double factor);
  static double CalculateAltitudeFactor(double metres);

  int GetOxygenPercent() const { return mOxygenPercent; }
  int GetHeliumPercent() const { return mHeliumPercent; }
  // 100 - oxygen - helium, unrounded.
  int GetNitrogenPercent() const { return 100 - mOxygenPercent - mHeliumPercent; }
  bool IsClosedCircuit() const { return mClosedCircuit; }
  bool GetSafetyRounding() const { return mSafetyRounding; }
  double GetPPO2() const { return mPpO2; }
  double GetWaterVapour() const { return mWaterVapour; }
  double GetSurfacePressure() const { return mSurfacePressure; }

  // A percentage rounded one up towards the safe side (not 0 and not 100).
  int SafetyRound(int percent) const;
  // Helium share of the inert gas, or -1 when the gas holds no inert gas.
  double HeliumRatio() const;
  // Lowers helium so that its share of the inert gas does not exceed other's.
  void LimitMaxHelium(const TrimixMixture& other);
  double GetMOD(double maxPpO2) const;

  double OxygenAbsPressure(double depth) const;
  double OxygenCNSAbsPressure(double depth) const;
  // Inert-gas pressures need a surface pressure above 0.5 bar.
  double HeliumAbsPressure(double depth) const;
  double NitrogenAbsPressure(double depth) const;
  double GetEAD(double depth) const;
  double GetEND(double depth) const;
  double CalculateDepthFromEAD(double ead) const;
  double CalculateDepthFromEND(double end) const;
  int CalculateOxygenForPO2(double depth, double ppO2) const;
  int CalculateHeliumForEND(double depth, double end) const;
  // Real-gas compressibility factor of this gas (nitrogen, oxygen and
  // helium, no pairwise departure terms) at a pressure of 0..400 bar and a
  // temperature in degC of 223..373 K, iterated from initialZ until two
  // estimates differ by at most tolerance, or for ZFACTOR_MAX_ROUNDS rounds,
  // after which the last estimate is returned.
  double ZFactor(double pressure, double temperature, double tolerance, double initialZ) const;

 private:
  // Percentage of helium (or nitrogen) in the breathed gas at a depth.
  double InertPercent(double depth, bool helium) const;
  double InertAbsPressure(double depth, double percent) const;
  // Nitrogen's share of the narcotic/inert part of the loop gas for the
  // closed-circuit EAD and END: N x (d + 10 - 10 ppO2) / (SR(He) + N), or 0
  // when the gas holds no inert gas at all.
  double ClosedCircuitNitrogenDepthTerm(double depth) const;

  double mSurfacePressure = 0.0;
  int mOxygenPercent = 21;
  int mHeliumPercent = 0;
  bool mClosedCircuit = false;
  bool mSafetyRounding = true;
  double mPpO2 = 1.3;
  double mWaterVapour = 0.0;
};

}  // namespace Nerith
