// The C interface of libHolvineWrapper.so: each export forwards to the one
// wrapper object (the service object's creators take its web settings). Start-up and shut-down are
// serialised; an export that finds no wrapper answers its failure result, and deinit waits until
// the exports running on other threads have left the wrapper.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "HolvineApi.h"
#include "cloud/WebServiceFactory.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "core/WideText.h"
#include "wrapper/HolvineWrapper.h"

namespace {

// Hands the wrapper to export calls and takes it away for deinit.
// s_holvineWrapper is only read and written under mMutex.
class WrapperGate {
 public:
  // The wrapper for one export call (to be paired with leave), or null
  // when there is none.
  Pv::HolvineWrapper* enter() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!s_holvineWrapper) return nullptr;
    ++mUsers;
    return s_holvineWrapper;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (--mUsers == 0) mIdle.notify_all();
  }
  bool installed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return s_holvineWrapper != nullptr;
  }
  void install(Pv::HolvineWrapper* wrapper) {
    std::lock_guard<std::mutex> lock(mMutex);
    s_holvineWrapper = wrapper;
  }
  // Takes the wrapper away: later exports find none, and this returns once
  // the running ones have left. Null when there was none.
  Pv::HolvineWrapper* remove() {
    std::unique_lock<std::mutex> lock(mMutex);
    Pv::HolvineWrapper* wrapper = s_holvineWrapper;
    s_holvineWrapper = nullptr;
    mIdle.wait(lock, [this] { return mUsers == 0; });
    return wrapper;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mIdle;
  int mUsers = 0;  // exports inside the wrapper, guarded by mMutex
};

WrapperGate gGate;
// Serialises init_Mac, init_Win and deinit.
std::mutex gLifecycleMutex;
// Exports of this thread inside the wrapper: a callback that calls
// init or deinit from within one is refused instead of waiting for itself.
thread_local int tExportDepth = 0;

// Runs call with the wrapper, or answers failure (with an error line) when
// there is none.
template <typename Result, typename Call>
Result withWrapper(const char* name, Result failure, Call call) {
  Pv::HolvineWrapper* wrapper = gGate.enter();
  if (!wrapper) {
    HLOG_ERROR("%s: the library is not initialised", name);
    return failure;
  }
  struct Leave {
    Leave() { ++tExportDepth; }
    ~Leave() {
      --tExportDepth;
      gGate.leave();
    }
  } leave;
  return call(*wrapper);
}

bool refusedInsideExport(const char* name) {
  if (tExportDepth == 0) return false;
  HLOG_ERROR("%s called from within a library call: refused", name);
  return true;
}

// Requires gLifecycleMutex.
void startUpLocked(const char* name, const wchar_t* dataDir, const wchar_t* configDir,
                   const char* logFileName, HolvineDeviceFoundCB foundCB,
                   HolvineDeviceLostCB lostCB, HolvineLogProgressCB logProgressCB,
                   HolvineFlashProgressCB flashProgressCB,
                   HolvineOperationDoneCB operationDoneCB) {
  if (gGate.installed()) {
    HLOG_ERROR("%s: the library is already initialised; call deinit first", name);
    return;
  }
  gGate.install(new Pv::HolvineWrapper(dataDir, configDir, logFileName, foundCB, lostCB,
                                       logProgressCB, flashProgressCB, operationDoneCB));
}

// What the running library hands a new service object: the web settings
// its start-up read and its log library. While it is not initialised: the
// built-in settings (placeholder hosts, no extra authority) and no library.
struct ServiceEnvironment {
  Ombrel::WebSettings settings;
  Ombrel::WebServiceStores stores;
};

ServiceEnvironment runningEnvironment() {
  Pv::HolvineWrapper* wrapper = gGate.enter();
  if (!wrapper) return {};
  struct Leave {
    ~Leave() { gGate.leave(); }
  } leave;
  return {wrapper->webSettings(), {&wrapper->logLibrary(), nullptr, &wrapper->serviceAdapters()}};
}

}  // namespace

// The service object's creators of HolvineWebService.h: the object gets the
// running library's web settings and log library.
Ombrel::WebService* Ombrel::WebService::create(const std::string& appKey,
                                               Kestrova::ServiceType type, bool throughGateway) {
  const ServiceEnvironment environment = runningEnvironment();
  return createWebService(appKey, type, throughGateway, environment.settings, environment.stores);
}

