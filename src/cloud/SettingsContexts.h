// The two settings activities of the direct client. The settings
// synchronisation makes sure the service knows the device, merges the
// settings changed on the service into the caller's device tree, sends the
// merged settings back, then brings in the sport modes, the training
// programs and the device rules. The settings read only brings the
// service's record into the device tree, then the same three.
//
// Both run on the thread of the service call; the sub-activities run to
// their end inside their step and hand their last code to this activity's
// transitions.
#pragma once

#include <string>

#include "web/StateMachine.h"

namespace Ombrel {

// CreateDevice, GetUserDevice (every custom mode), and on 404 one
// CreateNotFoundDevice and one re-read, on 401 CreateUnauthorizedDevice
// and the end; then ConvertSettings, UpdateSettings, UpdateUserDevice,
// CustomModesContext, TrainingProgramContext, UserDeviceRulesContext.
class SyncDeviceSettingsContext : public StateMachine::Activity<SyncDeviceSettingsContext> {
 public:
  static constexpr const char* ID = "SyncDeviceSettingsContext";
  ~SyncDeviceSettingsContext() override;
  std::string getID() const override { return ID; }
  void init() override;
  // The exit of a sub-activity that waited: its code resumes this one.
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// GetUserDevice, ConvertSettings, GetCustomModesRules, HandleCustomModes,
// TrainingProgramContext, UserDeviceRulesContext. Nothing is created or
// sent: a device the service does not know ends with 404.
class GetDeviceSettingsContext : public StateMachine::Activity<GetDeviceSettingsContext> {
 public:
  static constexpr const char* ID = "GetDeviceSettingsContext";
  ~GetDeviceSettingsContext() override;
  std::string getID() const override { return ID; }
  void init() override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

}  // namespace Ombrel
