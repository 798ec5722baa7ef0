// The activity engine: every synchronisation with the web service runs as
// an activity, a small state machine whose states are operations and whose
// transitions are keyed by (operation id, return code). An activity is an
// operation itself, so one activity can be a step of another.
//
// Threads: the engine takes no lock. An activity runs on the thread of the
// call that started it; continue_ runs on the thread that delivers an
// asynchronous answer. One activity must not run on two threads at once.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "web/ReturnCode.h"

namespace Ombrel {
class KVConn;
}

namespace StateMachine {

using Ombrel::ReturnCode;

// The engine's own error: an unknown operation or transition, or a null
// operation handed to a registration.
class ActivityContextException : public std::exception {
 public:
  explicit ActivityContextException(std::string message) : mMessage(std::move(message)) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

 private:
  std::string mMessage;
};

// The record shared by the operations of one activity (as a shared
// pointer). The plain fields are set by the entry point that creates the
// record and by the operations, without a lock; the virtual operations of
// the concrete record guard its counters, maps and error fields.
class ActivityContextData {
 public:
  // A route the route stage fetched: its own address, name and last
  // modification text, its points (once fetched) and its figures.
  struct RouteInfo {
    std::string mUri;
    std::string mName;
    std::string mLastModified;
    boost::property_tree::ptree mPoints;
    std::int32_t mDistance = 0;
    std::uint16_t mAscent = 0;
    std::uint16_t mDescent = 0;
  };
  using Callback =
      std::function<void(ReturnCode, const std::string&, const std::string&, const std::error_code&)>;

  ActivityContextData();
  virtual ~ActivityContextData();
  ActivityContextData(const ActivityContextData&) = delete;
  ActivityContextData& operator=(const ActivityContextData&) = delete;

  virtual void addRuleResponse(const std::string& key, const boost::property_tree::ptree& tree) = 0;
  virtual boost::property_tree::ptree& getRuleTree(const std::string& key) = 0;
  virtual void ruleCounterUp(int n) = 0;
  virtual int ruleCounterDown() = 0;
  virtual int getRuleCounter() = 0;
  virtual void setProcessedRulesStatus(ReturnCode code) = 0;
  virtual ReturnCode getProcessedRulesStatus() = 0;
  virtual void setLogCounter(int n) = 0;
  virtual int logCounterDown() = 0;
  virtual void newMoveSynced() = 0;
  virtual void saveRouteResponse(const std::string& key, const RouteInfo& info) = 0;
  virtual void saveRoutePointsResponse(const std::string& key,
                                       const boost::property_tree::ptree& tree) = 0;
  virtual std::map<std::string, RouteInfo>& getSavedRouteResponses() = 0;
  virtual void routeCounterUp(int n) = 0;
  virtual int routeCounterDown() = 0;
  virtual void setProcessedRoutesStatus(ReturnCode code) = 0;
  virtual ReturnCode getProcessedRoutesStatus() = 0;
  virtual std::shared_ptr<Ombrel::KVConn> getKVConnection() = 0;
  virtual void setKVConnCallback(Callback callback) = 0;
  // Records the first failure of the activity (see the concrete record).
  virtual void setHttpCode(const std::error_code& code, const std::string& details) = 0;
  // A copy, taken under the lock.
  virtual std::error_code getHttpCode() = 0;
  virtual std::string getHttpErrorDetails() = 0;
  virtual void clearHttpCode() = 0;

  // The text that heads the activity's log lines: the user with any e-mail
  // address hidden.
  std::string logTag() const;

  std::string mModel;
  std::string mSwVersion;
  std::string mSerial;
  bool mAllSettings = false;
  bool mHasZmlTree = false;
  std::string mSgeeFile;
  std::string mRuleQuery;
  std::string mDeleteUri;
  std::string mTrainingPlan;
  std::string mMember;
  std::string mRequestBody;
  std::string mUser;
  // The activity's result. Starts as the generic failure, so an activity
  // that records nothing never reports success.
  std::int32_t mStatus = 417;
  std::error_code mHttpCode{0, std::system_category()};
  std::string mHttpErrorDetails;
  // The caller's tree, not owned; null until an entry point sets it.
  boost::property_tree::ptree* mTree = nullptr;
};

using DataPtr = std::shared_ptr<ActivityContextData>;

// One state of an activity.
class Operation {
 public:
  virtual ~Operation();
  // Unique within one activity; every class returns its class name.
  virtual std::string getID() const = 0;
  // Does the step's work: a final code, or 0 after starting a request
  // whose answer resumes the activity.
  virtual ReturnCode run(DataPtr data) = 0;
  // The code that selects the next transition for the outcome of the
  // step's request.
  virtual ReturnCode response(DataPtr data, ReturnCode code, const std::string& a,
                              const std::string& b) = 0;
  // An exception the step caught: ERROR line, HTTP 500 recorded in the
  // data (unless an earlier failure is), status 417.
  virtual void handleException(DataPtr data, const std::string& where, const std::string& what);
};

using OperationPtr = std::shared_ptr<Operation>;

// The engine.
class ActivityContext {
 public:
  using ExitFunction =
      std::function<void(DataPtr, ReturnCode, const std::string&, const std::string&)>;

