// Looking up the "Kestrova" tree adapters, and the answer of a step that
// finds none.
#include "cloud/Rules.h"

#include "core/Log.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace {
// Two lookups in a row, the set by name in the factory and then one tree adapter by name in that
// set, end in an object that tests false when either failed. A step tests it before using "->" or
// "*", and otherwise returns through missingRules.
constexpr const char* kSetName = "Kestrova";
}

KestrovaRules::KestrovaRules(const ServiceAdapterFactory* adapters, const std::string& name)
    : mSet(adapters ? adapters->getAdapter(kSetName) : nullptr) {
  if (mSet) mRules = mSet->getAdapter(name);
  // A null factory, a missing set and a missing adapter all arrive here with mRules null, so one
  // line reports the three cases.
  if (!mRules)
    HLOG_ERROR("tree adapter \"%s\" of the service adapter \"%s\" is missing", name.c_str(),
               kSetName);
}

KestrovaRules::KestrovaRules(const StateMachine::DataPtr& data, const std::string& name)
    : KestrovaRules(adaptersOf(data), name) {}

const ServiceAdapterFactory* adaptersOf(const StateMachine::DataPtr& data) {
  const auto* context = dynamic_cast<const KSContextData*>(data.get());
  return context ? context->mAdapters : nullptr;
}

StateMachine::ReturnCode missingRules(const StateMachine::DataPtr& data, const char* step,
                                      const std::string& name) {
  HLOG_ERROR("[%s] %s: no rules \"%s\"", data ? data->logTag().c_str() : "", step, name.c_str());
  if (data) {
    data->setHttpCode(httpError(500), std::string());
    data->mStatus = 417;
  }
  return 500;
}

}  // namespace Ombrel
