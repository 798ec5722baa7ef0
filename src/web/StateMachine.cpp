// The activity engine: registries of operations and transitions, the run
// loop, resumption after an asynchronous answer, and the shared result
// code conversion.
#include "web/StateMachine.h"

#include <cstdio>

#include "core/Log.h"
#include "web/OmbrelException.h"

namespace Ombrel {

int webResultToStatusCode(ServiceCode code) {
  switch (code) {
    case 1:
    case 200:
      return 200;
    case 400:
    case 401:
    case 404:
    case 408:
    case 501:
    case 503:
      return code;
    default:
      return 500;
  }
}

}  // namespace Ombrel

namespace StateMachine {

namespace {
std::string tagOf(const DataPtr& data) { return data ? data->logTag() : std::string(); }
}  // namespace

ActivityContextData::ActivityContextData() = default;

ActivityContextData::~ActivityContextData() { HLOG_TRACE("%s", "~ActivityContextData"); }

std::string ActivityContextData::logTag() const { return Util::HideEmails(mUser); }

void traceStep(const DataPtr& data, const std::string& id, const char* what) {
  HLOG_TRACE("[%s] %s %s ", tagOf(data).c_str(), id.c_str(), what);
}

Operation::~Operation() = default;

void Operation::handleException(DataPtr data, const std::string& where, const std::string& what) {
  HLOG_ERROR("[%s] %s %s Exception %s", tagOf(data).c_str(), getID().c_str(), where.c_str(),
             what.c_str());
  if (!data) return;
  data->setHttpCode(Ombrel::httpError(500), std::string());
  data->mStatus = 417;
}

ActivityContext::ActivityContext() = default;

ActivityContext::~ActivityContext() {
  HLOG_TRACE("%s", "~ActivityContext");
  clear();
}

void ActivityContext::setActivityExitFunction(ExitFunction function, bool callExitOnRun) {
  mExitFunction = std::move(function);
  mCallExitOnRun = callExitOnRun;
}

void ActivityContext::registerOperation(const OperationPtr& operation) {
  if (!operation) throw ActivityContextException("Null pointer passed to registerOperation");
  mOperations[operation->getID()] = operation;
}

void ActivityContext::registerTransition(const OperationPtr& from, ReturnCode code,
                                         const OperationPtr& to) {
  if (!from || !to) throw ActivityContextException("Null pointer passed to registerTransition");
  mTransitions[{from->getID(), code}] = to->getID();
}

OperationPtr ActivityContext::getOperation(const std::string& id) const {
  auto it = mOperations.find(id);
  if (it == mOperations.end())
    throw ActivityContextException("state \"" + id + "\" is not in the state registry");
  return it->second;
}

OperationPtr ActivityContext::getNextOperation(const OperationPtr& from, ReturnCode code) const {
  if (!from) throw ActivityContextException("Null pointer passed to getNextOperation");
  auto it = mTransitions.find({from->getID(), code});
  if (it == mTransitions.end())
    throw ActivityContextException("transition \"" + std::to_string(code) +
                                   "\" is not in the transition registry for state \"" +
                                   from->getID() + "\"");
  return getOperation(it->second);
}

bool ActivityContext::loop(const DataPtr& data, ReturnCode& rc) {
  for (;;) {
    rc = mCurrentOperation->run(data);
    if (rc == 0) return true;
    mCurrentOperation = getNextOperation(mCurrentOperation, rc);
  }
}

ReturnCode ActivityContext::run(DataPtr data, const std::string& startId) {
  // No operation has produced a code yet: the generic failure.
  ReturnCode rc = 417;
  try {
    mCurrentOperation = getOperation(startId);
    if (loop(data, rc)) return 0;
  } catch (const ActivityContextException& e) {
    HLOG_DEBUG("[%s] %s Exception: %s", tagOf(data).c_str(), "run", e.what());
  } catch (const Ombrel::OmbrelException& e) {
    if (mData) mData->setHttpCode(e.code(), e.message());
  }
  if (mCallExitOnRun && mExitFunction) mExitFunction(mData, rc, std::string(), std::string());
  return rc;
}

void ActivityContext::continue_(const std::string& id, ReturnCode code) {
  if (code == 0) return;
  ReturnCode rc = code;
  try {
    mCurrentOperation = getNextOperation(getOperation(id), code);
    if (loop(mData, rc)) return;
  } catch (const ActivityContextException& e) {
    HLOG_DEBUG("%s Exception: %s  mctx.use_count(%d)", "continue_", e.what(),
               static_cast<int>(mData.use_count()));
  } catch (const Ombrel::OmbrelException& e) {
    if (mData) mData->setHttpCode(e.code(), e.message());
  }
  if (mExitFunction) mExitFunction(mData, code, std::string(), std::string());
}

void ActivityContext::clear() { HLOG_TRACE("%s", "clear"); }

}  // namespace StateMachine
