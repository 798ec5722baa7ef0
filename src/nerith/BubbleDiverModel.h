// The diver pattern of the two full RGBM models: the deep-stop reference a
// plan copy is given, and the plan update that repeats the simulated ascent
// (up to five rounds) until the planned ascent time and the bubble terms
// that depend on it agree.
//
//   class FullRgbmDiver : public BubbleDiverModel<FullRgbmDiver, FullRgbmBody> { ... };
#pragma once

#include <cstdlib>

#include "nerith/DiverModel.h"

namespace Nerith {

constexpr int PLAN_UPDATE_ROUNDS = 5;
constexpr int PLAN_UPDATE_AGREEMENT = 31;  // s; a smaller change ends the rounds

template <class Derived, class Body>
class BubbleDiverModel : public DiverModel<Derived, Body> {
  using Model = DiverModel<Derived, Body>;

 public:
  bool UpdateDecoPlan(const DecoGas* gases, int count) override {
    for (int round = 0; round < PLAN_UPDATE_ROUNDS; ++round) {
      Derived plan(static_cast<const Derived&>(*this));
      plan.SetSmartSafetyStop(false);
      plan.mUseGivenReference = true;
      plan.mGivenReference = this->mDeepestStop;
      plan.mBody.UpdateDecoPlan(this->mAscentTime);
      const int ascent = plan.IterateAscent(gases, count);
      this->mDeepestStop = plan.GetDeepestStop();
      if (ascent > ASCENT_TIME_LIMIT - 1) {
        this->mAscentTime = ASCENT_TIME_LIMIT;
        return false;
      }
      const int previous = this->mAscentTime;
      this->mAscentTime = ascent;
      if (std::abs(ascent - previous) < PLAN_UPDATE_AGREEMENT) break;
    }
    this->mBody.UpdateDecoPlan(this->mAscentTime);
    this->UpdateDiverCeiling();
    return true;
  }

  bool IsUsingGivenReference() const { return mUseGivenReference; }
  double GetGivenReference() const { return mGivenReference; }

 protected:
  BubbleDiverModel(const DiverTraits& traits, bool smartSafetyStop)
      : Model(traits, smartSafetyStop) {}
  BubbleDiverModel(const BubbleDiverModel&) = default;
  BubbleDiverModel& operator=(const BubbleDiverModel&) = default;

  // A plan copy compares new deep stops with the real diver's deepest stop.
  double DeepStopReference() const override {
    return mUseGivenReference ? mGivenReference : this->mDeepestStop;
  }

  bool mUseGivenReference = false;
  double mGivenReference = 0.0;  // m
};

}  // namespace Nerith
