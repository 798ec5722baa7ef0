// The ephemeris file step and its activity.
#include "cloud/SgeeContexts.h"

#include "core/Log.h"
#include "web/KSContextData.h"

namespace Ombrel {

using StateMachine::DataPtr;

// One step asks the connection for the file named in mSgeeFile and hands code and text straight to
// its own response, which records the code as status. The activity holds just this step and links
// no code to a further one.
ReturnCode GetSgeeFile::run(DataPtr data) {
  StateMachine::traceStep(data, ID, "run");
  auto* context = dynamic_cast<KSContextData*>(data.get());
  if (!context) {
    HLOG_ERROR("%s: context != 0", ID);
    return 500;
  }
  std::string answer;
  const ReturnCode code = context->getKVConnection()->getSgeeFile(data->mSgeeFile, answer);
  return response(data, code, std::string(), answer);
}

ReturnCode GetSgeeFile::response(DataPtr data, ReturnCode code, const std::string&,
                                 const std::string& answer) {
  StateMachine::traceStep(data, ID, "response");
  data->mStatus = code;
  // Any other code leaves mSgeeText as it was, so readers have to look at the status first.
  if (code == 200)
    if (auto* context = dynamic_cast<KSContextData*>(data.get())) context->mSgeeText = answer;
  return code;
}

GetSgeeFileContext::~GetSgeeFileContext() { HLOG_TRACE("%s", "~GetSgeeFileContext"); }

void GetSgeeFileContext::init() {
  auto operation = std::make_shared<GetSgeeFile>();
  registerOperation(operation);
  mCurrentOperation = operation;
}

}  // namespace Ombrel
