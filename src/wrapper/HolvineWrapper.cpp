// Pv::HolvineWrapper: start-up, found and lost devices, the reboot
// hand-shake and the device settings files.
#include "wrapper/HolvineWrapper.h"

#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "cloud/ParvelService.h"
#include "common/Credentials.h"
#include "common/DurableFiles.h"
#include "common/StringUtil.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/WideText.h"
#include "core/XmlFile.h"
#include "device/EndDevice.h"
#include "discovery/DeviceManager.h"
#include "storage/LogLibrary.h"
#include "wrapper/Startup.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

Pv::HolvineWrapper* s_holvineWrapper = nullptr;

namespace Pv {

namespace {

// The debug file a file-system dive computer's firmware leaves behind.
const char* const kDiveComputerDebugFile = "0:/FTDEBUG.TXT";

using Util::kXsdNamespaceUri;
using Util::kXsiNamespaceUri;

// Names some devices report, and the names the host shows for them.
std::string displayName(const std::string& name) {
  static const struct {
    const char* reported;
    const char* shown;
  } kNames[] = {
      {"Vantor", "Vantra"},
      {"SELKA", "Ixora Tor"},
      {"SELKA2", "Ixora Mira"},
      {"SELKAE", "Ixora Tor Vista"},
  };
  for (const auto& entry : kNames) {
    if (name == entry.reported) return entry.shown;
  }
  return name;
}

std::string versionText(bool (EndDevice::*getter)(int*, int*, int*), EndDevice& device) {
  int major = 0, minor = 0, patch = 0;
  (device.*getter)(&major, &minor, &patch);
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
  return text;
}

}  // namespace

HolvineWrapper::HolvineWrapper(const wchar_t* dataDir, const wchar_t* configDir,
                               const char* logFileName, HolvineDeviceFoundCB foundCB,
                               HolvineDeviceLostCB lostCB, HolvineLogProgressCB logProgressCB,
                               HolvineFlashProgressCB flashProgressCB,
                               HolvineOperationDoneCB operationDoneCB)
    : mLibrary(*mStartup.library),
      mDevices(*mStartup.devices),
      mFoundCB(foundCB),
      mLostCB(lostCB),
      mLogProgressCB(logProgressCB),
      mFlashProgressCB(flashProgressCB),
      mOperationDoneCB(operationDoneCB) {
  // Wide texts are UTF-32; the file system takes UTF-8 bytes. A directory
  // that has no such form is refused rather than replaced by another one.
  const auto data = Util::wideToUtf8Strict(dataDir ? dataDir : L"");
  const auto config = Util::wideToUtf8Strict(configDir ? configDir : L"");
  if (!data || !config) {
    HLOG_ERROR("Start-up refused: the %s directory is not valid Unicode",
               data ? "configuration" : "data");
    throw HolvineException("Directory name is not valid Unicode");
  }
  Holvine::startUp(mStartup, fs::path(*data), fs::path(*config), logFileName ? logFileName : "");

  DeviceManager& manager = mDevices;
  manager.mDeviceFoundCB = &deviceFoundCB;
  manager.mDeviceFoundContext = this;
  manager.mDeviceLostCB = &deviceLostCB;
  manager.mDeviceLostContext = this;
  manager.start();
}

HolvineWrapper::~HolvineWrapper() {
  // Joins the worker first: no found or lost event arrives afterwards.
  // Then discovery is taken down whole (ports closed, catalogue rules
  // dropped), so that a later start-up in the same process finds the
  // attached devices anew instead of keeping their ports open unseen.
  DeviceManager& manager = mDevices;
  manager.stop();
  manager.mDeviceFoundCB = nullptr;
  manager.mDeviceLostCB = nullptr;
  manager.reset();
  {
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    mCurrentDevice.reset();
  }
}

void HolvineWrapper::reportOperation(bool success, int operation) {
  if (mOperationDoneCB) mOperationDoneCB(success, operation);
}

std::shared_ptr<EndDevice> HolvineWrapper::currentDevice() {
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  return mCurrentDevice;
}

void HolvineWrapper::deviceFound(std::shared_ptr<EndDevice> device) {
  if (!device) return;
  const std::string family = device->getDeviceFamily();
  std::string name = device->getName();

  std::unique_lock<std::mutex> deviceLock(mDeviceMutex);
  if (name.empty()) name = family;
  name = displayName(name);
  const std::string software = versionText(&EndDevice::getSoftwareVersion, *device);
  const std::string hardware = versionText(&EndDevice::getHardwareVersion, *device);
  mCurrentDevice = device;

  bool rebooting;
  {
    std::lock_guard<std::mutex> rebootLock(mRebootMutex);
    rebooting = mWaitForReboot;
    ++mFoundEvents;
    mRebootCondition.notify_all();
  }
  HLOG_INFO("deviceFound (%s), rebooting: %d", name.c_str(), rebooting ? 1 : 0);
  if (rebooting) return;

  const std::string serial = device->getSerialNumber();
  if (mFoundCB) mFoundCB(name.c_str(), family.c_str(), serial.c_str(), software.c_str(), hardware.c_str());
  if (name.find("BSL") != std::string::npos) return;
  refreshSettings(*device, true);
}

void HolvineWrapper::refreshSettings(EndDevice& device, bool found) {
  pt::ptree settings;
  const DeviceResult result = device.loadSettings(settings);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("Reading the settings of %s failed: %s", device.getSerialNumber().c_str(),
               EndDevice::getResultStr(result).c_str());
    reportOperation(false, kOperationSettingsRead);
    return;
  }
  if (found && device.isFileSystemDiveComputer()) addDeviceHistory(device, settings);
  reportOperation(writeSettingsZml(settings), kOperationSettingsRead);
}

