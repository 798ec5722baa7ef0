// The sport modes of the device record brought into the device tree in
// the shape the watch converters read: "custom_modes" (each sport mode
// with its displays and the rules it displays), "sport_modes" (the visible
// sport mode groups with their modes) and "rules" (one entry per
// displayed rule, fetched from its address).
//
// Runs on the thread of the service call, as a step of the settings
// activities, sharing their context data: the rule answers, their counter
// and the processed-rules status live there.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "cloud/DeviceRecordContexts.h"
#include "sync/ServiceAdapter.h"
#include "web/StateMachine.h"

namespace Ombrel {

class KSContextData;

// Fetches every rule a sport mode of the record displays and keeps the
// answers in the data under their addresses. 200 without request when no
// mode displays a rule; a failing rule ends the fetching with status 417
// and the rule's code; an answer that is no JSON gives 500 (HTTP 500,
// status 417).
class GetCustomModesRules : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetCustomModesRules";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  // One rule's answer: kept on 200; the first failure of a run stays the
  // processed-rules status.
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& address,
                      const std::string& answer) override;
  // Whether some sport mode of the record displays at least one rule.
  bool hasRules(const boost::property_tree::ptree& record, const std::string& tag) const;
  // Fetches the addresses in order; false at the first answer that is
  // neither 0 nor 200, whose code is then left in code.
  bool getRules(const StateMachine::DataPtr& data, ReturnCode& code);
};

// Converts the record's sport mode groups, sport modes, displays and rule
// references by the "sport_mode", "custom_mode" and "custom_mode_display"
// rules into the device tree. 200; 500 (HTTP 500, status 417, nothing of
// the failing part written) for a conversion error, a group whose
// "CustomModeIDs" holds something other than unsigned 32-bit numbers, a
// displayed rule without answer or "Binary", or missing rules.
class HandleCustomModes : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "HandleCustomModes";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
  virtual ReturnCode doHandleCustomModes(const StateMachine::DataPtr& data);
  // "sport_modes" from "Settings.CustomModeGroups" (replacing); an empty
  // group list leaves the device tree as it is.
  virtual bool handleCustomModeGroups(const ServiceAdapter& adapters,
                                      boost::property_tree::ptree& device,
                                      const boost::property_tree::ptree& record,
                                      const std::string& tag);
  // "custom_modes" (replacing) and a further "rules" child from
  // "Settings.CustomModes"; an empty mode list leaves the device tree as
  // it is.
  virtual bool handleCustomModes(const ServiceAdapter& adapters, KSContextData& data);
  // The "rulelist" of one mode and its entries of "rules"; index counts
  // the displayed rules across the modes of one run.
  virtual bool handleDisplayedRuleURIs(const boost::property_tree::ptree& mode,
                                       boost::property_tree::ptree& converted,
                                       boost::property_tree::ptree& rules, unsigned& index,
                                       KSContextData& data);
};

// The full record read again and merged, then the sport modes:
// GetUserDevice (without every custom mode), ConvertSettings,
// GetCustomModesRules, HandleCustomModes.
class CustomModesContext
    : public FullRecordActivity<CustomModesContext, GetCustomModesRules, HandleCustomModes> {
 public:
  static constexpr const char* ID = "CustomModesContext";
  ~CustomModesContext() override;
};

}  // namespace Ombrel
