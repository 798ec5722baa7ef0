// The direct client: identity and addresses on the one connection, the
// entry points that run activities, and the simple requests that call the
// connection directly.
#include "cloud/KestrovaService.h"

#include <sys/random.h>

#include <cerrno>
#include <fstream>
#include <limits>

#include "cloud/ActivitySupport.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/FirmwareContexts.h"
#include "cloud/MovesContexts.h"
#include "cloud/RuleContexts.h"
#include "cloud/Rules.h"
#include "cloud/SettingsContexts.h"
#include "cloud/SgeeContexts.h"
#include "cloud/WaypointContexts.h"
#include "cloud/TimelineContexts.h"
#include "common/Codecs.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"

namespace Ombrel {

namespace pt = boost::property_tree;

namespace {

constexpr const char kKeySymbols[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// sizeof counts the closing zero byte of the literal, so one is taken off. With it counted, b % 63
// could pick index 62 and put a zero byte into a key.
constexpr std::size_t kKeySymbolCount = sizeof(kKeySymbols) - 1;  // 62
constexpr std::size_t kUserkeyLength = 14;

// Fills the buffer from the system's random source; false when it gives
// nothing.
bool systemRandom(unsigned char* bytes, std::size_t count) {
  // Counts the bytes already filled. getrandom may give fewer than asked: if 20 of 32 arrive, the
  // next round asks for 12 more at offset 20.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0) {
      // A signal cut the call short before it gave bytes, so it is repeated. Another error ends
      // the loop, and the device file below gets its turn.
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == count) return true;
  // Only the rest is read here; what getrandom already delivered at the front of the buffer stays.
  std::ifstream device("/dev/urandom", std::ios::binary);
  // A short read sets the stream's fail bit, so good() is true only when the whole rest arrived. A
  // partly filled buffer is reported as a failure.
  return device.read(reinterpret_cast<char*>(bytes + done), static_cast<std::streamsize>(count - done))
      .good();
}

// Codes of the direct requests: 200, 401 and 503 as they are, others 417.
ServiceCode reduced(ReturnCode code) {
  return code == 200 || code == 401 || code == 503 ? code : 417;
}

// Only the presence of the node counts: an empty "zml.DeviceSettings" is enough for the markup
// rules to be chosen.
bool hasMarkupSettings(const pt::ptree& tree) {
  return static_cast<bool>(tree.get_child_optional("zml.DeviceSettings"));
}

// A tree without settings of its own takes the whole record.
bool wantsAllSettings(const pt::ptree& tree) {
  // A tree with nothing but "device" gives true. One with an empty "settings" child gives false,
  // because the child exists even though it holds nothing.
  return !tree.get_child_optional("settings") && !hasMarkupSettings(tree);
}

}  // namespace

// The body works through mConnection, and getServerUrl reads mServiceType, mCustomUrl and
// mSettings, so these must be set in the initialiser list before the calls below.
KestrovaService::KestrovaService(const std::string& appKey, Kestrova::ServiceType type,
                                 const std::string& customUrl, const WebSettings& settings,
                                 const WebServiceStores& stores)
    : mServiceType(type),
      mCustomUrl(customUrl),
      mSettings(settings),
      mStores(stores),
      mConnection(std::make_shared<KVConn>()) {
  mConnection->extraCaFile = mSettings.extraCaFile;
  setAppkey(appKey);
  // For the type CUSTOM without an address, getServerUrl answers the connection's present baseUrl,
  // so this call leaves the connection's default in place.
  setUrl(!customUrl.empty() ? customUrl : getServerUrl());
  mConnection->setContentType("application/json");
}

KestrovaService::~KestrovaService() = default;

Kestrova::ServiceType KestrovaService::getServiceType() const { return mServiceType; }

std::string KestrovaService::getServerUrl() const {
  // A standard type without a custom address is worked out anew from the hosts, so a later setUrl
  // shows in getUrl but not here. In the other cases the answer is the connection's current
  // baseUrl and follows setUrl.
  if (mServiceType != Kestrova::CUSTOM && mCustomUrl.empty())
    return Kestrova::getServerUrl(mServiceType, mSettings.serverHosts);
  return mConnection->baseUrl;
}

std::string KestrovaService::getServiceTypeStr() const {
  return Kestrova::getServiceTypeStr(mServiceType);
}

std::string KestrovaService::getAppKey() const { return mConnection->appKey; }
void KestrovaService::setAppkey(const std::string& key) { mConnection->appKey = key; }
void KestrovaService::setAppName(const std::string& name) { mConnection->appName = name; }

// The user is held twice: the connection's email, which getUser answers, and mUser, which newData
// copies into each run and the log lines mask. Both must change together, and the connection's log
// tag gets the masked form only.
void KestrovaService::setUser(const std::string& user) {
  mConnection->email = user;
  mConnection->logTag = Util::HideEmails(user);
  mUser = user;
}

std::string KestrovaService::getUser() const { return mConnection ? mConnection->email : ""; }
void KestrovaService::setUserkey(const std::string& userkey) { mConnection->userKey = userkey; }
std::string KestrovaService::getUserkey() const {
  return mConnection ? mConnection->userKey : "";
}

std::string KestrovaService::createUserkey(const std::string&) {
  // Bytes of 248 and above are dropped, so each symbol is equally likely
  // (248 = 4 * 62).
  constexpr unsigned kLimit = 256 - 256 % kKeySymbolCount;
  std::string key;
  unsigned char bytes[32];
  // A round draws 32 bytes for 14 symbols, and only 8 of the 256 byte values are dropped, so one
  // round is nearly always enough. The loop covers the rare rest.
  while (key.size() < kUserkeyLength) {
    if (!systemRandom(bytes, sizeof bytes)) {
      HLOG_ERROR("KestrovaService::createUserkey: no random source");
      // Symbols gathered in earlier rounds are thrown away, so the caller gets a full key or an
      // empty text, not a short key.
      return std::string();
    }
    for (unsigned char b : bytes) {
      // Without this, 248 to 255 would wrap to 0 to 7, and "a" to "h" would each come from five
      // byte values where the other symbols have four.
      if (b >= kLimit) continue;
      // For example, byte 65 gives 65 % 62 = 3, the symbol "d".
      key += kKeySymbols[b % kKeySymbolCount];
      if (key.size() == kUserkeyLength) break;
    }
  }
  return key;
}

void KestrovaService::setAdditionalUserAgent(const std::string& text) {
  mConnection->setAdditionalUserAgent(text);
}

void KestrovaService::setUrl(const std::string& url) { mConnection->baseUrl = url; }
std::string KestrovaService::getUrl() const { return mConnection->baseUrl; }

// The parts are joined as they stand: no slash is put in and the key is not escaped. Path "/rules"
// with key "abc" adds "/rules?appkey=abc" to the base address, so the path should bring its own
// slash and no query.
std::string KestrovaService::createUrl(const std::string& path, bool withKey) const {
  std::string url = getUrl() + path;
  if (withKey) url += "?appkey=" + getAppKey();
  return url;
}

// Every run starts from new data, so counters, status and response tree of an earlier run cannot
// leak into it. The connection is shared, not copied, while the user is taken as it is at this
// moment.
std::shared_ptr<KSContextData> KestrovaService::newData() {
  auto data = std::make_shared<KSContextData>();
  data->mConnection = mConnection;
  data->mAdapters = mStores.adapters;
  data->mServiceDataRequestLimit = mSettings.serviceDataRequests;
  data->mUser = mUser;
  // The function captures the bare library pointer, and mData keeps the data after the run, so the
  // library has to live as long as the data may call it. Without a library, mDeviceInfo stays
  // unset.
  if (Holvine::LogLibrary* library = mStores.library)
    data->mDeviceInfo = [library](const std::string& serial) {
      return library->getDeviceInfo(serial);
    };
  keep(mData, data);
  return data;
}

ServiceCode KestrovaService::syncDeviceMoves(Tree& tree, std::int32_t* syncedMoves, bool) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "syncDeviceMoves");
  const std::shared_ptr<KSContextData> data = newData();
  // The data borrows the caller's tree and counter by address. It stays in mData after the return,
  // when these addresses may no longer be valid, so they are for use during the run only.
  data->mTree = &tree;
  data->mLogCounter = 0;
  data->mSyncedMoves = syncedMoves;
  data->mSerializeFlag = false;
  data->mHasZmlTree = static_cast<bool>(tree.get_child_optional("zml.DeviceLog"));
  auto activity = std::make_shared<SyncDeviceMovesContext>();
  keep(mMovesActivity, activity);
  // run works on the calling thread and leaves its outcome in the data, so mStatus may be read
  // only after it.
  activity->run(StateMachine::DataPtr(data));
  return data->mStatus;
}
ServiceCode KestrovaService::syncDeviceSettings(Tree& tree, bool allSettings) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "syncDeviceSettings");
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &tree;
  data->mRuleCounter = 0;
  // These three reads have no default, so a missing node throws before the activity is made and
  // nothing has been sent. The waypoint synchronisation reads the same nodes with an empty
  // default.
  data->mModel = tree.get<std::string>("device.model");
  data->mSwVersion = tree.get<std::string>("device.version.software");
  data->mSerial = tree.get<std::string>("device.serial");
  data->mHasZmlTree = hasMarkupSettings(tree);
  // The caller's false does not hold for a tree without settings of its own: there is nothing to
  // compare with, so it is filled from the whole record.
  data->mAllSettings = allSettings || wantsAllSettings(tree);
  return runActivity<SyncDeviceSettingsContext>(mSettingsActivity, data);
}
ServiceCode KestrovaService::syncDeviceSettings(Tree& tree, const std::string&, bool allSettings) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "syncDeviceSettings");
  // The other overload traces too, so a call through this one writes the name twice.
  return syncDeviceSettings(tree, allSettings);
}
ServiceCode KestrovaService::syncDeviceWaypoints(Tree& tree, bool, bool) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "syncDeviceWaypoints");
  const std::shared_ptr<KSContextData> data = newData();
  data->mAllSettings = false;
  data->mTree = &tree;
  data->mRouteCounter = 0;
  // A missing node becomes an empty text here and does not throw; the activity gets the empty
  // value.
  data->mSerial = tree.get<std::string>("device.serial", "");
  data->mModel = tree.get<std::string>("device.model", "");
  data->mSwVersion = tree.get<std::string>("device.version.software", "");
  return runActivity<SyncDeviceWaypointsContext>(mWaypointsActivity, data);
}
ServiceCode KestrovaService::getUserDevice(Tree& out, const std::string& serial,
                                           const std::string& model, const std::string& swVersion) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getUserDevice");
  const std::shared_ptr<KSContextData> data = newData();
  data->mSerial = serial;
  data->mModel = model;
  data->mSwVersion = swVersion;
  data->mAllSettings = true;
  const ServiceCode code = runActivity<GetUserDeviceContext>(mUserDeviceActivity, data);
  // The response tree replaces out whatever the code is, so the caller must judge by the code and
  // not by what out holds.
  out = data->mResponseTree;
  return code;
}
ServiceCode KestrovaService::getRules(Tree& out, const std::string& query) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getRules");
  const std::shared_ptr<KSContextData> data = newData();
  data->mRuleQuery = query;
  const ServiceCode code = runActivity<GetRulesContext>(mGetRulesActivity, data);
  out = data->mResponseTree;
  // Works on the caller's copy after the run. After a failure without "Rules" it finds nothing and
  // returns.
  decodeRuleSources(out);
  return code;
}
ServiceCode KestrovaService::postRule(Tree& rule) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "postRule");
  // The source travels encoded; the caller gets it back as given.
  const std::optional<std::string> source = encodeRuleSource(rule);
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &rule;
  const ServiceCode code = runActivity<PostRuleContext>(mPostRuleActivity, data);
  // The answer gives the identifier as text; it goes into the rule as a number. When readInteger
  // yields none, the rule's own "RuleID" is left as it was.
  if (const auto id = data->mResponseTree.get_optional<std::string>("RuleID"))
    if (const auto number = readInteger(*id, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()))
      rule.put("RuleID", *number);
  if (const auto address = data->mResponseTree.get_optional<std::string>("RuleURI"))
    rule.put("SelfURI", *address);
  // Done whatever the code, so a refused rule also gets its plain text back. Otherwise a second
  // postRule with the same tree would encode the source twice.
  if (source) rule.put("Source", *source);
  return code;
}
ServiceCode KestrovaService::deleteRule(const std::string& address) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "deleteRule");
  const std::shared_ptr<KSContextData> data = newData();
  data->mDeleteUri = address;
  return runActivity<DeleteRuleContext>(mDeleteRuleActivity, data);
}
ServiceCode KestrovaService::downloadFirmware(Tree& tree, Buffer* buffer, std::uint32_t* size) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "downloadFirmware");
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &tree;
  // Buffer and size are the caller's own, passed by address, so both have to outlive the run.
  data->mFirmwareData = buffer;
  data->mFirmwareSize = size;
  auto activity = std::make_shared<FirmwareServiceContext>();
  keep(mFirmwareActivity, activity);
  activity->run(StateMachine::DataPtr(data));
  return data->mStatus;
}
ServiceCode KestrovaService::createDevice(Tree& tree) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "createDevice");
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &tree;
  data->mSerial = tree.get<std::string>("device.serial");
  data->mHasZmlTree = hasMarkupSettings(tree);
  return runActivity<CreateDeviceContext>(mCreateDeviceActivity, data);
}
ServiceCode KestrovaService::getDeviceSettings(Tree& tree, bool allSettings) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getDeviceSettings");
  const std::shared_ptr<KSContextData> data = newData();
  data->mSerial = tree.get<std::string>("device.serial");
  data->mTree = &tree;
  data->mAllSettings = allSettings || wantsAllSettings(tree);
  // The merge takes the rules of the settings the tree holds, as the
  // synchronisation does.
  data->mHasZmlTree = hasMarkupSettings(tree);
  return runActivity<GetDeviceSettingsContext>(mGetSettingsActivity, data);
}
ServiceCode KestrovaService::getSgeeFile(std::string& file) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getSgeeFile");
  const std::shared_ptr<KSContextData> data = newData();
  data->mSgeeFile = file;
  auto activity = std::make_shared<GetSgeeFileContext>();
  keep(mSgeeActivity, activity);
  activity->run(StateMachine::DataPtr(data));
  // The text goes in and comes back through the data, so the activity's value replaces it even
  // when the status is an error.
  file = data->mSgeeFile;
  return data->mStatus;
}

