// Defaults of the device base class, the device information tree, options,
// progress and the result code tables.
#include "device/EndDevice.h"

#include <cstdio>
#include <utility>

#include "tessarine/ProtocolHost.h"

namespace {

using DR = DeviceResult;

DeviceResult notSupported() { return DR::NOT_SUPPORTED; }
DeviceResult notImplemented() { return DR::NOT_IMPLEMENTED; }

std::string versionText(int major, int minor, int patch) {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
  return text;
}

struct TaskMapping {
  DeviceResult device;
  std::uint16_t status;
};

// The device result of the same name (PORT_DISCONNECTED: DEVICE_LOST) and
// the status code; null for a value that is no task result.
const TaskMapping* taskMapping(Task::TaskResult result) {
  using TR = Task::TaskResult;
  static constexpr TaskMapping kOk{DR::OK, 200}, kError{DR::ERROR, 500},
      kTimeout{DR::ERROR_TIMEOUT, 408}, kLost{DR::DEVICE_LOST, 503},
      kProtocol{DR::PROTOCOL_ERROR, 500}, kNotDone{DR::NOT_DONE, 500},
      kNotSupported{DR::NOT_SUPPORTED, 501}, kPort{DR::PORT_ERROR, 500},
      kNotImplemented{DR::NOT_IMPLEMENTED, 501};
  switch (result) {
    case TR::OK:
      return &kOk;
    case TR::ERROR:
      return &kError;
    case TR::ERROR_TIMEOUT:
      return &kTimeout;
    case TR::PORT_DISCONNECTED:
      return &kLost;
    case TR::PROTOCOL_ERROR:
      return &kProtocol;
    case TR::NOT_DONE:
      return &kNotDone;
    case TR::NOT_SUPPORTED:
      return &kNotSupported;
    case TR::PORT_ERROR:
      return &kPort;
    case TR::NOT_IMPLEMENTED:
      return &kNotImplemented;
  }
  return nullptr;
}

}  // namespace

EndDevice::EndDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : mHost(std::move(host)), mFriendlyName("unknown device") {}

EndDevice::EndDevice() = default;

EndDevice::~EndDevice() = default;

void EndDevice::configure() {}
void EndDevice::start() {}
bool EndDevice::isValid() { return true; }
bool EndDevice::isRealDevice() { return true; }

std::string EndDevice::getFriendlyName() const { return mFriendlyName; }
void EndDevice::setFriendlyName(const std::string& name) { mFriendlyName = name; }
std::string EndDevice::getModel() { return mModel.empty() ? getName() : mModel; }
void EndDevice::setModel(const std::string& model) { mModel = model; }

Tessarine::ProtocolType EndDevice::getProtocol() { return kNoProtocol; }

boost::property_tree::ptree EndDevice::getDeviceInfoTree() {
  boost::property_tree::ptree tree;
  tree.put("name", getFriendlyName());
  tree.put("model", getModel());
  tree.put("serial", getSerialNumber());
  if (const std::optional<std::string> real = getRealSerial()) tree.put("realserial", *real);
  tree.put("realname", getName());
  // Set once: a getter that writes nothing repeats the previous triple.
  int major = 0, minor = 0, patch = 0;
  getSoftwareVersion(&major, &minor, &patch);
  tree.put("version.software", versionText(major, minor, patch));
  getHardwareVersion(&major, &minor, &patch);
  tree.put("version.hardware", versionText(major, minor, patch));
  getBootstrapVersion(&major, &minor, &patch);
  tree.put("version.bsl", versionText(major, minor, patch));
  return tree;
}

bool EndDevice::setFakeSerial(const std::string&) { return false; }

bool EndDevice::getSoftwareVersion(int*, int*, int*) { return false; }
bool EndDevice::getHardwareVersion(int*, int*, int*) { return false; }
bool EndDevice::getBootstrapVersion(int*, int*, int*) { return false; }

std::uint32_t EndDevice::getRamSize() { return 0; }
std::uint32_t EndDevice::getFlashSize() { return 0; }
std::uint32_t EndDevice::getExtFlashSize() { return 0; }
std::uint32_t EndDevice::getEepromSize() { return 0; }

