// The C interface of libHolvineWrapper.so: each export forwards to the one
// wrapper object.
#include <clocale>
#include <cstring>

#include "HolvineApi.h"
#include "core/Version.h"
#include "core/WideText.h"
#include "wrapper/HolvineWrapper.h"

extern "C" {

HOLVINE_API void init_Mac(const char* dataDir, const char* configDir, const char* logFileName,
                          HolvineDeviceFoundCB foundCB, HolvineDeviceLostCB lostCB,
                          HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB) {
  std::setlocale(LC_ALL, "");
  const std::wstring data = Util::localeToWide(dataDir ? dataDir : "");
  const std::wstring config = Util::localeToWide(configDir ? configDir : "");
  init_Win(data.c_str(), config.c_str(), logFileName, foundCB, lostCB, logProgressCB,
           flashProgressCB, operationDoneCB);
}

HOLVINE_API void init_Win(const wchar_t* dataDir, const wchar_t* configDir,
                          const char* logFileName, HolvineDeviceFoundCB foundCB,
                          HolvineDeviceLostCB lostCB, HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB) {
  s_holvineWrapper = new Pv::HolvineWrapper(dataDir, configDir, logFileName, foundCB, lostCB,
                                            logProgressCB, flashProgressCB, operationDoneCB);
}

HOLVINE_API void deinit(void) {
  Pv::HolvineWrapper* wrapper = s_holvineWrapper;
  s_holvineWrapper = nullptr;
  delete wrapper;
}

HOLVINE_API void loadLogs(void) { s_holvineWrapper->loadLogs(); }
HOLVINE_API void saveSettingsToDevice(void) { s_holvineWrapper->saveSettingsToDevice(); }
HOLVINE_API void savePlansToDevice(void) { s_holvineWrapper->savePlansToDevice(); }
HOLVINE_API void uploadFirmwareFile(const char* imagePath) {
  s_holvineWrapper->uploadFirmwareFile(imagePath);
}

HOLVINE_API void getHolvineVersion(char* buffer) {
  if (!buffer) return;
  const std::string version = Holvine::getVersionString();
  std::memcpy(buffer, version.c_str(), version.size() + 1);
}

HOLVINE_API bool setDeviceTime(void) { return s_holvineWrapper->setDeviceTime(); }
HOLVINE_API bool resetDiveHistory(void) { return s_holvineWrapper->resetDiveHistory(); }
HOLVINE_API bool clearLogMemory(void) { return true; }
HOLVINE_API bool sendLogs(const char* appKey, const char* user, int serviceType) {
  return s_holvineWrapper->sendLogs(appKey, user, serviceType);
}
HOLVINE_API bool downloadFile(const char* devicePath, const char* localPath) {
  return s_holvineWrapper->downloadFile(devicePath, localPath);
}

}  // extern "C"
