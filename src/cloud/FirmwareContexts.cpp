// The firmware download steps and their activities.
#include "cloud/FirmwareContexts.h"

#include <initializer_list>
#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/Rules.h"
#include "core/Log.h"
#include "platform/HttpTransport.h"
#include "sync/JSONAdapter.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

KSContextData* contextOf(const DataPtr& data) { return dynamic_cast<KSContextData*>(data.get()); }

// Converts a JSON answer by the rules into the firmware tree (service to
// device). Throws what the reading or the rules throw.
void convertInto(KSContextData& context, const TreeAdapter& rules, const std::string& answer) {
  rules.convert(context.mFirmwareTree, JSONAdapter::deserializeToPtree(answer, false), true,
                context.logTag());
}

// The response of the version and description steps: the codes kept as
// the status, 200 converting the answer by the rules into the firmware
// tree and taking the image address from it (a missing one is an error
// when required), any other code status 417. A failure while converting
// goes to the step's handleException and gives 500.
ReturnCode firmwareAnswer(StateMachine::Operation& step, const DataPtr& data, ReturnCode code,
                          std::initializer_list<ReturnCode> kept, const std::string& answer,
                          const char* rulesName, const char* addressPath, bool required) {
  StateMachine::traceStep(data, step.getID(), "response");
  KSContextData* context = nullptr;
  if (const auto settled = settleAnswerCode(data, code, kept, context)) return *settled;
  try {
    const KestrovaRules rules(data, rulesName);
    if (!rules) return missingRules(data, step.getID().c_str(), rulesName);
    convertInto(*context, *rules, answer);
    context->mFirmwareAddress = required
                                    ? context->mFirmwareTree.get<std::string>(addressPath)
                                    : context->mFirmwareTree.get<std::string>(addressPath, "");
    return 200;
  } catch (const std::exception& e) {
    step.handleException(data, "response", e.what());
    return 500;
  }
}

template <class Step>
void registerSingle(StateMachine::ActivityContext& activity, StateMachine::OperationPtr& start) {
  start = std::make_shared<Step>();
  activity.registerOperation(start);
}

}  // namespace

bool isFirmwareImageAddress(const std::string& address) {
  return Platform::isHttpAddress(address) || address.ends_with(".zip");
}

// ---- Version -------------------------------------------------------------------

ReturnCode GetFirmwareVersion::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  KSContextData* context = contextOf(data);
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  try {
    std::string model, hardware;
    try {
      if (!data->mTree) throw std::runtime_error("no device tree");
      model = data->mTree->get<std::string>("device.model");
      hardware = data->mTree->get<std::string>("device.version.hardware");
    } catch (const std::exception& e) {
      return inputError(*this, data, e.what());
    }
    std::string answer;
    const ReturnCode code = context->getKVConnection()->getFirmwareVersion(
        model, hardware, std::string(), std::string(), answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetFirmwareVersion::response(DataPtr data, ReturnCode code, const std::string&,
                                        const std::string& answer) {
  return firmwareAnswer(*this, data, code, {0, 400, 401}, answer, "hardware",
                        "hardware.firmware.uri", false);
}

// ---- Description ---------------------------------------------------------------

ReturnCode GetFirmwareInfo::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  KSContextData* context = contextOf(data);
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  const std::string& address = context->mFirmwareAddress;
  if (address.empty()) {
    // Asking "/devices/" with no id would fetch something else entirely.
    HLOG_ERROR("[%s] %s %s no firmware address", data->logTag().c_str(), ID, "run");
    data->mStatus = 417;
    return 417;
  }
  // The address names the image itself: nothing to describe.
  if (isFirmwareImageAddress(address)) {
    data->mStatus = 200;
    return 200;
  }
  try {
    std::string answer;
    const ReturnCode code = context->getKVConnection()->getFirmwareInfo(address, answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode GetFirmwareInfo::response(DataPtr data, ReturnCode code, const std::string&,
                                     const std::string& answer) {
  return firmwareAnswer(*this, data, code, {0, 401}, answer, "firmware", "firmware.binaryUri",
                        true);
}

// ---- Image ---------------------------------------------------------------------

ReturnCode DownloadFirmwareImage::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  KSContextData* context = contextOf(data);
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  if (!context->mFirmwareData || !context->mFirmwareSize || context->mFirmwareAddress.empty()) {
    HLOG_ERROR("[%s] %s %s nothing to download into or from", data->logTag().c_str(), ID, "run");
    data->mStatus = 417;
    return 417;
  }
  const ReturnCode code = context->getKVConnection()->downloadFile(
      context->mFirmwareAddress, *context->mFirmwareData, *context->mFirmwareSize);
  return response(data, code, std::string(), std::string());
}

ReturnCode DownloadFirmwareImage::response(DataPtr data, ReturnCode code, const std::string&,
                                           const std::string&) {
  StateMachine::traceStep(data, ID, "response");
  data->mStatus = code == 0 || code == 200 || code == 401 ? code : 417;
  return code;
}

// ---- Activities ----------------------------------------------------------------

void FirmwareVersionServiceContext::init() { registerSingle<GetFirmwareVersion>(*this, mCurrentOperation); }
void FirmwareInfoServiceContext::init() { registerSingle<GetFirmwareInfo>(*this, mCurrentOperation); }
void FirmwareImageServiceContext::init() {
  registerSingle<DownloadFirmwareImage>(*this, mCurrentOperation);
}

void FirmwareServiceContext::init() {
  auto version = std::make_shared<GetFirmwareVersion>();
  auto info = std::make_shared<GetFirmwareInfo>();
  auto image = std::make_shared<DownloadFirmwareImage>();
  registerOperation(version);
  registerOperation(info);
  registerOperation(image);
  registerTransition(version, 200, info);
  registerTransition(info, 200, image);
  mCurrentOperation = version;
}

}  // namespace Ombrel