  ActivityContext();
  virtual ~ActivityContext();
  ActivityContext(const ActivityContext&) = delete;
  ActivityContext& operator=(const ActivityContext&) = delete;

  // Registers the operations and transitions and sets the start operation.
  virtual void init() = 0;
  virtual void setActivityExitFunction(ExitFunction function, bool callExitOnRun);
  // Runs from the start operation until an operation waits (0, returned at
  // once, no exit call) or the activity ends: a code without transition
  // (the normal end), an unknown operation, or an OmbrelException (recorded
  // in the data). The result is the last operation's code, 417 when none
  // produced one. Other exceptions pass through.
  virtual ReturnCode run(DataPtr data, const std::string& startId);
  virtual void async_response(ReturnCode code, const std::string& a, const std::string& b,
                              const std::error_code& error) = 0;

  // A null operation throws ActivityContextException; a second
  // registration under the same id or (id, code) replaces the first.
  void registerOperation(const OperationPtr& operation);
  void registerTransition(const OperationPtr& from, ReturnCode code, const OperationPtr& to);
  // Unknown ids and transitions throw ActivityContextException.
  OperationPtr getOperation(const std::string& id) const;
  OperationPtr getNextOperation(const OperationPtr& from, ReturnCode code) const;
  // Resumes a waiting activity after operation id ended with code; 0 does
  // nothing. When the activity ends, the exit function (if any) receives
  // the code given here.
  void continue_(const std::string& id, ReturnCode code);
  void clear();

 protected:
  OperationPtr mCurrentOperation;
  ExitFunction mExitFunction;
  DataPtr mData;
  bool mCallExitOnRun = false;
  std::map<std::string, OperationPtr> mOperations;
  std::map<std::pair<std::string, ReturnCode>, std::string> mTransitions;

 private:
  // Runs from mCurrentOperation; rc receives the last code. True when an
  // operation waits.
  bool loop(const DataPtr& data, ReturnCode& rc);
};

// The pattern of every activity: an engine that is also an operation, so
// it can be a step of another activity. Self is the activity class; it
// implements init (setting mCurrentOperation) and getID.
template <class Self>
class Activity : public ActivityContext,
                 public Operation,
                 public std::enable_shared_from_this<Self> {
 public:
  using ActivityContext::run;

  // Keeps the data, calls init, hands the data a callback to
  // async_response and runs the engine from the start operation.
  ReturnCode run(DataPtr data) override {
    mData = data;
    init();
    std::weak_ptr<Self> weak = this->weak_from_this();
    data->setKVConnCallback([weak](ReturnCode code, const std::string& a, const std::string& b,
                                   const std::error_code& error) {
      if (auto self = weak.lock()) self->async_response(code, a, b, error);
    });
    if (!mCurrentOperation) return ActivityContext::run(data, std::string());
    return ActivityContext::run(data, mCurrentOperation->getID());
  }

  // As a step of another activity: the code unchanged.
  ReturnCode response(DataPtr data, ReturnCode code, const std::string&,
                      const std::string&) override {
    traceLine(data, "response");
    return code;
  }

  void async_response(ReturnCode code, const std::string& a, const std::string& b,
                      const std::error_code& error) override {
    traceLine(mData, "async_response");
    if (!mData || !mCurrentOperation) return;
    mData->setHttpCode(error, b);
    const ReturnCode next = mCurrentOperation->response(mData, code, a, b);
    continue_(mCurrentOperation->getID(), next);
  }

 private:
  void traceLine(const DataPtr& data, const char* what) const;
};

// Writes "[tag] id what " at TRACE.
void traceStep(const DataPtr& data, const std::string& id, const char* what);

template <class Self>
void Activity<Self>::traceLine(const DataPtr& data, const char* what) const {
  traceStep(data, getID(), what);
}

}  // namespace StateMachine
