// The wrapper's device operations on the current device: the log
// download with its progress, the settings and plans save, the settings
// refresh, the clock, the dive history reset and the memory dump.
//
// Failed device operations are never thrown to the host: they end as -1
// on the log progress, as false on the operation-done callback, or as a
// false result.
#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/DurableFiles.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "storage/LogLibrary.h"
#include "wrapper/HolvineWrapper.h"

namespace Pv {

namespace pt = boost::property_tree;

namespace {

// A load that a device does not offer is no failure of the download.
bool loadFailed(DeviceResult result) {
  return result != DeviceResult::OK && result != DeviceResult::NOT_SUPPORTED &&
         result != DeviceResult::NOT_IMPLEMENTED;
}

}  // namespace

void flashLogProgressCB(void* context, Task::DeviceTask*, float progress) {
  if (context) static_cast<HolvineWrapper*>(context)->flashLogProgress(progress);
}

void HolvineWrapper::flashLogProgress(float progress) {
  // The device reports percent in one scale (its progress reporter), and
  // 100 only when what it read is stored; the host hears each value once.
  // A broken device could report anything: what lies outside 0 to 100 is
  // not forwarded.
  if (!(progress >= 0.0f && progress <= 100.0f)) return;
  reportLogProgress(static_cast<int>(progress));
}

void HolvineWrapper::reportLogProgress(int percent) {
  if (percent == mLastLogProgress) return;
  mLastLogProgress = percent;
  if (mLogProgressCB) mLogProgressCB(percent);
}

void HolvineWrapper::loadLogs() {
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  mLastLogProgress = kNoLogProgress;
  if (!mCurrentDevice) {
    logUnavailable("loadLogs");
    reportLogProgress(-1);
    return;
  }
  reportLogProgress(0);
  // The event logs come first and alone: whatever becomes of them, the
  // dive download goes on.
  DeviceResult events = DeviceResult::ERROR;
  mCurrentDevice->setProgressCB(nullptr, nullptr);
  try {
    events = mCurrentDevice->loadEventLogs();
  } catch (const std::exception& e) {
    HLOG_ERROR("loadLogs: the event logs stopped: %s", e.what());
  }
  try {
    mCurrentDevice->setProgressCB(&flashLogProgressCB, this);
    const DeviceResult dives = mCurrentDevice->loadDiveLogs();
    mCurrentDevice->setProgressCB(nullptr, nullptr);
    // The event logs come along unreported, and a dive computer need not
    // keep any (a file-system dive computer without its event directory):
    // their failure is logged and leaves the download to the dive logs.
    if (loadFailed(events))
      HLOG_ERROR("loadLogs: the event logs were not downloaded (%s)",
                 EndDevice::getResultStr(events).c_str());
    // What was stored before a failure stays stored; the host hears the
    // failure instead of a finished download.
    if (loadFailed(dives)) {
      HLOG_ERROR("loadLogs: the download failed (dive logs %s)",
                 EndDevice::getResultStr(dives).c_str());
      reportLogProgress(-1);
      return;
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("loadLogs: %s", e.what());
    reportLogProgress(-1);
    return;
  }
  // A device without logs to download says nothing: the download is done.
  reportLogProgress(100);
}

void HolvineWrapper::saveSettings(bool plans) {
  std::unique_lock<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) {
    logUnavailable(std::string("saveSettings(") + (plans ? "1" : "0") + ")");
    lock.unlock();
    reportOperation(false, kOperationSettingsSaved);
    return;
  }
  const std::shared_ptr<EndDevice> device = mCurrentDevice;
  // A file-system dive computer keeps its plans in its settings and
  // restarts after a settings save.
  const bool fileSystem = device->isFileSystemDiveComputer();
  const std::optional<pt::ptree> settings = readHostSettings();
  if (!settings) {
    lock.unlock();
    reportOperation(false, kOperationSettingsSaved);
    return;
  }
  DeviceResult result = DeviceResult::ERROR;
  try {
    result = plans && !fileSystem ? device->savePlans(*settings) : device->saveSettings(*settings);
  } catch (const std::exception& e) {
    HLOG_ERROR("saveSettings: %s", e.what());
  }
  if (result != DeviceResult::OK)
    HLOG_ERROR("saveSettings: the device answered %s", EndDevice::getResultStr(result).c_str());
  lock.unlock();

  bool success = result == DeviceResult::OK;
  if (success && fileSystem) {
    std::string serial;
    {
      std::lock_guard<std::mutex> again(mDeviceMutex);
      serial = device->getSerialNumber();
      resetDevice();
    }
    success = waitForEndDevice(serial);
  }
  if (success) setDeviceTime();
  reportOperation(success, kOperationSettingsSaved);
}

void HolvineWrapper::loadSettings() {
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) return;
  try {
    if (mCurrentDevice->getName().find("BSL") != std::string::npos) return;
    pt::ptree settings;
    if (mCurrentDevice->loadSettings(settings) == DeviceResult::OK) writeSettingsZml(settings);
  } catch (const std::exception& e) {
    HLOG_ERROR("Failed to load settings. (%s)", e.what());
  }
}

bool HolvineWrapper::setDeviceTime() {
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) {
    logUnavailable("setDeviceTime");
    return false;
  }
  const boost::posix_time::ptime local = boost::posix_time::second_clock::local_time();
  if (mCurrentDevice->setDateAndTime(local.date(), local.time_of_day()) != DeviceResult::OK) {
    HLOG_ERROR("SyncService: time setting failed.");
    return false;
  }
  return true;
}

bool HolvineWrapper::resetDiveHistory() {
  bool success = true;
  {
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    if (!mCurrentDevice) {
      logUnavailable("resetDiveHistory");
      success = false;
    } else {
      if (mCurrentDevice->resetHistory() != DeviceResult::OK) {
        success = false;
        HLOG_ERROR("Device dive history reset failed!");
      }
      // A device that keeps no free-dive history has none to clear.
      const DeviceResult free = mCurrentDevice->clearFreeDiveHistory();
      if (free != DeviceResult::OK && free != DeviceResult::NOT_SUPPORTED) {
        success = false;
        HLOG_ERROR("Device free dive history clear failed!");
      }
    }
  }
  loadSettings();
  reportOperation(success, kOperationHistoryReset);
  return success;
}

bool HolvineWrapper::clearLogMemory() { return true; }

void HolvineWrapper::dumpDevice(const std::shared_ptr<EndDevice>& device) {
  if (!device) return;
  const std::uint32_t size = device->getEepromSize();
  std::string buffer(size, '\xFF');
  device->setProgressCB(nullptr, nullptr);
  if (size == 0 || device->readEeprom(0, reinterpret_cast<std::uint8_t*>(buffer.data()), size) !=
                       DeviceResult::OK)
    return;
  const auto file = mLibrary.getDataDirectory() /
                    Holvine::LogLibrary::memoryDumpFileName(device->getSerialNumber());
  try {
    mLibrary.files()->writeDurably(file, buffer);
  } catch (const std::exception& e) {
    HLOG_ERROR("Memory dump %s not written: %s", file.string().c_str(), e.what());
  }
}

}  // namespace Pv
