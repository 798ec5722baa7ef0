// Pv::HolvineWrapper: the one object behind the C interface. It runs the
// core start-up in its constructor, keeps the current device (the last one
// found), serialises every operation on it with the device lock, reports
// found and lost devices to the host, and lets an operation reset a device
// and wait for the same device to come back (the reboot hand-shake).
//
// Threads: the host's threads call the operations, the constructor and the
// destructor; the device manager's worker calls deviceFound/deviceLost.
// Lock order: mDeviceMutex before mRebootMutex; waitForEndDevice releases
// mRebootMutex before it takes mDeviceMutex.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "common/XmlNamespaces.h"
#include "core/Export.h"
#include "web/WebSettings.h"
#include "wrapper/Startup.h"

class EndDevice;
namespace Holvine {
class LogLibrary;
}
namespace Task {
class DeviceTask;
}

namespace Pv {

// Namespace URI of the ZML dialect written into "settings_dev.xml" and the
// log files (an identifier of this library, not a web address).
using Util::kZmlNamespaceUri;
// Operation codes reported through the operation-done callback.
enum OperationCode : int {
  kOperationSettingsRead = 5,
  kOperationSettingsSaved = 7,
  kOperationFirmwareUpdate = 11,
  kOperationHistoryReset = 13,
};

class HOLVINE_EXPORT HolvineWrapper {
 public:
  // Runs the start-up; a HolvineException (for example "Devices.xml file
  // is missing.") passes to the caller.
  HolvineWrapper(const wchar_t* dataDir, const wchar_t* configDir, const char* logFileName,
                 HolvineDeviceFoundCB foundCB, HolvineDeviceLostCB lostCB,
                 HolvineLogProgressCB logProgressCB, HolvineFlashProgressCB flashProgressCB,
                 HolvineOperationDoneCB operationDoneCB);
  ~HolvineWrapper();
  HolvineWrapper(const HolvineWrapper&) = delete;
  HolvineWrapper& operator=(const HolvineWrapper&) = delete;

  // Found and lost events, on the device manager's worker thread.
  void deviceFound(std::shared_ptr<EndDevice> device);
  void deviceLost(std::shared_ptr<EndDevice> device);

  // Reboot hand-shake. resetDevice: callers hold mDeviceMutex; the
  // current device restarts itself (EndDevice::restart).
  // waitForEndDevice: callers must not hold mDeviceMutex; true when a
  // device with that serial is current after a found event.
  bool resetDevice();
  bool waitForEndDevice(std::string serial);
  bool getWaitForReboot();
  void setWaitForReboot(bool wait);
  // How long waitForEndDevice waits (10 minutes unless changed).
  void setRebootTimeout(std::chrono::milliseconds timeout);

  // "settings_ui.xml" (host) and "settings_dev.xml" (library) in the log
  // library's data directory.
  std::filesystem::path getSettingsPath(bool forHost) const;
  // What the start-up read (the settings).
  const Holvine::StartupContext& getStartupContext() const { return mStartup; }
  // The log library the start-up loaded.
  Holvine::LogLibrary& logLibrary() const { return mLibrary; }
  // The service adapters the start-up read.
  const ServiceAdapterFactory& serviceAdapters() const { return *mStartup.adapters; }
  // The web client's share of the settings, for each new service object.
  Ombrel::WebSettings webSettings() const { return Ombrel::WebSettings::from(mStartup.settings); }
  boost::property_tree::ptree readSettingsZml();
  bool writeSettingsZml(const boost::property_tree::ptree& tree);

  // Device operations on the current device (HolvineWrapperDevice.cpp).
  // loadLogs: progress 0, the device's progress, then 100, or -1 when the
  // dive load fails or a load throws (a failed event load is logged).
  // saveSettings: the host's "settings_ui.xml" to the device's settings
  // (or plans), then its clock; (success, 7).
  // loadSettings: refreshes "settings_dev.xml"; no callback.
  // resetDiveHistory: (success, 13) after the refresh. dumpDevice: the
  // whole EEPROM to "<serial>.bin" in the data directory, callers hold
  // mDeviceMutex. flashLogProgress: the device's progress (percent, 0 to
  // 100) to the log progress callback as it is, each value once.
  void loadLogs();
  void saveSettings(bool plans);
  void saveSettingsToDevice();
  void savePlansToDevice();
  // The firmware update (FileTransfer.cpp): ends with (success, 11)
  // through the operation-done callback on every path. With a checksum
  // (SHA-256, hexadecimal, either case) the image must match it before
  // anything is sent. The image file is deleted only after a successful
  // update, so a failed one can be tried again with the same file.
  void uploadFirmwareFile(const char* imagePath);
  void uploadFirmwareFile(const char* imagePath, const std::string& expectedChecksum);
  bool setDeviceTime();
  bool resetDiveHistory();
  bool clearLogMemory();
  void loadSettings();
  void dumpDevice(const std::shared_ptr<EndDevice>& device);
  void flashLogProgress(float progress);
  // Copies a device file to the host; true only when every byte of a
  // non-empty file was written and the local file closed cleanly.
  bool downloadFile(const char* devicePath, const char* localPath);
  // Copies a host file into the device's file system and restarts the
  // device; true only when every byte was read and written.
  bool uploadFile(const char* localPath, const char* devicePath);
  // Forwards progress x 100 (truncated) to the flash-progress callback
  // when it is greater than 3.0.
  void flashProgress(float progress);
  // The pause between attempts of the update header (2 s unless changed).
  void setFirmwareRetryPause(std::chrono::milliseconds pause);
  // Saves the current device's memory dump (and event logs, where it
  // keeps them) into the data directory, then packs the data directory's
  // files into an archive in its "tmp" folder (not made here) and uploads
  // it through the gateway of the service type; true only for 200. Holds
  // the device lock for the whole upload.
  bool sendLogs(const char* appKey, const char* user, int serviceType);
  void getVersionString(char* buffer);

