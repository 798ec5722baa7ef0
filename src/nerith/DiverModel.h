// The members and copying every model diver shares: its body, its own
// repetitive-dive record, and cloning through the copy constructor. A copy
// never shares the record with its source: the copied body is pointed at
// the copy's own record.
//
//   class BuhlmannDiver : public DiverModel<BuhlmannDiver, BuhlmannBody> { ... };
#pragma once

#include <cstring>
#include <memory>

#include "nerith/DiverAbs.h"
#include "nerith/TrimixRGBM.h"

namespace Nerith {

template <class Derived, class Body>
class DiverModel : public DiverAbs {
 public:
  const DiverBodyAbs& GetBody() const override { return mBody; }
  TrimixRGBM& GetRGBM() override { return mRgbm; }
  const TrimixRGBM& GetRGBM() const override { return mRgbm; }
  std::unique_ptr<DiverAbs> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::unique_ptr<DiverAbs> CloneWords() const override {
    auto copy = std::make_unique<Derived>(static_cast<const Derived&>(*this));
    // The same type, so the same table pointer: only the bytes between
    // members (and the record pointer, rebound below) change.
    std::memcpy(static_cast<void*>(copy.get()), static_cast<const void*>(this), sizeof(Derived));
    copy->mBody.RebindRecord(&copy->mRgbm);
    return copy;
  }
  size_t ObjectWords() const override {
    static_assert(sizeof(Derived) % sizeof(std::uint64_t) == 0 &&
                  alignof(Derived) >= alignof(std::uint64_t));
    static_assert(sizeof(Derived) / sizeof(std::uint64_t) <= 65536);
    return sizeof(Derived) / sizeof(std::uint64_t);
  }
  const std::uint64_t* ObjectWordsData() const override {
    return reinterpret_cast<const std::uint64_t*>(static_cast<const Derived*>(this));
  }
  std::unique_ptr<DiverAbs> RestoreWith(const std::uint16_t* index, const std::uint64_t* value,
                                        size_t count) const override {
    auto copy = std::make_unique<Derived>(static_cast<const Derived&>(*this));
    unsigned char* bytes = reinterpret_cast<unsigned char*>(copy.get());
    for (size_t i = 0; i < count; ++i)
      std::memcpy(bytes + index[i] * sizeof(std::uint64_t), &value[i], sizeof(std::uint64_t));
    copy->mBody.RebindRecord(&copy->mRgbm);
    return copy;
  }
  const Body& GetModelBody() const { return mBody; }

 protected:
  DiverModel(const DiverTraits& traits, bool smartSafetyStop) : DiverAbs(traits, smartSafetyStop) {}
  DiverModel(const DiverModel& other) : DiverAbs(other), mBody(other.mBody), mRgbm(other.mRgbm) {
    mBody.RebindRecord(&mRgbm);
  }
  DiverModel& operator=(const DiverModel& other) {
    DiverAbs::operator=(other);
    mBody = other.mBody;
    mRgbm = other.mRgbm;
    mBody.RebindRecord(&mRgbm);
    return *this;
  }

  DiverBodyAbs& GetPrivateBody() override { return mBody; }

  Body mBody;
  TrimixRGBM mRgbm;
};

}  // namespace Nerith
