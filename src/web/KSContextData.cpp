// The direct client's context data: guarded counters, answer maps and the
// first HTTP error of an activity.
#include "web/KSContextData.h"

#include <cstring>

#include "core/Log.h"
#include "web/OmbrelException.h"

namespace Ombrel {

using Lock = std::lock_guard<std::mutex>;

KSContextData::KSContextData() = default;

KSContextData::~KSContextData() { HLOG_TRACE("%s", "~KSContextData"); }

void KSContextData::addRuleResponse(const std::string& key,
                                    const boost::property_tree::ptree& tree) {
  Lock lock(mMutex);
  mRuleResponses[key] = tree;
}

boost::property_tree::ptree& KSContextData::getRuleTree(const std::string& key) {
  Lock lock(mMutex);
  return mRuleResponses[key];
}

void KSContextData::ruleCounterUp(int n) {
  Lock lock(mMutex);
  mRuleCounter += n;
  HLOG_DEBUG("[%s] %s, mruleCtr= %d", logTag().c_str(), "ruleCounterUp", mRuleCounter);
}

int KSContextData::ruleCounterDown() {
  Lock lock(mMutex);
  --mRuleCounter;
  HLOG_DEBUG("[%s] %s, mruleCtr= %d", logTag().c_str(), "ruleCounterDown", mRuleCounter);
  return mRuleCounter;
}

int KSContextData::getRuleCounter() {
  Lock lock(mMutex);
  HLOG_DEBUG("[%s] %s, mruleCtr= %d", logTag().c_str(), "getRuleCounter", mRuleCounter);
  return mRuleCounter;
}

void KSContextData::setProcessedRulesStatus(ReturnCode code) {
  Lock lock(mMutex);
  mProcessedRulesStatus = code;
}

ReturnCode KSContextData::getProcessedRulesStatus() {
  Lock lock(mMutex);
  return mProcessedRulesStatus;
}

void KSContextData::setLogCounter(int n) {
  Lock lock(mMutex);
  mLogCounter = n;
}

int KSContextData::logCounterDown() {
  Lock lock(mMutex);
  return --mLogCounter;
}

void KSContextData::newMoveSynced() {
  if (mSyncedMoves) ++*mSyncedMoves;
}

void KSContextData::saveRouteResponse(const std::string& key, const RouteInfo& info) {
  Lock lock(mMutex);
  mRouteResponses[key] = info;
}

void KSContextData::saveRoutePointsResponse(const std::string& key,
                                            const boost::property_tree::ptree& tree) {
  Lock lock(mMutex);
  auto it = mRouteResponses.find(key);
  if (it != mRouteResponses.end()) it->second.mPoints = tree;
}

std::map<std::string, KSContextData::RouteInfo>& KSContextData::getSavedRouteResponses() {
  Lock lock(mMutex);
  return mRouteResponses;
}

void KSContextData::routeCounterUp(int n) {
  Lock lock(mMutex);
  mRouteCounter += n;
  HLOG_DEBUG("[%s] %s, mrouteCtr= %d", logTag().c_str(), "routeCounterUp", mRouteCounter);
}

int KSContextData::routeCounterDown() {
  Lock lock(mMutex);
  --mRouteCounter;
  HLOG_DEBUG("[%s] %s, mrouteCtr= %d", logTag().c_str(), "routeCounterDown", mRouteCounter);
  return mRouteCounter;
}

void KSContextData::setProcessedRoutesStatus(ReturnCode code) {
  Lock lock(mMutex);
  mProcessedRoutesStatus = code;
}

ReturnCode KSContextData::getProcessedRoutesStatus() {
  Lock lock(mMutex);
  return mProcessedRoutesStatus;
}

std::shared_ptr<KVConn> KSContextData::getKVConnection() { return mConnection; }

void KSContextData::setKVConnCallback(Callback) {}

void KSContextData::setHttpCode(const std::error_code& code, const std::string& details) {
  Lock lock(mMutex);
  if (code.value() == 0 || mHttpCode.value() != 0) return;
  if (std::strcmp(code.category().name(), "HTTP") == 0)
    mHttpCode = code;
  else
    mHttpCode = httpError(500);
  mHttpErrorDetails = details;
}

std::error_code KSContextData::getHttpCode() {
  Lock lock(mMutex);
  return mHttpCode;
}

std::string KSContextData::getHttpErrorDetails() {
  Lock lock(mMutex);
  return mHttpErrorDetails;
}

void KSContextData::clearHttpCode() {
  Lock lock(mMutex);
  mHttpCode = std::error_code(0, std::system_category());
  mHttpErrorDetails.clear();
}

}  // namespace Ombrel