void HolvineWrapper::addDeviceHistory(EndDevice& device, pt::ptree& settings) {
  // A history that cannot be read leaves the settings as they are.
  device.addDeviceHistory(settings);
  // The computer's debug file goes each time it is found.
  device.deleteFile(kDiveComputerDebugFile);
}

void HolvineWrapper::deviceLost(std::shared_ptr<EndDevice> device) {
  if (!device) return;
  const bool rebooting = getWaitForReboot();
  HLOG_INFO("deviceLost, rebooting=%d", rebooting ? 1 : 0);
  if (rebooting) return;

  const std::string serial = device->getSerialNumber();
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (mCurrentDevice && mCurrentDevice->getSerialNumber() == serial) {
    mCurrentDevice.reset();
    if (mLostCB) mLostCB(serial.c_str());
  }
}

bool HolvineWrapper::resetDevice() {
  if (!mCurrentDevice) {
    HLOG_ERROR("resetDevice() failed");
    return false;
  }
  setWaitForReboot(true);
  // The device restarts itself (the NSP devices with their system reset);
  // a device that cannot be restarted answers NOT_SUPPORTED unsent.
  const DeviceResult result = mCurrentDevice->restart();
  if (result != DeviceResult::OK) {
    HLOG_ERROR("resetDevice() failed");
    return false;
  }
  return true;
}

bool HolvineWrapper::waitForEndDevice(std::string serial) {
  {
    std::unique_lock<std::mutex> lock(mRebootMutex);
    if (!mWaitForReboot) mFoundEventsAtReboot = mFoundEvents;
    const bool found = mRebootCondition.wait_for(
        lock, mRebootTimeout, [this] { return mFoundEvents != mFoundEventsAtReboot; });
    mWaitForReboot = false;
    if (!found) {
      HLOG_ERROR("Device %s did not come back", serial.c_str());
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  return mCurrentDevice && mCurrentDevice->getSerialNumber() == serial;
}

bool HolvineWrapper::getWaitForReboot() {
  std::lock_guard<std::mutex> lock(mRebootMutex);
  return mWaitForReboot;
}

void HolvineWrapper::setWaitForReboot(bool wait) {
  std::lock_guard<std::mutex> lock(mRebootMutex);
  setWaitForRebootLocked(wait);
}

void HolvineWrapper::setWaitForRebootLocked(bool wait) {
  if (wait && !mWaitForReboot) mFoundEventsAtReboot = mFoundEvents;
  mWaitForReboot = wait;
}

void HolvineWrapper::setRebootTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mRebootMutex);
  mRebootTimeout = timeout;
}

fs::path HolvineWrapper::getSettingsPath(bool forHost) const {
  return mLibrary.getDataDirectory() / (forHost ? "settings_ui.xml" : "settings_dev.xml");
}

