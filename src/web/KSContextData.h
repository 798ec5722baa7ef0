// Ombrel::KSContextData: the context data of the direct client's
// activities. Each service call makes a fresh one, fills what its activity
// reads, and reads the status and result fields afterwards. One mutex
// guards the counters, the answer maps, the two status fields and the
// first HTTP error; the plain fields of the base record are not guarded.
#pragma once

#include <functional>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Settings.h"
#include "web/KVConn.h"
#include "web/StateMachine.h"

// The cloud layer's service adapters; the data only carries them.
class ServiceAdapterFactory;

namespace Ombrel {

class KSContextData : public StateMachine::ActivityContextData {
 public:
  KSContextData();
  ~KSContextData() override;

  void addRuleResponse(const std::string& key, const boost::property_tree::ptree& tree) override;
  // Inserts an empty tree for an unknown key. The reference stays valid
  // while the record lives.
  boost::property_tree::ptree& getRuleTree(const std::string& key) override;
  void ruleCounterUp(int n) override;
  int ruleCounterDown() override;
  int getRuleCounter() override;
  void setProcessedRulesStatus(ReturnCode code) override;
  ReturnCode getProcessedRulesStatus() override;
  void setLogCounter(int n) override;
  int logCounterDown() override;
  // Counts one uploaded move in the host's counter, when there is one.
  void newMoveSynced() override;
  void saveRouteResponse(const std::string& key, const RouteInfo& info) override;
  // Replaces the tree of a saved record; an unknown key does nothing.
  void saveRoutePointsResponse(const std::string& key,
                               const boost::property_tree::ptree& tree) override;
  std::map<std::string, RouteInfo>& getSavedRouteResponses() override;
  void routeCounterUp(int n) override;
  int routeCounterDown() override;
  void setProcessedRoutesStatus(ReturnCode code) override;
  ReturnCode getProcessedRoutesStatus() override;
  std::shared_ptr<KVConn> getKVConnection() override;
  // The direct client's connection is synchronous and never calls back.
  void setKVConnCallback(Callback callback) override;
  // Keeps the first failure: a code of value 0, or any code once one is
  // recorded, changes nothing. An "HTTP" code is kept as it is, any other
  // category becomes HTTP 500; the details text goes with it.
  void setHttpCode(const std::error_code& code, const std::string& details) override;
  std::error_code getHttpCode() override;
  std::string getHttpErrorDetails() override;
  // Re-arms setHttpCode.
  void clearHttpCode() override;

  // The device information tree of a serial from the service object's log
  // library, for the activities that name devices; empty when the object
  // has no library.
  std::function<boost::property_tree::ptree(const std::string& serial)> mDeviceInfo;

  boost::property_tree::ptree mResponseTree;
  boost::property_tree::ptree mSecondResponseTree;
  std::map<std::string, boost::property_tree::ptree> mRuleResponses;
  std::int32_t mRuleCounter = 0;
  ReturnCode mProcessedRulesStatus = 200;
  bool mSerializeFlag = false;
  std::int32_t* mSyncedMoves = nullptr;
  std::int32_t mLogCounter = 0;
  std::int32_t mRouteCounter = 0;
  std::map<std::string, RouteInfo> mRouteResponses;
  ReturnCode mProcessedRoutesStatus = 200;
  // The caller's buffer and size of a firmware download.
  std::unique_ptr<std::uint8_t[]>* mFirmwareData = nullptr;
  std::uint32_t* mFirmwareSize = nullptr;
  // The firmware steps' converted answers, and the address (or description
  // id) of the image to fetch next.
  boost::property_tree::ptree mFirmwareTree;
  std::string mFirmwareAddress;
  // A received ephemeris file.
  std::string mSgeeText;
  std::mutex mMutex;
  std::shared_ptr<KVConn> mConnection;
  // The service adapters the activity's steps convert with (the service
  // object's; not owned); none: every converting step fails.
  const ServiceAdapterFactory* mAdapters = nullptr;
  // The most requests a step makes from a list the service's answer gave
  // (the service object's setting).
  std::uint32_t mServiceDataRequestLimit = Holvine::kDefaultServiceDataRequests;
};

}  // namespace Ombrel
