// The device record steps: record reads, the request bodies of new and
// updated records, their posts and updates, and the merge of a record's
// settings into the device tree.
#include "cloud/DeviceRecordContexts.h"

#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/Rules.h"
#include "core/Log.h"
#include "devicebase/SorvelFeatures.h"
#include "sync/JSONAdapter.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

constexpr const char* kDeviceRules = "device";

const char* settingsRulesName(bool markup) { return markup ? "settings_zml2rest" : "settings"; }

// The JSON text of a record: the device fields, then the fields of the
// settings rules when given, both converted from the device tree.
std::string recordBody(const pt::ptree& device, const KestrovaRules& deviceRules,
                       const KestrovaRules* settingsRules, const std::string& tag) {
  pt::ptree work;
  deviceRules->convert(work, device, false, tag);
  JSONAdapter::Object object = JSONAdapter::convert(work, deviceRules->getRuleTree(), nullptr, false);
  if (settingsRules) {
    (*settingsRules)->convert(work, device, false, tag);
    object = JSONAdapter::convert(work, (*settingsRules)->getRuleTree(), &object, false);
  }
  return JSONAdapter::serialize(object);
}

// The posts of CreateNotFoundDevice and CreateUnauthorizedDevice.
ReturnCode postRecord(const DataPtr& data, StateMachine::Operation& step) {
  KSContextData* context = contextOf(data, step.getID().c_str());
  if (!context) return 500;
  std::string answer;
  const ReturnCode code = context->getKVConnection()->postUserdevice(data->mRequestBody, answer);
  return step.response(data, code, std::string(), answer);
}

// The response of the steps that only pass the service's code on.
ReturnCode recordCode(const DataPtr& data, const char* id, ReturnCode code) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), id, "response");
  data->mStatus = code;
  return code;
}

}  // namespace

ReturnCode GetUserDevice::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  checkSerial(data, data->mSerial);
  KSContextData* context = contextOf(data, ID);
  if (!context) return 500;
  if (!SorvelFeatures::supportsZmlCustomModes(data->mModel, data->mSwVersion))
    mIncludeAllCustomModes = false;
  std::string answer;
  const ReturnCode code = context->getKVConnection()->getUserdevice(
      data->mSerial, data->mModel, data->mSwVersion, answer, data->mAllSettings,
      mIncludeAllCustomModes);
  return response(data, code, std::string(), answer);
}

ReturnCode GetUserDevice::response(DataPtr data, ReturnCode code, const std::string&,
                                   const std::string& answer) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "response");
  data->mStatus = code;
  if (code != 200) return code;
  KSContextData* context = contextOf(data, ID);
  if (!context) return 500;
  try {
    pt::ptree record = JSONAdapter::deserializeToPtree(answer, false);
    pt::ptree withNulls = JSONAdapter::deserializeToPtree(answer, true);
    context->mResponseTree.swap(record);
    context->mSecondResponseTree.swap(withNulls);
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "response", e.what());
    return 500;
  }
}

ReturnCode CreateDevice::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  const std::string tag = data->logTag();
  try {
    const KestrovaRules device(data, kDeviceRules);
    if (!device) return missingRules(data, ID, kDeviceRules);
    if (!data->mTree) throw std::runtime_error("no device tree");
    const pt::ptree& tree = *data->mTree;
    checkSerial(data, tree.get<std::string>("device.serial", ""));
    std::string body;
    if (tree.get_child_optional("settings")) {
      const KestrovaRules settings(data, settingsRulesName(false));
      if (!settings) return missingRules(data, ID, settingsRulesName(false));
      body = recordBody(tree, device, &settings, tag);
      HLOG_DEBUG("[%s] %s %s Found settings from device. Convert them for sending to KV",
                 tag.c_str(), ID, "run");
    } else if (tree.get_child_optional("zml.DeviceSettings")) {
      data->mHasZmlTree = true;
      const KestrovaRules settings(data, settingsRulesName(true));
      if (!settings) return missingRules(data, ID, settingsRulesName(true));
      body = recordBody(tree, device, &settings, tag);
      HLOG_DEBUG("[%s] %s %s Found zml-settings from device. Convert them for sending to KV",
                 tag.c_str(), ID, "run");
    } else {
      HLOG_DEBUG("[%s] %s %s No settings from device. Getting full settings from KV.",
                 tag.c_str(), ID, "run");
      body = recordBody(tree, device, nullptr, tag);
    }
    data->mRequestBody = std::move(body);
    return response(data, 200, std::string(), std::string());
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode CreateDevice::response(DataPtr data, ReturnCode code, const std::string&,
                                  const std::string&) {
  return recordCode(data, ID, code);
}

ReturnCode CreateNotFoundDevice::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  if (mPosted) {
    // The service took the record and still does not know it: one re-read
    // was enough.
    HLOG_ERROR("[%s] %s %s the service still does not know the device after creating it",
               data->logTag().c_str(), ID, "run");
    return recordCode(data, ID, 404);
  }
  data->clearHttpCode();
  const std::string serial = data->mTree ? data->mTree->get<std::string>("device.serial", "") : "";
  checkSerial(data, serial);
  mPosted = true;
  return postRecord(data, *this);
}

