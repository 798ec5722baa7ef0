// The moves activity: the move JSON of one log, its post with the raised
// silence limit, and the mapping of the service's answer.
#include "cloud/MovesContexts.h"

#include <stdexcept>

#include "cloud/ActivitySupport.h"
#include "cloud/Rules.h"
#include "core/Log.h"
#include "devlogs/JSONHelper.h"
#include "web/KSContextData.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using StateMachine::DataPtr;

namespace {

// Puts the connection's silence limit back when the post is over, also
// when it throws.
class RaisedTimeout {
 public:
  RaisedTimeout(WebConnection& connection, std::int32_t seconds)
      : mConnection(connection), mEarlier(connection.timeoutOverride) {
    mConnection.timeoutOverride = seconds;
  }
  ~RaisedTimeout() { mConnection.timeoutOverride = mEarlier; }
  RaisedTimeout(const RaisedTimeout&) = delete;
  RaisedTimeout& operator=(const RaisedTimeout&) = delete;

 private:
  WebConnection& mConnection;
  std::int32_t mEarlier;
};

}  // namespace

ReturnCode SyncDeviceMoves::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  auto* context = dynamic_cast<KSContextData*>(data.get());
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  const std::string tag = data->logTag();
  context->mSerializeFlag = false;
  pt::ptree* tree = data->mTree;
  if (!tree || (!tree->get_child_optional("zml.DeviceLog") &&
                !tree->get_child_optional("logs.Log") && !tree->get_child_optional("header"))) {
    HLOG_DEBUG("[%s] %s %s, Empty Move.", tag.c_str(), ID, "run");
    data->mStatus = 200;
    return 200;
  }
  pt::ptree* log = tree;
  if (data->mHasZmlTree) {
    if (auto zml = tree->get_child_optional("zml.DeviceLog")) log = &*zml;
  } else if (auto older = tree->get_child_optional("logs.Log")) {
    log = &*older;
  }

  std::string json, name;
  try {
    const std::string model = tree->get<std::string>("device.model");
    const std::string serial = tree->get<std::string>("device.serial");
    // The writer takes the samples out of the log it converts: the
    // caller's log keeps them.
    pt::ptree copy = *log;
    json = Logging::JSONHelper(adaptersOf(data)).serializeMove(copy, name, model, serial, tag,
                                               context->mSerializeFlag, data->mHasZmlTree);
  } catch (const std::exception& e) {
    return inputError(*this, data, e.what());
  }

  HLOG_DEBUG("[%s] %s %s,  Sending move to kestrova...", tag.c_str(), ID, "run");
  const std::shared_ptr<KVConn> connection = context->getKVConnection();
  int status = 0;
  ReturnCode code = 500;
  {
    const RaisedTimeout raised(*connection, kMoveUploadTimeout);
    code = connection->postMove(json, status);
  }
  log->put("KVStatusCode", status);
  return response(data, code, name, std::string());
}

ReturnCode SyncDeviceMoves::response(DataPtr data, ReturnCode code, const std::string&,
                                     const std::string&) {
  StateMachine::traceStep(data, ID, "response");
  const std::string tag = data->logTag();
  switch (code) {
    case 200:
      data->newMoveSynced();
      data->mStatus = 200;
      break;
    case 400:
      data->mStatus = 400;
      HLOG_ERROR("[%s] %s %s BadRequest", tag.c_str(), ID, "response");
      break;
    case 401:
      data->mStatus = 401;
      HLOG_ERROR(
          "[%s] %s %s ServiceNotAuthorized You need to go to kestrova and allow access from this "
          "software.",
          tag.c_str(), ID, "response");
      break;
    case 409:
      data->mStatus = 200;
      HLOG_DEBUG("[%s] %s %s, Move already synced to Kestrova. Continuing from next.", tag.c_str(),
                 ID, "response");
      break;
    default:
      data->mStatus = code;
  }
  return code;
}

void SyncDeviceMovesContext::init() {
  auto operation = std::make_shared<SyncDeviceMoves>();
  registerOperation(operation);
  mCurrentOperation = operation;
}

}  // namespace Ombrel
