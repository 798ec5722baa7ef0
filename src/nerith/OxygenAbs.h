// Oxygen exposure of a body: CNS toxicity in percent of the limit and
// pulmonary toxicity in OTU, accumulated below the surface and released at
// the surface. Each body owns one accumulator of a concrete kind.
#pragma once

namespace Nerith {

class OxygenAbs {
 public:
  virtual ~OxygenAbs() = default;

  // One step of the given length breathing the given oxygen partial
  // pressure (millibar).
  virtual void Iterate(int seconds, double ppO2) = 0;
  // One surface step in which the exposure decays.
  virtual void Release(int seconds) = 0;
  void Clear();
  // The oxygen load factor in percent, 300 OTU counting as 100 %.
  double GetOLF() const;

  double GetCNS() const { return mCns; }
  double GetOTU() const { return mOtu; }
  void SetLevel(double cns, double otu);

 protected:
  OxygenAbs() = default;
  OxygenAbs(const OxygenAbs&) = default;
  OxygenAbs& operator=(const OxygenAbs&) = default;

  double mCns = 0.0;
  double mOtu = 0.0;
};

// Stepwise rates per 100-mbar band (the Nitrox and Trimix bodies).
class TrimixOxygen : public OxygenAbs {
 public:
  void Iterate(int seconds, double ppO2) override;
  void Release(int seconds) override;
};

// Interpolated single-exposure limits and the continuous OTU formula (the
// Bühlmann and full RGBM bodies).
class FullRgbmOxygen : public OxygenAbs {
 public:
  void Iterate(int seconds, double ppO2) override;
  void Release(int seconds) override;
  // Single-exposure limit in minutes for an oxygen partial pressure (mbar).
  static double Cns(double ppO2);
};

}  // namespace Nerith
