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
// One allocation holds a sample and its words; the positions of the words
// are one array shared by the samples that differ from their base in the
// same words. The dive owns the bases and position arrays of its samples.
// Restore rebuilds the state as a diver for the getters.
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
  struct Deleter {
    void operator()(Sample* sample) const;
  };
  // The state of `diver` as the words in which it differs from `base` (a
  // diver of the same type): `count` words at the positions `index` (found
  // by FindDifferences), which must outlive the sample, as must the base.
  static std::unique_ptr<Sample, Deleter> Record(const DiverAbs& diver, const DiverAbs& base,
                                                 const std::uint16_t* index, size_t count);
  // Writes the indices of the words in which two divers of the same type
  // differ to `index` (room for ObjectWords entries) and returns how many.
  static size_t FindDifferences(const DiverAbs& diver, const DiverAbs& base, std::uint16_t* index);
  // The recorded state as a diver of its own.
  std::unique_ptr<DiverAbs> Restore() const;
  size_t GetWordCount() const { return mCount; }
  const std::uint16_t* GetWordIndex() const { return mIndex; }

 private:
  Sample(const DiverAbs& base, const std::uint16_t* index, std::uint16_t count)
      : HandleHead(false), mCount(count), mBase(&base), mIndex(index) {}
  std::uint64_t* Values() { return reinterpret_cast<std::uint64_t*>(this + 1); }
  const std::uint64_t* Values() const { return reinterpret_cast<const std::uint64_t*>(this + 1); }

  std::uint16_t mCount;  // beside the head's flag
  const DiverAbs* mBase;
  const std::uint16_t* mIndex;
  // Followed in the same allocation by mCount values.
};

using SamplePtr = std::unique_ptr<Sample, Sample::Deleter>;

struct Dive : HandleHead {
  Dive() : HandleHead(true) {}
  // What the samples point to, so declared before them: their bases and
  // the arrays of their word positions, each shared by a run of samples.
  std::vector<std::unique_ptr<const DiverAbs>> sampleBases;
  std::vector<std::unique_ptr<std::uint16_t[]>> sampleIndexSets;
  std::vector<SamplePtr> samples;
  // Ascending switch depth; equal depths in the order they were added.
  std::vector<DecoGas> decoGases;
  // The base of the samples being recorded, renewed when the words its
  // samples keep beyond sampleStepWords (the words one step after the
  // renewal changed) have cost as much as a copy of the diver.
  const DiverAbs* sampleBase = nullptr;
  size_t samplesSinceBase = 0;
  size_t sampleStepWords = 0;
  size_t sampleExcessBytes = 0;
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