ServiceCode KestrovaService::getSettingsSyncTimestamp(std::string&) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getSettingsSyncTimestamp");
  return 501;
}

std::optional<std::string> KestrovaService::encodeRuleSource(Tree& rule) {
  const auto source = rule.get_optional<std::string>("Source");
  // No source means the rule is untouched, and the empty optional tells postRule to restore
  // nothing. An empty source is still a source and comes back as an empty text.
  if (!source) return std::nullopt;
  std::string original = *source;
  rule.put("Source", Util::Base64::encode(original));
  return original;
}

void KestrovaService::decodeRuleSources(Tree& result) {
  auto rules = result.get_child_optional("Rules");
  if (!rules) return;
  // The binding is by reference, so put changes the caller's tree. It alters children of the rule,
  // not the list being walked, and the loop's iterators stay valid.
  for (auto& [name, rule] : *rules) {
    if (name != "Rule") continue;
    const auto source = rule.get_optional<std::string>("Source");
    if (!source) continue;
    if (auto decoded = Util::Base64::decode(*source)) rule.put("Source", *decoded);
  }
}

ServiceCode KestrovaService::postTimeline(Tree& tree, std::error_code& error) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "postTimeline");
  // Owning copies for the run: another call may replace the slots.
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &tree;
  auto activity = std::make_shared<TimelinePostServiceContext>(mStores.adapters);
  keep(mTimelinePostActivity, activity);
  activity->run(StateMachine::DataPtr(data));
  // Set on success as well as on failure, so the caller's earlier value does not survive the call.
  error = data->getHttpCode();
  return data->mStatus;
}

