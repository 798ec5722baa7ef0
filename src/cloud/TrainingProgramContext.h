// The training programs of the coming six months and the member record
// they need, brought into the device tree: the plans under "zml.Plans" by
// the "Plan" rules, the member record by the "member_zml2rest" rules.
//
// Runs on the thread of the service call, as a step of the settings
// activities, sharing their context data (the record read before gives
// the plans' language).
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "web/StateMachine.h"

class ServiceAdapterFactory;

namespace Ombrel {

// Reads the planned moves from today to six months on (local dates, at
// most 60, in the record's "Settings.Language") into the data's plan text.
class GetTPPlan : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetTPPlan";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Reads the user's member record into the data's member text.
class GetTPMember : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetTPMember";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// Converts the two texts into the device tree: 200; 500 (HTTP 500, status
// 417) for texts that are no JSON, plans without member record, a
// conversion error or missing rules.
class HandleTrainingProgram : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "HandleTrainingProgram";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
  // "zml.Plans" replaced by the plans of the plan text (an empty node for
  // none), then the member record converted into the device tree. Throws
  // a standard exception for what it cannot read, and OmbrelException
  // ("Missing member data in plan object") for plans with an empty member
  // text; true otherwise.
  static bool trainingProgramToZML(const ServiceAdapterFactory* adapters,
                                   boost::property_tree::ptree& device, const std::string& plans,
                                   const std::string& member, const std::string& tag);
};

// GetTPPlan, GetTPMember, HandleTrainingProgram.
class TrainingProgramContext : public StateMachine::Activity<TrainingProgramContext> {
 public:
  static constexpr const char* ID = "TrainingProgramContext";
  ~TrainingProgramContext() override;
  std::string getID() const override { return ID; }
  void init() override;
};

}  // namespace Ombrel
