// The objects behind the handles of the C interface and the registry that
// keeps them alive until the host destroys them.
//
// A handle is the address of a Dive. GetSample hands out the address of a
// Sample in its place; both begin with HandleHead, so either may be passed
// to every getter. The head tells the two apart: a sample has no samples
// and no deco gases of its own, and cannot be stepped.
#pragma once

#include <memory>
#include <vector>

#include "nerith/DecoGas.h"
#include "nerith/DiverAbs.h"

namespace Nerith {

struct HandleHead {
  explicit HandleHead(bool dive) : isDive(dive) {}
  std::unique_ptr<DiverAbs> diver;
  const bool isDive;
};

// The state of a dive before one Iterate step (a clone of its diver).
struct Sample : HandleHead {
  Sample() : HandleHead(false) {}
};

struct Dive : HandleHead {
  Dive() : HandleHead(true) {}
  std::vector<std::shared_ptr<Sample>> samples;
  // Ascending switch depth; equal depths in the order they were added.
  std::vector<DecoGas> decoGases;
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
