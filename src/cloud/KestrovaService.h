// Ombrel::KestrovaService: the client that talks to the web service
// directly. It owns one connection for all its requests and the user's
// identity. Each entry point builds fresh context data and a fresh
// activity, runs it on the calling thread and answers the data's status;
// a few simple requests call the connection directly.
//
// Threads: one object serves one thread at a time. Each entry point runs
// on its own owning copies of its data and activity, so a call on another
// thread that replaces the kept slots does not free them under a running
// activity.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/WebService.h"
#include "web/KSContextData.h"
#include "web/KVConn.h"
#include "web/StateMachine.h"
#include "web/WebSettings.h"

namespace Ombrel {

class KestrovaService : public WebService, public StoreHolder {
 public:
  // The server of the type (its host from the settings, else the
  // placeholder), or customUrl when it is not empty; every request trusts
  // the settings' extra certificate authorities.
  // Its timeline and firmware operations use stores.
  KestrovaService(const std::string& appKey, Kestrova::ServiceType type,
                  const std::string& customUrl, const WebSettings& settings = {},
                  const WebServiceStores& stores = {});
  ~KestrovaService() override;

  using WebService::downloadFirmware;
  using WebService::getFirmwareVersion;

  // What the creator handed in; every request of the connection trusts
  // its extra certificate authorities.
  const WebSettings& getWebSettings() const { return mSettings; }
  const WebServiceStores& getStores() const override { return mStores; }

  Kestrova::ServiceType getServiceType() const override;
  std::string getServerUrl() const override;
  std::string getServiceTypeStr() const override;
  std::string getAppKey() const override;
  void setUser(const std::string& user) override;
  std::string getUser() const override;
  void setUserkey(const std::string& userkey) override;
  std::string getUserkey() const override;
  // 14 characters drawn uniformly from the 62 ASCII letters and digits by
  // the system's random source (rejection sampling); empty, with an ERROR
  // line, when the system gives no random bytes.
  std::string createUserkey(const std::string& unused) override;
  void setAdditionalUserAgent(const std::string& text) override;
  // Posts the move of the tree's log (SyncDeviceMovesContext); a move the
  // service already holds counts as success, not in the host's counter.
  ServiceCode syncDeviceMoves(Tree& tree, std::int32_t* syncedMoves, bool unused) override;
  // The settings synchronisation of the device tree, changed in place:
  // the record created when the service does not know the device, the
  // service's changed settings (all of them with allSettings, or when the
  // tree holds neither "settings" nor "zml.DeviceSettings") merged in and
  // sent back, then "custom_modes", "sport_modes", "rules", "zml.Plans",
  // "userdevicerules" and "zml.DeviceSettings.Rules". A tree without
  // "device.serial", "device.model" or "device.version.software" throws
  // the tree's path error.
  ServiceCode syncDeviceSettings(Tree& tree, bool allSettings) override;
  ServiceCode syncDeviceSettings(Tree& tree, const std::string& unused, bool allSettings) override;
  // The waypoint synchronisation of the device tree, changed in place:
  // the device's points merged into the service's record and put back
  // (its generated ones uploaded first), then the routes of the record
  // written as "routes" and route "waypoints". The flags are not used.
  ServiceCode syncDeviceWaypoints(Tree& tree, bool first, bool second) override;
  // Not offered: 501, the text untouched.
  ServiceCode getSettingsSyncTimestamp(std::string& timestamp) override;
  // 200, 401 and 503 as they are, any other outcome 417.
  ServiceCode downloadFile(const std::string& address, Buffer* data, std::uint32_t* size) override;
  // The record of the device as the service holds it (every setting)
  // replaces out.
  ServiceCode getUserDevice(Tree& out, const std::string& serial, const std::string& model,
                            const std::string& swVersion) override;
  // The private rules of the type (any type for an empty one) as "Rules"
  // with one "Rule" each, their sources decoded, replace out.
  ServiceCode getRules(Tree& out, const std::string& query) override;
  // Posts the rule; "RuleID" and "SelfURI" of the answer are added to it.
  // A rule the service already holds is 200.
  ServiceCode postRule(Tree& rule) override;
  // Deletes the rule of that identifier; an empty one sends nothing (200).
  ServiceCode deleteRule(const std::string& address) override;
  // Runs the timeline upload over the tree's "Samples"; error receives the
  // recorded HTTP error.
  ServiceCode postTimeline(Tree& tree, std::error_code& error) override;
  // Runs the timeline download for the tree's "Source", "StartDate" and
  // "EndDate" and, on success, adds the samples as a further child
  // "Samples" (a failure leaves the tree as it was).
  ServiceCode getTimeline(Tree& tree, std::error_code& error) override;
  // The service's offer for the device tree's "device.model" and
  // "device.version.hardware", converted by the "hardware" rules into out
  // (left unchanged on failure): 200; 401 and 503 as they are, anything
  // else (a missing rule set included) 417.
  ServiceCode getFirmwareVersion(Tree& out, const std::string& maxVersion,
                                 const std::string& serial, const Tree& device) override;
  // The firmware description of the identifier by the "firmware" rules;
  // codes as getFirmwareVersion.
  ServiceCode getFirmwareInfo(Tree& out, const std::string& id) override;
  // The newest firmware image of the tree's "device.model" and
  // "device.version.hardware" into the caller's buffer and size
  // (FirmwareServiceContext).
  ServiceCode downloadFirmware(Tree& tree, Buffer* data, std::uint32_t* size) override;
  // Prepares the record of the device tree (nothing is sent): 200, or 400
  // for an invalid serial. A tree without "device.serial" throws the
  // tree's path error, as in getDeviceSettings.
  ServiceCode createDevice(Tree& tree) override;
  // The settings read: the service's record merged into the device tree
  // (by the markup rules when it holds "zml.DeviceSettings"), then the
  // sport modes, training programs and device rules; nothing is sent.
  ServiceCode getDeviceSettings(Tree& tree, bool allSettings) override;
  // The ephemeris file activity; the service offers none here: 500.
  ServiceCode getSgeeFile(std::string& file) override;
  // Whether the service holds changed settings other than custom modes.
  bool settingsChangedInServer(const std::string& serial, const std::string& model,
                               const std::string& swVersion) override;
  void setUrl(const std::string& url) override;
  void setAppName(const std::string& name) override;
  void setAppkey(const std::string& key) override;
  std::string getUrl() const override;
  // getUrl, the path, and with withKey "?appkey=" and the key unchanged.
  std::string createUrl(const std::string& path, bool withKey) const override;

