// The settings synchronisation and the settings read: their steps and
// transitions.
#include "cloud/SettingsContexts.h"

#include "cloud/ActivitySupport.h"
#include "cloud/CustomModesContext.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/RuleContexts.h"
#include "cloud/TrainingProgramContext.h"
#include "core/Log.h"

namespace Ombrel {

using StateMachine::DataPtr;

// Both activities are tables of steps: init creates the step objects, registers them, links a step
// and its return code to the next step, and names the first one in mCurrentOperation. A code
// without a link, such as 500 from convert, leads to no further step. Whole activities take part
// as steps too; exitInto ties them to this one, and when one of them had to wait, its last code
// arrives in response, which passes it to continue_ under the current step's ID. The device data
// travels in the DataPtr, not in the activity objects.
SyncDeviceSettingsContext::~SyncDeviceSettingsContext() {
  HLOG_TRACE("%s", "~SyncDeviceSettingsContext");
}

void SyncDeviceSettingsContext::init() {
  auto create = std::make_shared<CreateDevice>();
  auto get = std::make_shared<GetUserDevice>(true);
  auto convert = std::make_shared<ConvertSettings>();
  auto unauthorized = std::make_shared<CreateUnauthorizedDevice>();
  auto notFound = std::make_shared<CreateNotFoundDevice>();
  auto update = std::make_shared<UpdateSettings>();
  auto modes = std::make_shared<CustomModesContext>();
  auto training = std::make_shared<TrainingProgramContext>();
  auto rules = std::make_shared<UserDeviceRulesContext>();
  auto send = std::make_shared<UpdateUserDevice>();
  // Needs the activity to be owned by a shared_ptr already, so init can't be called from a
  // constructor. The pointer is weak because this activity holds its sub-activities, and a strong
  // one kept by them would close an ownership cycle.
  const auto self = weak_from_this();
  exitInto(*modes, self);
  exitInto(*training, self);
  exitInto(*rules, self);
  for (const StateMachine::OperationPtr& step : std::initializer_list<StateMachine::OperationPtr>{
           create, get, convert, unauthorized, notFound, modes, training, rules, update, send})
    registerOperation(step);
  registerTransition(create, 200, get);
  registerTransition(get, 200, convert);
  registerTransition(get, 404, notFound);
  registerTransition(get, 401, unauthorized);
  // Goes back to the read, not on to convert, so a device created after a 404 is fetched like a
  // known one and takes the same 200 path.
  registerTransition(notFound, 200, get);
  registerTransition(convert, 200, update);
  registerTransition(update, 200, send);
  // The merged settings go out before the three sub-activities run, so what these bring in is not
  // part of that request. If the sending gives 503, say, all three are skipped.
  registerTransition(send, 200, modes);
  registerTransition(modes, 200, training);
  registerTransition(training, 200, rules);
  mCurrentOperation = create;
}

ReturnCode SyncDeviceSettingsContext::response(DataPtr data, ReturnCode code, const std::string&,
                                               const std::string&) {
  HLOG_TRACE("[%s] %s %s ", data ? data->logTag().c_str() : "", ID, "response");
  if (mCurrentOperation) continue_(mCurrentOperation->getID(), code);
  return code;
}

GetDeviceSettingsContext::~GetDeviceSettingsContext() {
  HLOG_TRACE("%s", "~GetDeviceSettingsContext");
}

void GetDeviceSettingsContext::init() {
  auto training = std::make_shared<TrainingProgramContext>();
  auto get = std::make_shared<GetUserDevice>(false);
  auto convert = std::make_shared<ConvertSettings>();
  // The custom modes are two plain steps here, not an activity, so they need no exitInto.
  auto fetch = std::make_shared<GetCustomModesRules>();
  auto modes = std::make_shared<HandleCustomModes>();
  auto rules = std::make_shared<UserDeviceRulesContext>();
  const auto self = weak_from_this();
  exitInto(*training, self);
  exitInto(*rules, self);
  for (const StateMachine::OperationPtr& step :
       std::initializer_list<StateMachine::OperationPtr>{get, convert, fetch, modes, training, rules})
    registerOperation(step);
  registerTransition(get, 200, convert);
  registerTransition(convert, 200, fetch);
  registerTransition(fetch, 200, modes);
  registerTransition(modes, 200, training);
  registerTransition(training, 200, rules);
  mCurrentOperation = get;
}

ReturnCode GetDeviceSettingsContext::response(DataPtr data, ReturnCode code, const std::string&,
                                              const std::string&) {
  HLOG_TRACE("[%s] %s %s RetCode(%d) ", data ? data->logTag().c_str() : "", ID, "response", code);
  if (mCurrentOperation) continue_(mCurrentOperation->getID(), code);
  return code;
}

}  // namespace Ombrel