ServiceCode KestrovaService::getTimeline(Tree& tree, std::error_code& error) {
  HLOG_TRACE("[%s] %s", Util::HideEmails(mUser).c_str(), "getTimeline");
  const std::shared_ptr<KSContextData> data = newData();
  data->mTree = &tree;
  auto activity = std::make_shared<TimelineGetServiceContext>(mStores.adapters);
  keep(mTimelineGetActivity, activity);
  activity->run(StateMachine::DataPtr(data));
  // A failed download leaves the caller's tree as it was.
  if (data->mStatus == 200) {
    const auto samples = data->mResponseTree.get_child_optional("Samples");
    // A success without samples still adds an empty "Samples". add_child appends and does not
    // replace, so a tree that already holds such a child ends up with two.
    tree.add_child("Samples", samples ? *samples : pt::ptree());
  }
  error = data->getHttpCode();
  return data->mStatus;
}

ServiceCode KestrovaService::getFirmwareVersion(Tree& out, const std::string& maxVersion,
                                                const std::string& serial, const Tree& device) {
  // A device tree without these nodes does not throw; the request goes out with empty texts.
  const std::string model = device.get<std::string>("device.model", "");
  const std::string hardware = device.get<std::string>("device.version.hardware", "");
  std::string answer;
  const ReturnCode code =
      mConnection->getFirmwareVersion(model, hardware, maxVersion, serial, answer);
  if (code != 200) return reduced(code);
  return convertAnswer(mStores.adapters, "hardware", answer, out, Util::HideEmails(mUser));
}