bool EndDevice::isFileSystemDiveComputer() { return false; }
void EndDevice::setPortHostRegistry(Tessarine::PortHostRegistry*) {}
void EndDevice::resetTimeout() {}
bool EndDevice::isTimeouted() { return false; }

bool EndDevice::canMatchDevice() { return false; }
bool EndDevice::matchDevice() { return false; }

// --- Operations that may talk to the device: the lock, then the hook -----

bool EndDevice::queryDevice() {
  return locked([&] { return doQueryDevice(); });
}
bool EndDevice::isAlive() {
  return locked([&] { return doIsAlive(); });
}

DeviceResult EndDevice::getDate(Date& date) {
  return locked([&] { return doGetDate(date); });
}
DeviceResult EndDevice::setDate(const Date& date) {
  return locked([&] { return doSetDate(date); });
}
DeviceResult EndDevice::getTime(TimeOfDay& time) {
  return locked([&] { return doGetTime(time); });
}
DeviceResult EndDevice::setTime(const TimeOfDay& time) {
  return locked([&] { return doSetTime(time); });
}
DeviceResult EndDevice::setDateAndTime(const Date& date, const TimeOfDay& time) {
  return locked([&] { return doSetDateAndTime(date, time); });
}
DeviceResult EndDevice::setDateAndTime(const TimePoint& local, const TimePoint& utc) {
  return locked([&] { return doSetDateAndTime(local, utc); });
}

DeviceResult EndDevice::login() {
  return locked([&] { return doLogin(); });
}
DeviceResult EndDevice::logout() {
  return locked([&] { return doLogout(); });
}

DeviceResult EndDevice::readRam(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length) {
  return reported([&] { return doReadRam(address, buffer, length); });
}
DeviceResult EndDevice::readFlash(std::uint32_t address, std::uint8_t* buffer,
                                  std::uint32_t length) {
  return reported([&] { return doReadFlash(address, buffer, length); });
}
DeviceResult EndDevice::readExtFlash(std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length) {
  return reported([&] { return doReadExtFlash(address, buffer, length); });
}
DeviceResult EndDevice::readEeprom(std::uint32_t address, std::uint8_t* buffer,
                                   std::uint32_t length) {
  return reported([&] { return doReadEeprom(address, buffer, length); });
}
DeviceResult EndDevice::writeEeprom(std::uint32_t address, const std::uint8_t* data,
                                    std::uint32_t length) {
  return reported([&] { return doWriteEeprom(address, data, length); });
}
DeviceResult EndDevice::writeExtFlash(std::uint32_t address, const std::uint8_t* data,
                                      std::uint32_t length) {
  return reported([&] { return doWriteExtFlash(address, data, length); });
}
DeviceResult EndDevice::eraseExtFlash(std::uint32_t address, std::uint32_t length) {
  return reported([&] { return doEraseExtFlash(address, length); });
}
DeviceResult EndDevice::setExtFlash(const std::uint8_t* image, std::uint32_t length) {
  return reported([&] { return doSetExtFlash(image, length); });
}

DeviceResult EndDevice::loadSettings(boost::property_tree::ptree& settings) {
  return reported([&] { return doLoadSettings(settings); });
}
DeviceResult EndDevice::saveSettings(const boost::property_tree::ptree& settings) {
  return reported([&] { return doSaveSettings(settings); });
}
DeviceResult EndDevice::loadDevice() {
  return reported([&] { return doLoadDevice(); });
}
DeviceResult EndDevice::loadEventLogs() {
  return reported([&] { return doLoadEventLogs(); });
}
DeviceResult EndDevice::loadRndLogs() {
  return reported([&] { return doLoadRndLogs(); });
}
DeviceResult EndDevice::loadDiveLogs() {
  return reported([&] { return doLoadDiveLogs(); });
}
DeviceResult EndDevice::saveDevice() {
  return reported([&] { return doSaveDevice(); });
}
DeviceResult EndDevice::appStatus(bool& flag, std::uint32_t& value) {
  return locked([&] { return doAppStatus(flag, value); });
}
DeviceResult EndDevice::loadPlans(boost::property_tree::ptree& plans) {
  return reported([&] { return doLoadPlans(plans); });
}
DeviceResult EndDevice::savePlans(const boost::property_tree::ptree& plans) {
  return reported([&] { return doSavePlans(plans); });
}
DeviceResult EndDevice::loadHistory(boost::property_tree::ptree& history) {
  return reported([&] { return doLoadHistory(history); });
}
DeviceResult EndDevice::resetHistory() {
  return reported([&] { return doResetHistory(); });
}
DeviceResult EndDevice::clearFreeDiveHistory() {
  return reported([&] { return doClearFreeDiveHistory(); });
}