pt::ptree HolvineWrapper::readSettingsZml() { return readHostSettings().value_or(pt::ptree()); }

std::optional<pt::ptree> HolvineWrapper::readHostSettings() {
  pt::ptree tree;
  const fs::path file = getSettingsPath(true);
  std::error_code ec;
  if (!fs::exists(file, ec)) return tree;
  try {
    Holvine::readXmlFile(file, tree, pt::xml_parser::trim_whitespace);
  } catch (const pt::xml_parser_error& e) {
    HLOG_ERROR("settings_ui.xml is not readable: %s", e.what());
    return std::nullopt;
  }
  return tree;
}

bool HolvineWrapper::writeSettingsZml(const pt::ptree& source) {
  if (source.find("zml") == source.not_found()) return false;
  // The watch's settings carry its web-service credentials: never written.
  pt::ptree tree = Util::withoutCredentials(source);
  pt::ptree& zml = tree.get_child("zml");
  if (!zml.get_child_optional("<xmlattr>.xmlns:xsi")) {
    zml.put("<xmlattr>.xmlns:xsi", kXsiNamespaceUri);
    zml.put("<xmlattr>.xmlns:xsd", kXsdNamespaceUri);
    zml.put("<xmlattr>.xmlns", kZmlNamespaceUri);
  }

  // Written beside the old file and renamed over it, so the host never
  // reads a half-written file.
  try {
    mLibrary.files()->writeDurably(getSettingsPath(false), Util::toXmlString(tree));
  } catch (const std::exception& e) {
    HLOG_ERROR("Writing settings_dev.xml failed: %s", e.what());
    return false;
  }
  return true;
}

// Device operations. Each one needs a current device; without one the
// device is not touched and the operation reports its failure. Those not
// built yet report the same failure and say so.

void HolvineWrapper::logUnavailable(const std::string& operation) const {
  if (mCurrentDevice) {
    HLOG_ERROR("%s: not implemented", operation.c_str());
  } else {
    HLOG_ERROR("%s: no device", operation.c_str());
  }
}

void HolvineWrapper::saveSettingsToDevice() { saveSettings(false); }
void HolvineWrapper::savePlansToDevice() { saveSettings(true); }

bool HolvineWrapper::sendLogs(const char* appKey, const char* user, int serviceType) {
  const std::filesystem::path data = mLibrary.getDataDirectory();
  if (data.empty()) {
    HLOG_ERROR("sendLogs: no data directory");
    return false;
  }
  // The archive folder is the host's: the library does not make it.
  const std::filesystem::path archives = data / "tmp";
  const auto service = std::make_shared<Ombrel::ParvelService>(
      appKey ? appKey : "", static_cast<Kestrova::ServiceType>(serviceType), webSettings(),
      Ombrel::WebServiceStores{&mLibrary, nullptr, &serviceAdapters()});
  service->setUser(user ? user : "");
  service->setAppName("Pelvra");

  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (mCurrentDevice) {
    try {
      dumpDevice(mCurrentDevice);
    } catch (const std::exception& e) {
      HLOG_ERROR("sendLogs: the device's memory image was not saved: %s", e.what());
    }
    // Only the file-system dive computer stores its event logs first; it
    // then keeps the wrapper's log progress. No other device is asked.
    if (mCurrentDevice->isFileSystemDiveComputer()) {
      mCurrentDevice->setProgressCB(nullptr, nullptr);
      try {
        mCurrentDevice->loadEventLogs();
      } catch (const std::exception& e) {
        HLOG_ERROR("sendLogs: the device's event logs were not saved: %s", e.what());
      }
      mCurrentDevice->setProgressCB(&flashLogProgressCB, this);
    }
  }
  const Ombrel::ServiceCode code = service->sendLogs(archives, data, nullptr);
  if (code != 200) HLOG_ERROR("sendLogs: the upload answered %d", code);
  return code == 200;
}

void HolvineWrapper::getVersionString(char* buffer) { ::getHolvineVersion(buffer); }

void deviceFoundCB(void* context, const std::shared_ptr<EndDevice>& device) {
  static_cast<HolvineWrapper*>(context)->deviceFound(device);
}

void deviceLostCB(void* context, const std::shared_ptr<EndDevice>& device) {
  static_cast<HolvineWrapper*>(context)->deviceLost(device);
}

}  // namespace Pv
