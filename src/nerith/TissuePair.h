// A nitrogen and a helium compartment of one kind, the part every tissue
// class of the models shares: the pressures and half-times the body frame
// copies between models, the total inert-gas pressure, and the precomputed
// step of both compartments.
//
//   class TrimixTissue : public TissuePair<TrimixSubTissue> { ... };
#pragma once

#include "nerith/TissueAbs.h"

namespace Nerith {

template <class Compartment>
class TissuePair : public TissueAbs {
 public:
  double GetNitrogenPressure() const override { return mNitrogen.GetPressure(); }
  double GetHeliumPressure() const override { return mHelium.GetPressure(); }
  void SetNitrogenPressure(double mbar) override { mNitrogen.SetPressure(mbar); }
  void SetHeliumPressure(double mbar) override { mHelium.SetPressure(mbar); }
  double GetNitrogenHalfTime() const override { return mNitrogen.GetHalfTimeOn(); }
  double GetHeliumHalfTime() const override { return mHelium.GetHalfTimeOn(); }

  // Precomputes both compartments' step factors for steps of T seconds.
  void SetDefaultIterationTime(int seconds, double releasePenalty) {
    mNitrogen.SetDefaultIterationTime(seconds, releasePenalty);
    mHelium.SetDefaultIterationTime(seconds, releasePenalty);
  }
  // One step of the precomputed length towards the ambient pressures.
  void IterateDefaultTime(double ambientN2, double ambientHe, bool allowOffgassing) {
    mNitrogen.IterateDefaultTime(ambientN2, allowOffgassing);
    mHelium.IterateDefaultTime(ambientHe, allowOffgassing);
  }

  const Compartment& GetNitrogen() const { return mNitrogen; }
  const Compartment& GetHelium() const { return mHelium; }

 protected:
  TissuePair() = default;
  TissuePair(const TissuePair&) = default;
  TissuePair& operator=(const TissuePair&) = default;

  double TotalPressure() const { return mNitrogen.GetPressure() + mHelium.GetPressure(); }

  Compartment mNitrogen;
  Compartment mHelium;
};

}  // namespace Nerith