DeviceResult EndDevice::restart() {
  return locked([&] { return doRestart(); });
}

DeviceResult EndDevice::enterFirmwareUpdate() {
  return locked([&] { return doEnterFirmwareUpdate(); });
}
DeviceResult EndDevice::uploadFirmware(const std::vector<std::uint8_t>& image,
                                       const FirmwareUploadOptions& options) {
  return reported([&] { return doUploadFirmware(image, options); });
}
DeviceResult EndDevice::downloadFile(const std::string& devicePath,
                                     const std::filesystem::path& localPath) {
  return reported([&] { return doDownloadFile(devicePath, localPath); });
}
DeviceResult EndDevice::uploadFile(const std::filesystem::path& localPath,
                                   const std::string& devicePath) {
  return reported([&] { return doUploadFile(localPath, devicePath); });
}
DeviceResult EndDevice::deleteFile(const std::string& devicePath) {
  return locked([&] { return doDeleteFile(devicePath); });
}
DeviceResult EndDevice::addDeviceHistory(boost::property_tree::ptree& settings) {
  return reported([&] { return doAddDeviceHistory(settings); });
}

DeviceResult EndDevice::captureDisplay() {
  return locked([&] { return doCaptureDisplay(); });
}
DeviceResult EndDevice::releaseDisplay() {
  return locked([&] { return doReleaseDisplay(); });
}
DeviceResult EndDevice::setDisplay(int x, int y, int width, int height,
                                   const std::uint8_t* pixels) {
  return locked([&] { return doSetDisplay(x, y, width, height, pixels); });
}
DeviceResult EndDevice::reverseDisplay() {
  return locked([&] { return doReverseDisplay(); });
}

bool EndDevice::createMatchTree(boost::property_tree::ptree& tree) {
  return locked([&] { return doCreateMatchTree(tree); });
}

int EndDevice::getBatteryLevel() {
  return locked([&] { return doGetBatteryLevel(); });
}

// --- Default hooks: answered without sending anything ---------------------

bool EndDevice::doIsAlive() { return false; }

