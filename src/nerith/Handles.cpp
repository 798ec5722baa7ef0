// The handle registry (guarded by its mutex) and the dive operations that
// the C interface shares between its functions.
#include "nerith/Handles.h"

#include <algorithm>

#include "nerith/TMutex.h"

namespace Nerith {

namespace {

TMutex m_mutex("nerith.registry");
std::vector<std::shared_ptr<Dive>> s_dives;

}  // namespace

Dive* RegisterDive(std::unique_ptr<DiverAbs> diver) {
  auto dive = std::make_shared<Dive>();
  dive->diver = std::move(diver);
  Dive* handle = dive.get();
  TLock lock(m_mutex);
  s_dives.push_back(std::move(dive));
  return handle;
}

void DestroyDive(const void* handle) {
  std::shared_ptr<Dive> released;
  {
    TLock lock(m_mutex);
    auto it = std::find_if(s_dives.begin(), s_dives.end(),
                           [handle](const std::shared_ptr<Dive>& d) { return d.get() == handle; });
    if (it == s_dives.end()) return;
    released = std::move(*it);
    s_dives.erase(it);
  }
  // The dive, its samples and divers go here, outside the lock.
}

size_t RegisteredDiveCount() {
  TLock lock(m_mutex);
  return s_dives.size();
}

bool IterateDive(Dive& dive, int seconds, bool updatePlan, double depth) {
  auto sample = std::make_shared<Sample>();
  sample->diver = dive.diver->Clone();
  dive.samples.push_back(std::move(sample));
  bool result;
  try {
    result = dive.diver->Iterate(depth, seconds, true);
  } catch (...) {
    // A refused step leaves the dive as it was, without a sample.
    dive.samples.pop_back();
    throw;
  }
  if (updatePlan) {
    const DecoGas* gases = dive.decoGases.empty() ? nullptr : dive.decoGases.data();
    dive.diver->UpdateDecoPlan(gases, static_cast<int>(dive.decoGases.size()));
  }
  return result;
}

void AddDecoGas(Dive& dive, const DecoGas& gas) {
  auto at = std::upper_bound(dive.decoGases.begin(), dive.decoGases.end(), gas.switchDepth,
                             [](double depth, const DecoGas& g) { return depth < g.switchDepth; });
  dive.decoGases.insert(at, gas);
}

}  // namespace Nerith