Ombrel::WebService* Ombrel::WebService::create(const std::string& appKey, const std::string& url,
                                               bool throughGateway) {
  const ServiceEnvironment environment = runningEnvironment();
  return createWebService(appKey, url, throughGateway, environment.settings, environment.stores);
}

extern "C" {

HOLVINE_API void init_Mac(const char* dataDir, const char* configDir, const char* logFileName,
                          HolvineDeviceFoundCB foundCB, HolvineDeviceLostCB lostCB,
                          HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB) {
  if (refusedInsideExport("init_Mac")) return;
  std::lock_guard<std::mutex> lifecycle(gLifecycleMutex);
  // The environment's locale converts the directories (under the lock, so
  // start-ups do not share the C library's converter); the process keeps
  // its own locale.
  const auto data = Util::environmentToWide(dataDir);
  const auto config = Util::environmentToWide(configDir);
  if (!data || !config) {
    HLOG_ERROR("init_Mac: the %s directory is not valid in the environment's locale",
               data ? "configuration" : "data");
    throw HolvineException("Directory name is not valid in the locale's encoding");
  }
  startUpLocked("init_Mac", data->c_str(), config->c_str(), logFileName, foundCB, lostCB,
                logProgressCB, flashProgressCB, operationDoneCB);
}

HOLVINE_API void init_Win(const wchar_t* dataDir, const wchar_t* configDir,
                          const char* logFileName, HolvineDeviceFoundCB foundCB,
                          HolvineDeviceLostCB lostCB, HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB) {
  if (refusedInsideExport("init_Win")) return;
  std::lock_guard<std::mutex> lifecycle(gLifecycleMutex);
  startUpLocked("init_Win", dataDir, configDir, logFileName, foundCB, lostCB, logProgressCB,
                flashProgressCB, operationDoneCB);
}

HOLVINE_API void deinit(void) {
  if (refusedInsideExport("deinit")) return;
  std::lock_guard<std::mutex> lifecycle(gLifecycleMutex);
  delete gGate.remove();
}

HOLVINE_API void loadLogs(void) {
  withWrapper("loadLogs", 0, [](Pv::HolvineWrapper& w) { return w.loadLogs(), 0; });
}
HOLVINE_API void saveSettingsToDevice(void) {
  withWrapper("saveSettingsToDevice", 0,
              [](Pv::HolvineWrapper& w) { return w.saveSettingsToDevice(), 0; });
}
HOLVINE_API void savePlansToDevice(void) {
  withWrapper("savePlansToDevice", 0,
              [](Pv::HolvineWrapper& w) { return w.savePlansToDevice(), 0; });
}
HOLVINE_API void uploadFirmwareFile(const char* imagePath) {
  withWrapper("uploadFirmwareFile", 0,
              [imagePath](Pv::HolvineWrapper& w) { return w.uploadFirmwareFile(imagePath), 0; });
}

HOLVINE_API void getHolvineVersion(char* buffer) {
  if (!buffer) return;
  const std::string version = Holvine::getVersionString();
  std::memcpy(buffer, version.c_str(), version.size() + 1);
}

HOLVINE_API bool setDeviceTime(void) {
  return withWrapper("setDeviceTime", false,
                     [](Pv::HolvineWrapper& w) { return w.setDeviceTime(); });
}
HOLVINE_API bool resetDiveHistory(void) {
  return withWrapper("resetDiveHistory", false,
                     [](Pv::HolvineWrapper& w) { return w.resetDiveHistory(); });
}
HOLVINE_API bool clearLogMemory(void) { return true; }
HOLVINE_API bool sendLogs(const char* appKey, const char* user, int serviceType) {
  return withWrapper("sendLogs", false, [&](Pv::HolvineWrapper& w) {
    return w.sendLogs(appKey, user, serviceType);
  });
}
HOLVINE_API bool downloadFile(const char* devicePath, const char* localPath) {
  return withWrapper("downloadFile", false, [&](Pv::HolvineWrapper& w) {
    return w.downloadFile(devicePath, localPath);
  });
}

}  // extern "C"