ReturnCode CreateNotFoundDevice::response(DataPtr data, ReturnCode code, const std::string&,
                                          const std::string&) {
  return recordCode(data, ID, code);
}

ReturnCode CreateUnauthorizedDevice::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  const std::string serial = data->mTree ? data->mTree->get<std::string>("device.serial", "") : "";
  checkSerial(data, serial);
  return postRecord(data, *this);
}

ReturnCode CreateUnauthorizedDevice::response(DataPtr data, ReturnCode code, const std::string&,
                                              const std::string&) {
  return recordCode(data, ID, code);
}

ReturnCode UpdateUserDevice::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    std::string answer;
    const ReturnCode code =
        context->getKVConnection()->updateUserdevice(data->mSerial, data->mRequestBody, answer);
    return response(data, code, std::string(), answer);
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode UpdateUserDevice::response(DataPtr data, ReturnCode code, const std::string&,
                                      const std::string&) {
  return recordCode(data, ID, code);
}

ReturnCode ConvertSettings::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    KSContextData* context = contextOf(data, ID);
    if (!context) return 500;
    const char* name = settingsRulesName(data->mHasZmlTree);
    const KestrovaRules settings(data, name);
    if (!settings) return missingRules(data, ID, name);
    if (!data->mTree) throw std::runtime_error("no device tree");
    settings->convert(*data->mTree, context->mResponseTree, true, data->logTag());
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode ConvertSettings::response(DataPtr data, ReturnCode code, const std::string&,
                                       const std::string&) {
  return passCode(data, ID, code);
}

ReturnCode UpdateSettings::run(DataPtr data) {
  HLOG_TRACE("[%s] %s %s", data->logTag().c_str(), ID, "run");
  try {
    const KestrovaRules device(data, kDeviceRules);
    if (!device) return missingRules(data, ID, kDeviceRules);
    const char* name = settingsRulesName(data->mHasZmlTree);
    const KestrovaRules settings(data, name);
    if (!settings) return missingRules(data, ID, name);
    if (!data->mTree) throw std::runtime_error("no device tree");
    data->mRequestBody = recordBody(*data->mTree, device, &settings, data->logTag());
    data->mStatus = 200;
    return 200;
  } catch (const std::exception& e) {
    handleException(data, "run", e.what());
    return 500;
  }
}

ReturnCode UpdateSettings::response(DataPtr data, ReturnCode code, const std::string&,
                                      const std::string&) {
  return passCode(data, ID, code);
}

CreateDeviceContext::~CreateDeviceContext() { HLOG_TRACE("%s", "~CreateDeviceContext"); }

void CreateDeviceContext::init() {
  auto create = std::make_shared<CreateDevice>();
  registerOperation(create);
  mCurrentOperation = create;
}

GetUserDeviceContext::~GetUserDeviceContext() { HLOG_TRACE("%s", "~GetUserDeviceContext"); }

void GetUserDeviceContext::init() {
  auto get = std::make_shared<GetUserDevice>(false);
  registerOperation(get);
  mCurrentOperation = get;
}

ReturnCode GetUserDeviceContext::response(DataPtr data, ReturnCode code, const std::string&,
                                          const std::string&) {
  HLOG_TRACE("[%s] %s %s RetCode(%d) ", data ? data->logTag().c_str() : "", ID, "response", code);
  if (mCurrentOperation) continue_(mCurrentOperation->getID(), code);
  return code;
}

}  // namespace Ombrel
