/* C interface of the device library libHolvineWrapper.so.
 *
 * The host calls init_Mac (or init_Win) once, then any other function,
 * then deinit. getHolvineVersion and clearLogMemory also work before
 * initialisation; the other functions then (and after deinit) log an error
 * and answer false, or do nothing. A second init_Mac or init_Win without
 * deinit is refused with an error line and keeps the running library.
 * Start-up and shut-down may be called from any thread; deinit waits for
 * the calls running on other threads. init_Mac converts the directories
 * with the environment's locale and leaves the process's locale as it is. Strings passed in are NUL-terminated and stay owned by
 * the host; strings passed to callbacks are valid only during the call.
 *
 * Callbacks run on library threads (device found, lost and the settings
 * read after a found device run on the device manager's thread) or on the
 * host thread that called the export, sometimes with the library's device
 * lock held: a callback must not call back into an export; it should hand
 * the work to another thread.
 *
 * init_Mac and init_Win pass start-up failures to a C++ caller as
 * exceptions derived from std::exception (for example "ServiceAdapter.xml
 * file is missing."). */
#ifndef HOLVINE_API_H
#define HOLVINE_API_H

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOLVINE_API __attribute__((visibility("default")))

/* A device was found: display name, family, serial number, software and
 * hardware versions ("major.minor.patch"). */
typedef void (*HolvineDeviceFoundCB)(const char* name, const char* family, const char* serial,
                                     const char* softwareVersion, const char* hardwareVersion);
/* The current device was lost. */
typedef void (*HolvineDeviceLostCB)(const char* serial);
/* Progress of a log load in percent; 100 ends it, -1 reports a failure. */
typedef void (*HolvineLogProgressCB)(int percent);
/* Steps and percentages of a firmware update. */
typedef void (*HolvineFlashProgressCB)(int value);
/* End of a long operation: 5 settings read after a device was found,
 * 7 settings or plans written, 11 firmware update, 13 dive history reset. */
typedef void (*HolvineOperationDoneCB)(bool success, int operation);

HOLVINE_API void init_Mac(const char* dataDir, const char* configDir, const char* logFileName,
                          HolvineDeviceFoundCB foundCB, HolvineDeviceLostCB lostCB,
                          HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB);
HOLVINE_API void init_Win(const wchar_t* dataDir, const wchar_t* configDir,
                          const char* logFileName, HolvineDeviceFoundCB foundCB,
                          HolvineDeviceLostCB lostCB, HolvineLogProgressCB logProgressCB,
                          HolvineFlashProgressCB flashProgressCB,
                          HolvineOperationDoneCB operationDoneCB);
HOLVINE_API void deinit(void);
HOLVINE_API void loadLogs(void);
HOLVINE_API void saveSettingsToDevice(void);
HOLVINE_API void savePlansToDevice(void);
HOLVINE_API void uploadFirmwareFile(const char* imagePath);
/* Copies the version ("2.25.0") with its terminator; at least 18 bytes. */
HOLVINE_API void getHolvineVersion(char* buffer);
HOLVINE_API bool setDeviceTime(void);
HOLVINE_API bool resetDiveHistory(void);
HOLVINE_API bool clearLogMemory(void);
HOLVINE_API bool sendLogs(const char* appKey, const char* user, int serviceType);
HOLVINE_API bool downloadFile(const char* devicePath, const char* localPath);

#ifdef __cplusplus
}
#endif

#endif /* HOLVINE_API_H */
