// Helpers shared by the direct client's device, settings and rule
// activities: the concrete record behind an activity's data, the serial
// check of the device record steps, and the strict reading of the numbers
// and address lists that device records and rule answers carry.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Log.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"
#include "web/StateMachine.h"

namespace Ombrel {

// The direct client's record behind data; null, with an ERROR line naming
// the step, for any other record.
KSContextData* contextOf(const StateMachine::DataPtr& data, const char* step);

// Runs the body of a step that converts service data: a standard
// exception, or the OmbrelException a record entry of the wrong kind
// raises, is a data error of the step (handleException under where: ERROR
// line, HTTP 500, status 417) and gives 500.
template <class Body>
ReturnCode guardedStep(StateMachine::Operation& step, const StateMachine::DataPtr& data,
                       const char* where, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    step.handleException(data, where, e.what());
  } catch (const OmbrelException& e) {
    step.handleException(data, where, e.message());
  }
  return 500;
}

// The run of the steps that fetch the rules a record names (Step has
// hasRules and getRules): 200 without request when the record names none;
// else the fetch, with status 417 when it fails, and its code.
template <class Step>
ReturnCode runRuleFetch(Step& step, const StateMachine::DataPtr& data) {
  return guardedStep(step, data, "run", [&]() -> ReturnCode {
    KSContextData* context = contextOf(data, Step::ID);
    if (!context) return 500;
    if (!step.hasRules(context->mResponseTree, data->logTag())) return 200;
    ReturnCode code = 200;
    if (step.getRules(data, code)) return code;
    data->mStatus = 417;
    return code;
  });
}

// The end of a step's run whose input cannot be read: an ERROR line with
// the step's identifier and the reason, HTTP error 400, and the step's
// response with code 400 and no answer.
template <class Step>
ReturnCode inputError(Step& step, const StateMachine::DataPtr& data, const char* what) {
  HLOG_ERROR("[%s] %s %s Exception %s ", data->logTag().c_str(), Step::ID, "run", what);
  data->setHttpCode(httpError(400), std::string());
  return step.response(data, 400, std::string(), std::string());
}

// Makes the owner's response the exit function of a sub-activity, while
// the owner lives; not called at the end of the sub-activity's run.
template <class Owner>
void exitInto(StateMachine::ActivityContext& sub, const std::weak_ptr<Owner>& weak) {
  sub.setActivityExitFunction(
      [weak](StateMachine::DataPtr data, ReturnCode code, const std::string& a,
             const std::string& b) {
        if (auto self = weak.lock()) self->response(data, code, a, b);
      },
      false);
}

// The response of a step that passes its code on unrecorded: a TRACE line
// with the step's identifier, and the code.
ReturnCode passCode(const StateMachine::DataPtr& data, const char* id, ReturnCode code);

// The start of a response step over an answer: a code among kept becomes
// the status and is the step's result; any other code but 200 gives status
// 417 and is the result; 200 without the service's context data gives
// 500. Otherwise the status is 200, context names the data and there is
// no result yet.
std::optional<ReturnCode> settleAnswerCode(const StateMachine::DataPtr& data, ReturnCode code,
                                           std::initializer_list<ReturnCode> kept,
                                           KSContextData*& context);

// A serial the service refuses: empty, or '0' alone any number of times.
bool isInvalidSerial(const std::string& serial);
// For such a serial: status 400, then throws OmbrelException (HTTP 400,
// "Invalid Serial Number"), which ends the activity; otherwise nothing.
void checkSerial(const StateMachine::DataPtr& data, const std::string& serial);

// The whole text as a decimal integer within [min, max]; empty optional
// for anything else (blanks, fractions, signs of their own, overflow).
std::optional<std::int64_t> readInteger(const std::string& text, std::int64_t min,
                                        std::int64_t max);
// An unsigned 32-bit value of a device record: a decimal integer that
// fits, or a negative one that fits the signed 32 bits, as the JSON reader
// writes the large ones.
std::optional<std::uint32_t> readUnsigned32(const std::string& text);

// The pieces of an address list split at every ",", empty pieces dropped,
// blanks kept.
std::vector<std::string> splitAddresses(const std::string& text);

// Whether a step may make count requests from a list of the service's
// data (the context's limit). When not: an ERROR line naming the step and
// both numbers, and status 417; nothing is asked.
bool withinServiceDataRequests(const StateMachine::DataPtr& data, const KSContextData& context,
                               std::size_t count, const char* id);

// The device form of one rule answer: "id" ("RuleID", 0 when missing or
// unreadable), "name", "type" (typeDefault when missing), "activityid"
// ("ActivityID" from 0 to 255, else 1) and "binarydata", the answer's
// "Binary" node: an empty node when missing, unless binaryRequired, when
// the tree's missing-path error is raised.
boost::property_tree::ptree ruleEntry(const boost::property_tree::ptree& answer,
                                      const std::string& typeDefault, bool binaryRequired);

}  // namespace Ombrel
