// The moves activity of the direct client: one downloaded log turned into
// the web service's move JSON (Logging::JSONHelper) and posted, the HTTP
// status written into the log as "KVStatusCode". A move the service
// already holds (409) counts as done.
#pragma once

#include <string>

#include "web/StateMachine.h"

namespace Ombrel {

// The silence limit of the connection while one move is posted, in
// seconds: large moves take long to upload. Only the post runs with it.
inline constexpr std::int32_t kMoveUploadTimeout = 1800000;

// Reads the data's tree ("zml.DeviceLog", "logs.Log" or a bare log with
// "header"; the device from "device.model" and "device.serial"). Status:
// 200 for a move posted or already held (409) and for a tree without a
// log (no request); 400 when the device fields are missing or the log
// does not convert (no request); 401 and other codes as they came. The
// caller's log keeps its samples; nothing of the log library changes.
class SyncDeviceMoves : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "SyncDeviceMoves";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

class SyncDeviceMovesContext : public StateMachine::Activity<SyncDeviceMovesContext> {
 public:
  static constexpr const char* ID = "SyncDeviceMovesContext";
  std::string getID() const override { return ID; }
  void init() override;
};

}  // namespace Ombrel