DeviceResult EndDevice::doGetDate(Date&) { return notSupported(); }
DeviceResult EndDevice::doSetDate(const Date&) { return notSupported(); }
DeviceResult EndDevice::doGetTime(TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::doSetTime(const TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::doSetDateAndTime(const Date&, const TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::doSetDateAndTime(const TimePoint&, const TimePoint&) {
  return notSupported();
}

DeviceResult EndDevice::doLogin() { return notSupported(); }
DeviceResult EndDevice::doLogout() { return notSupported(); }

DeviceResult EndDevice::doReadRam(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doReadFlash(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doReadExtFlash(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doReadEeprom(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doWriteEeprom(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doWriteExtFlash(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::doEraseExtFlash(std::uint32_t, std::uint32_t) { return notSupported(); }
DeviceResult EndDevice::doSetExtFlash(const std::uint8_t*, std::uint32_t) { return notSupported(); }

DeviceResult EndDevice::doLoadSettings(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::doSaveSettings(const boost::property_tree::ptree&) {
  return notImplemented();
}
DeviceResult EndDevice::doLoadDevice() { return notImplemented(); }
DeviceResult EndDevice::doLoadEventLogs() { return notImplemented(); }
DeviceResult EndDevice::doLoadRndLogs() { return notImplemented(); }
DeviceResult EndDevice::doLoadDiveLogs() { return notImplemented(); }
DeviceResult EndDevice::doSaveDevice() { return notImplemented(); }
DeviceResult EndDevice::doAppStatus(bool&, std::uint32_t&) { return notImplemented(); }
DeviceResult EndDevice::doLoadPlans(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::doSavePlans(const boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::doLoadHistory(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::doResetHistory() { return notImplemented(); }
DeviceResult EndDevice::doClearFreeDiveHistory() { return notImplemented(); }

DeviceResult EndDevice::doRestart() { return notSupported(); }
DeviceResult EndDevice::doEnterFirmwareUpdate() { return notSupported(); }
DeviceResult EndDevice::doUploadFirmware(const std::vector<std::uint8_t>&,
                                         const FirmwareUploadOptions&) {
  return notSupported();
}
DeviceResult EndDevice::doDownloadFile(const std::string&, const std::filesystem::path&) {
  return notSupported();
}
DeviceResult EndDevice::doUploadFile(const std::filesystem::path&, const std::string&) {
  return notSupported();
}
DeviceResult EndDevice::doDeleteFile(const std::string&) { return notSupported(); }
DeviceResult EndDevice::doAddDeviceHistory(boost::property_tree::ptree&) { return notSupported(); }

DeviceResult EndDevice::doCaptureDisplay() { return notSupported(); }
DeviceResult EndDevice::doReleaseDisplay() { return notSupported(); }
DeviceResult EndDevice::doSetDisplay(int, int, int, int, const std::uint8_t*) {
  return notSupported();
}
DeviceResult EndDevice::doReverseDisplay() { return notSupported(); }

bool EndDevice::doCreateMatchTree(boost::property_tree::ptree&) { return false; }
int EndDevice::doGetBatteryLevel() { return 0; }

bool EndDevice::hasOption(const std::string& path) {
  if (mOptions.empty()) return false;
  return static_cast<bool>(mOptions.get_child_optional(path));
}

float EndDevice::getProgress() const { return mTaskProgress.load(); }

void EndDevice::setProgressCB(Task::ProgressFunction function, void* context) {
  mProgressReporter.setSink(function, context);
}

std::optional<std::string> EndDevice::getRealSerial() { return std::nullopt; }

std::string EndDevice::getOption(const std::string& path) {
  if (!hasOption(path)) return "";
  return mOptions.get<std::string>(path, "");
}

void EndDevice::progressCB(void* context, Task::DeviceTask*, float progress) {
  if (context) static_cast<EndDevice*>(context)->mTaskProgress.store(progress);
}

std::string EndDevice::getResultStr(DeviceResult result) {
  static const char* const kNames[] = {"DEVICE_RESULT_OK",
                                       "DEVICE_RESULT_NOT_SUPPORTED",
                                       "DEVICE_RESULT_ERROR_INVALID_LOGIN",
                                       "DEVICE_RESULT_ERROR_TIMEOUT",
                                       "DEVICE_RESULT_ERROR",
                                       "DEVICE_RESULT_DEVICE_LOST",
                                       "DEVICE_RESULT_NOT_IMPLEMENTED",
                                       "DEVICE_RESULT_NOT_VALID_DATA",
                                       "DEVICE_RESULT_NOT_DONE",
                                       "DEVICE_RESULT_PROTOCOL_ERROR",
                                       "DEVICE_RESULT_PORT_ERROR"};
  const int v = static_cast<int>(result);
  if (v > 0 || v < -10) return "UNKNOWN";
  return kNames[-v];
}

DeviceResult EndDevice::taskResultToDeviceResult(Task::TaskResult result) {
  const TaskMapping* mapping = taskMapping(result);
  return mapping ? mapping->device : DR::ERROR;
}

std::uint16_t EndDevice::taskResultToStatusCode(Task::TaskResult result) {
  const TaskMapping* mapping = taskMapping(result);
  return mapping ? mapping->status : 500;
}

std::uint16_t EndDevice::deviceResultToStatusCode(DeviceResult result) {
  static const std::uint16_t kCodes[] = {200, 501, 401, 408, 500, 503, 501, 400};
  const int v = static_cast<int>(result);
  if (v > 0 || v < -7) return 500;
  return kCodes[-v];
}
