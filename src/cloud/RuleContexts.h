// The rule activities of the direct client: the user's private rules read,
// one rule posted, one rule deleted (one step each), and the rules
// installed on the device itself, which the device record names by a rule
// list address, brought into the device tree as "userdevicerules" and as
// the device's rule list "zml.DeviceSettings.Rules".
//
// Everything runs on the thread of the service call; the device rules run
// as a step of the settings activities and share their context data.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "cloud/DeviceRecordContexts.h"
#include "core/Log.h"
#include "web/StateMachine.h"

namespace Ombrel {

// Reads the private rules of the data's rule type into a child "Rules" of
// the data's response tree, one "Rule" per rule in the device form of the
// "rule" rules, with its "Binary" texts. An answer that is no array gives
// an empty "Rules"; one that is no JSON at all, a conversion error or
// missing rules give 500 (HTTP 500, status 417).
class GetRules : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetRules";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& answer) override;
};

// Posts the data's rule tree in the service's form. A rule the service
// already holds (409) is status 200 with the step's code 409; the answer
// object replaces the response tree.
class PostRule : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "PostRule";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& answer) override;
};

// Deletes "/rules/" and the data's identifier; an empty identifier sends
// nothing and is 200.
class DeleteRule : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "DeleteRule";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
};

// The three one-step rule activities; Step is the operation they run.
template <class Self, class Step>
class RulesContext : public StateMachine::Activity<Self> {
 public:
  ~RulesContext() override { HLOG_TRACE("~%s", Self::ID); }
  std::string getID() const override { return Self::ID; }
  void init() override {
    auto step = std::make_shared<Step>();
    this->registerOperation(step);
    this->mCurrentOperation = step;
  }
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string&,
                      const std::string&) override {
    HLOG_TRACE("[%s] %s %s RetCode(%d) ", data ? data->logTag().c_str() : "", Self::ID,
               "response", code);
    return code;
  }
};

class GetRulesContext : public RulesContext<GetRulesContext, GetRules> {
 public:
  static constexpr const char* ID = "GetRulesContext";
};
class PostRuleContext : public RulesContext<PostRuleContext, PostRule> {
 public:
  static constexpr const char* ID = "PostRuleContext";
};
class DeleteRuleContext : public RulesContext<DeleteRuleContext, DeleteRule> {
 public:
  static constexpr const char* ID = "DeleteRuleContext";
};

// Fetches the rule list the record names at "Settings.RulesURI" when its
// first "Settings.RuleIDs" element is a positive number, and keeps it in
// the data under that address. A failing request ends with status 417 and
// the request's code; an answer that is no JSON gives 500 (HTTP 500,
// status 417).
class GetUserDeviceRules : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "GetUserDeviceRules";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& address,
                      const std::string& answer) override;
  virtual bool hasRules(const boost::property_tree::ptree& record, const std::string& tag) const;
  virtual bool getRules(const StateMachine::DataPtr& data, ReturnCode& code);
};

// Writes the kept rule list into the device tree: "userdevicerules"
// (replacing), and one "Id" per rule into "zml.DeviceSettings.Rules" when
// the tree has that node. 200.
class HandleUserDeviceRules : public StateMachine::Operation {
 public:
  static constexpr const char* ID = "HandleUserDeviceRules";
  std::string getID() const override { return ID; }
  ReturnCode run(StateMachine::DataPtr data) override;
  ReturnCode response(StateMachine::DataPtr data, ReturnCode code, const std::string& a,
                      const std::string& b) override;
  virtual ReturnCode handleUserDeviceRules(const StateMachine::DataPtr& data);
};

// The full record read again and merged, then the device rules:
// GetUserDevice (without every custom mode), ConvertSettings,
// GetUserDeviceRules, HandleUserDeviceRules.
class UserDeviceRulesContext
    : public FullRecordActivity<UserDeviceRulesContext, GetUserDeviceRules, HandleUserDeviceRules> {
 public:
  static constexpr const char* ID = "UserDeviceRulesContext";
  ~UserDeviceRulesContext() override;
};

}  // namespace Ombrel