  // The current device (may be empty).
  std::shared_ptr<EndDevice> currentDevice();

 private:
  // The log library the start-up loaded; its data directory is the one
  // every file of the wrapper lies in.
  Holvine::StartupContext mStartup;
  Holvine::LogLibrary& mLibrary;  // the context's
  DeviceManager& mDevices;        // the context's
  HolvineDeviceFoundCB mFoundCB;
  HolvineDeviceLostCB mLostCB;
  HolvineLogProgressCB mLogProgressCB;
  // The last value the log progress callback heard in this loadLogs (under
  // mDeviceMutex); reportLogProgress does not repeat it.
  static constexpr int kNoLogProgress = -2;
  int mLastLogProgress = kNoLogProgress;
  void reportLogProgress(int percent);
  HolvineFlashProgressCB mFlashProgressCB;
  HolvineOperationDoneCB mOperationDoneCB;

  std::mutex mDeviceMutex;
  std::mutex mRebootMutex;
  std::condition_variable mRebootCondition;
  std::shared_ptr<EndDevice> mCurrentDevice;  // guarded by mDeviceMutex
  bool mWaitForReboot = false;                // guarded by mRebootMutex
  // Found events counted under mRebootMutex; the count seen when the reboot
  // flag was set tells a waiter whether the device already came back.
  std::uint64_t mFoundEvents = 0;
  std::uint64_t mFoundEventsAtReboot = 0;
  std::chrono::milliseconds mRebootTimeout{std::chrono::minutes(10)};
  std::chrono::milliseconds mFirmwareRetryPause{std::chrono::seconds(2)};  // mDeviceMutex

  void setWaitForRebootLocked(bool wait);
  // The host's "settings_ui.xml": empty when there is none, none when it
  // cannot be read as XML.
  std::optional<boost::property_tree::ptree> readHostSettings();
  void reportOperation(bool success, int operation);
  void reportFlash(int value);
  // Reads the device's settings into "settings_dev.xml" and reports the
  // outcome (operation 5); for a found file-system dive computer
  // (EndDevice::isFileSystemDiveComputer), also its history (and its debug
  // file is deleted). Callers hold mDeviceMutex.
  void refreshSettings(EndDevice& device, bool found = false);
  void addDeviceHistory(EndDevice& device, boost::property_tree::ptree& settings);
  // Steps of the update after the image was read; false when it failed
  // (reported already except for the outcome itself).
  bool runFirmwareUpdate(const std::vector<std::uint8_t>& image);
  // Logs at ERROR that the operation is not built yet ("<operation>: not
  // implemented"), or "<operation>: no device" without a current device.
  // Callers hold mDeviceMutex.
  void logUnavailable(const std::string& operation) const;
};

// The progress function the wrapper hands to a device during a log
// download; the context is the wrapper.
void flashLogProgressCB(void* context, Task::DeviceTask* task, float progress);

// What the wrapper registers with the device manager: each calls the
// method of the wrapper given as context with its own device reference.
void deviceFoundCB(void* context, const std::shared_ptr<EndDevice>& device);
void deviceLostCB(void* context, const std::shared_ptr<EndDevice>& device);
// The progress function of the update's task list; context is the wrapper.
void flashProgressCB(void* context, Task::DeviceTask* task, float progress);

}  // namespace Pv

// The one wrapper; null before initialisation and after deinit. Read and
// written only by the exports (under their gate, see Exports.cpp); exported
// for hosts, which read it while the library runs.
extern HOLVINE_EXPORT Pv::HolvineWrapper* s_holvineWrapper;
