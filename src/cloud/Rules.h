// The tree adapters of the service adapter "Kestrova" that the service
// operations use, held with their set so they stay valid for the call, and
// the one rule for a missing one.
#pragma once

#include <memory>
#include <string>

#include "sync/ServiceAdapter.h"
#include "sync/TreeAdapter.h"
#include "web/StateMachine.h"

class ServiceAdapterFactory;

namespace Ombrel {

class KestrovaRules {
 public:
  // Looks the tree adapter up in the service adapters (none: null);
  // ERROR line naming it when the set or the adapter is missing.
  KestrovaRules(const ServiceAdapterFactory* adapters, const std::string& name);
  // The same in the adapters the activity's data carries.
  KestrovaRules(const StateMachine::DataPtr& data, const std::string& name);
  explicit operator bool() const { return mRules != nullptr; }
  const TreeAdapter* operator->() const { return mRules; }
  const TreeAdapter& operator*() const { return *mRules; }

 private:
  std::shared_ptr<ServiceAdapter> mSet;
  const TreeAdapter* mRules = nullptr;
};

// The service adapters the activity's data carries; null when there are
// none (or the data is no service object's).
const ServiceAdapterFactory* adaptersOf(const StateMachine::DataPtr& data);

// A step without its rules: HTTP 500 recorded, status 417, the step's 500.
StateMachine::ReturnCode missingRules(const StateMachine::DataPtr& data, const char* step,
                                      const std::string& name);

}  // namespace Ombrel
