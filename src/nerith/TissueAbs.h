// The interface every tissue compartment pair (nitrogen and helium) offers to
// the body frame: pressures in millibar and half-times in seconds. The body
// frame copies pressures between models through it.
#pragma once

namespace Nerith {

class TissueAbs {
 public:
  virtual ~TissueAbs() = default;
  virtual double GetNitrogenPressure() const = 0;
  virtual double GetHeliumPressure() const = 0;
  virtual void SetNitrogenPressure(double mbar) = 0;
  virtual void SetHeliumPressure(double mbar) = 0;
  virtual double GetNitrogenHalfTime() const = 0;
  virtual double GetHeliumHalfTime() const = 0;

 protected:
  TissueAbs() = default;
  TissueAbs(const TissueAbs&) = default;
  TissueAbs& operator=(const TissueAbs&) = default;
};

}  // namespace Nerith