ServiceCode KestrovaService::convertAnswer(const ServiceAdapterFactory* adapters,
                                           const std::string& rulesName, const std::string& answer,
                                           Tree& out, const std::string& tag) {
  const KestrovaRules rules(adapters, rulesName);
  // Checked before the answer is parsed, since the rules are used through a pointer below.
  if (!rules) return 417;
  try {
    // The rules work on a copy that starts with what out already holds. If parsing or converting
    // throws halfway, only the copy is spoiled; the swap comes last and hands over the finished
    // tree.
    Tree converted = out;
    rules->convert(converted, JSONAdapter::deserializeToPtree(answer, false), true, tag);
    out.swap(converted);
    return 200;
  } catch (const std::exception& e) {
    HLOG_ERROR("[%s] the \"%s\" answer does not convert: %s", tag.c_str(), rulesName.c_str(),
               e.what());
    return 417;
  }
}

ServiceCode KestrovaService::getFirmwareInfo(Tree& out, const std::string& id) {
  std::string answer;
  const ReturnCode code = mConnection->getFirmwareInfo(id, answer);
  if (code != 200) return reduced(code);
  return convertAnswer(mStores.adapters, "firmware", answer, out, Util::HideEmails(mUser));
}

ServiceCode KestrovaService::downloadFile(const std::string& address, Buffer* data,
                                          std::uint32_t* size) {
  // Both pointers are dereferenced in the call below, so a null one ends here without a request.
  if (!data || !size) return 417;
  return reduced(mConnection->downloadFile(address, *data, *size));
}

bool KestrovaService::settingsChangedInServer(const std::string& serial, const std::string& model,
                                              const std::string& swVersion) {
  std::string answer;
  // A failed request also answers false, as does an unreadable answer, so false means no change
  // was found, not that there is none.
  if (mConnection->getUserdevice(serial, model, swVersion, answer, false, false) != 200)
    return false;
  try {
    const Tree record = JSONAdapter::deserializeToPtree(answer, false);
    const auto settings = record.get_child_optional("Settings");
    if (!settings) return false;
    // The record is const, so the custom mode entries are taken out of a copy. Settings with
    // "CustomModes" and "Language" leave one child and give true; with "CustomModes" and
    // "CustomModeGroups" alone nothing is left and the answer is false.
    Tree rest = *settings;
    rest.erase("CustomModes");
    rest.erase("CustomModeGroups");
    return !rest.empty();
  } catch (const std::exception& e) {
    HLOG_ERROR("[%s] %s: answer does not read: %s", Util::HideEmails(mUser).c_str(),
               "settingsChangedInServer", e.what());
    return false;
  }
}

}  // namespace Ombrel
