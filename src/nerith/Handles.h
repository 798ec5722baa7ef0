// The objects behind the handles of the C interface and the registry that
// keeps them alive until the host destroys them.
//
// A handle is the address of a Dive. GetSample hands out the address of a
// Sample in its place; both begin with HandleHead, so either may be passed
// to every getter. The head tells the two apart: a sample has no samples
// and no deco gases of its own, and cannot be stepped.
//
// A sample is the diver's state before one step, kept compactly: a base
// diver shared by the samples of a stretch of the dive, and the 8-byte
// words in which the state differs from it (the tissue pressures and
// counters of a step; the constant tables and settings stay in the base).
// One allocation holds a sample and its words. Restore rebuilds the
// state as a diver for the getters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nerith/DecoGas.h"
#include "nerith/DiverAbs.h"

namespace Nerith {

struct HandleHead {
  explicit HandleHead(bool dive) : isDive(dive) {}
  std::unique_ptr<DiverAbs> diver;  // a dive's diver; null in a sample
  const bool isDive;
};

class Sample : public HandleHead {
 public:
  // The state of `diver` as the words in which it differs from `base` (a
  // diver of the same type), found by FindDifferences.
  static std::unique_ptr<Sample, void (*)(Sample*)> Record(const DiverAbs& diver,
                                                           std::shared_ptr<const DiverAbs> base,
                                                           const std::uint16_t* index,
                                                           size_t count);
  // Writes the indices of the words in which two divers of the same type
  // differ to `index` (room for ObjectWords entries) and returns how many.
  static size_t FindDifferences(const DiverAbs& diver, const DiverAbs& base, std::uint16_t* index);
  // The recorded state as a diver of its own.
  std::unique_ptr<DiverAbs> Restore() const;
  size_t GetWordCount() const { return mCount; }

 private:
  Sample(std::shared_ptr<const DiverAbs> base, size_t count)
      : HandleHead(false), mBase(std::move(base)), mCount(count) {}
  static void Free(Sample* sample);
  std::uint64_t* Values() { return reinterpret_cast<std::uint64_t*>(this + 1); }
  const std::uint64_t* Values() const { return reinterpret_cast<const std::uint64_t*>(this + 1); }
  std::uint16_t* Indices() { return reinterpret_cast<std::uint16_t*>(Values() + mCount); }
  const std::uint16_t* Indices() const {
    return reinterpret_cast<const std::uint16_t*>(Values() + mCount);
  }

  std::shared_ptr<const DiverAbs> mBase;
  size_t mCount;
  // Followed in the same allocation by mCount values and mCount indices.
};

using SamplePtr = std::unique_ptr<Sample, void (*)(Sample*)>;

struct Dive : HandleHead {
  Dive() : HandleHead(true) {}
  std::vector<SamplePtr> samples;
  // Ascending switch depth; equal depths in the order they were added.
  std::vector<DecoGas> decoGases;
  // The base of the samples being recorded, renewed when the state has
  // moved too far from it: when a sample would hold more words than
  // sampleWordLimit, set from the words one step after the renewal changed.
  std::shared_ptr<const DiverAbs> sampleBase;
  size_t sampleWordLimit = 0;
  size_t samplesSinceBase = 0;
  std::vector<std::uint16_t> sampleIndex;  // scratch of IterateDive
};

// Takes a new dive into the registry and returns it. Thread-safe.
Dive* RegisterDive(std::unique_ptr<DiverAbs> diver);
// Removes a dive from the registry, which deletes it with its samples; a
// pointer that is not registered is ignored. Thread-safe.
void DestroyDive(const void* handle);
// Number of registered dives. Thread-safe.
size_t RegisteredDiveCount();

// One Iterate step of the C interface: records a sample, steps the diver,
// and updates the plan when asked. Returns the step's result.
bool IterateDive(Dive& dive, int seconds, bool updatePlan, double depth);
// Inserts a deco gas after every gas of the same or a shallower depth.
void AddDecoGas(Dive& dive, const DecoGas& gas);

}  // namespace Nerith