  // Rule sources travel Base64-encoded: encodeRuleSource replaces the
  // rule's text "Source" by its encoding and returns the caller's text
  // (empty optional without one); decodeRuleSources decodes the "Source"
  // of every "Rules.Rule" (a text that is no Base64 is left as it is).
  static std::optional<std::string> encodeRuleSource(Tree& rule);
  static void decodeRuleSources(Tree& result);

  // A JSON answer of the firmware service converted by the "Kestrova"
  // rules of that name into out (service to device): 200; 417, out
  // unchanged, when the rules are missing or the answer does not convert.
  static ServiceCode convertAnswer(const ServiceAdapterFactory* adapters,
                                   const std::string& rulesName, const std::string& answer,
                                   Tree& out, const std::string& tag);

 protected:
  // A fresh context data with the connection and the user.
  std::shared_ptr<KSContextData> newData();
  // Makes an activity of that kind, keeps it in its slot and runs it on
  // the data; the data's status.
  template <class ActivityKind>
  ServiceCode runActivity(std::shared_ptr<StateMachine::Operation>& slot,
                          const std::shared_ptr<KSContextData>& data) {
    auto activity = std::make_shared<ActivityKind>();
    keep(slot, activity);
    activity->run(StateMachine::DataPtr(data));
    return data->mStatus;
  }

  Kestrova::ServiceType mServiceType;
  std::string mCustomUrl;
  const WebSettings mSettings;
  const WebServiceStores mStores;
  std::shared_ptr<KVConn> mConnection;
  std::string mUser;
  // Puts the value into a slot under mSlotMutex (the running call keeps
  // its own copy).
  template <class T, class U>
  void keep(std::shared_ptr<T>& slot, const std::shared_ptr<U>& value) {
    std::lock_guard<std::mutex> lock(mSlotMutex);
    slot = value;
  }

  // The last activity of each kind and the last context data.
  std::mutex mSlotMutex;
  std::shared_ptr<StateMachine::Operation> mTimelinePostActivity;
  std::shared_ptr<StateMachine::Operation> mTimelineGetActivity;
  std::shared_ptr<StateMachine::Operation> mSettingsActivity;
  std::shared_ptr<StateMachine::Operation> mGetSettingsActivity;
  std::shared_ptr<StateMachine::Operation> mCreateDeviceActivity;
  std::shared_ptr<StateMachine::Operation> mUserDeviceActivity;
  std::shared_ptr<StateMachine::Operation> mGetRulesActivity;
  std::shared_ptr<StateMachine::Operation> mPostRuleActivity;
  std::shared_ptr<StateMachine::Operation> mDeleteRuleActivity;
  std::shared_ptr<StateMachine::Operation> mMovesActivity;
  std::shared_ptr<StateMachine::Operation> mSgeeActivity;
  std::shared_ptr<StateMachine::Operation> mFirmwareActivity;
  std::shared_ptr<StateMachine::Operation> mWaypointsActivity;
  std::shared_ptr<KSContextData> mData;
};

}  // namespace Ombrel
