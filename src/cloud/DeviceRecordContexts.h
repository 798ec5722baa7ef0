// The device record steps of the direct client: reading, creating and
// updating the service's record of a user device (its identity and its
// settings in the service's JSON shape, addressed by serial), the two
// settings conversions between that record and the device tree, and the
// one-step activities that prepare a record or read one.
//
// All steps run on the thread of the service call and share its context
// data; the device tree is the caller's (the data's mTree). Serial checks
// end the activity with status 400 and the HTTP error "Invalid Serial
// Number" before any request.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "web/StateMachine.h"

namespace Ombrel {

// Reads the record of the data's serial, model and software version: the
// whole record when the data's full-settings flag is set, else the
// settings changed on the service. On 200 the record becomes the data's
// response trees (nulls dropped, and nulls kept as "null"); a record that
// is no JSON object records HTTP 500, status 417, and the step gives 500.
// Any other code is the status and the step's code.
class GetUserDevice : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetUserDevice";
  // Whether to ask for every custom mode; cleared for good at the first
  // run for a watch that does not take them as a markup tree (none does).
  explicit GetUserDevice(bool includeAllCustomModes) : mIncludeAllCustomModes(includeAllCustomModes) {}
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;

 private:
  bool mIncludeAllCustomModes;
};

// Builds the request body of a new record from the device tree (the
// "device" rules, plus the "settings" or, for "zml.DeviceSettings", the
// "settings_zml2rest" rules, which also set the data's markup-settings
// flag). Sends nothing; 200.
class CreateDevice : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "CreateDevice";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Posts the prepared body after the service answered 404 for the record,
// with the recorded HTTP error cleared first. Posts once per activity run:
// a second visit (the record still unknown after its creation) sends
// nothing and ends the activity with 404.
class CreateNotFoundDevice : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "CreateNotFoundDevice";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;

 private:
  bool mPosted = false;
};

// Posts the prepared body after the service answered 401, keeping the
// recorded HTTP error.
class CreateUnauthorizedDevice : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "CreateUnauthorizedDevice";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Replaces the record with the prepared body and has the service forget
// its marks of changed settings.
class UpdateUserDevice : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "UpdateUserDevice";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Merges the record read last into the device tree by the settings rules
// the markup-settings flag selects (service to device); 200.
class ConvertSettings : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "ConvertSettings";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Builds the request body of the update from the (merged) device tree:
// the "device" rules and the settings rules the flag selects; 200.
class UpdateSettings : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "UpdateSettings";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// One CreateDevice: the request body and the markup-settings flag of the
// device tree, nothing sent.
class CreateDeviceContext : public StateMachine::Activity<CreateDeviceContext> {
 public:
  static constexpr const char* ID = "CreateDeviceContext";
  ~CreateDeviceContext() override;
  std::string getID() const override { return ID; }
  void init() override;
};

// One GetUserDevice without every custom mode: the record into the data's
// response trees.
class GetUserDeviceContext : public StateMachine::Activity<GetUserDeviceContext> {
 public:
  static constexpr const char* ID = "GetUserDeviceContext";
  ~GetUserDeviceContext() override;
  std::string getID() const override { return ID; }
  void init() override;
  // As the exit of a waiting step: the code resumes this activity.
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// The pattern of the activities that read the whole record again before
// their own two steps: GetUserDevice (without every custom mode),
// ConvertSettings, then Fetch and Handle, each on the previous one's 200.
// Self is the activity class (its ID and destructor line).
template <class Self, class Fetch, class Handle>
class FullRecordActivity : public StateMachine::Activity<Self> {
 public:
  using StateMachine::Activity<Self>::run;
  std::string getID() const override { return Self::ID; }
  void init() override {
    auto get = std::make_shared<GetUserDevice>(false);
    auto convert = std::make_shared<ConvertSettings>();
    auto fetch = std::make_shared<Fetch>();
    auto handle = std::make_shared<Handle>();
    for (const StateMachine::OperationPtr& step :
         std::initializer_list<StateMachine::OperationPtr>{get, convert, fetch, handle})
      this->registerOperation(step);
    this->registerTransition(get, 200, convert);
    this->registerTransition(convert, 200, fetch);
    this->registerTransition(fetch, 200, handle);
    this->mCurrentOperation = get;
  }
  // Sets the data's full-settings flag: the whole record, not only the
  // settings changed on the service. Then runs as every activity.
  ReturnCode run(StateMachine::DataPtr data) override {
    if (data) data->mAllSettings = true;
    return StateMachine::Activity<Self>::run(data);
  }
};

}  // namespace Ombrel
