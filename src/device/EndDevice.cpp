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

// Indexed by -TaskResult.
constexpr TaskMapping kTaskMappings[] = {
    {DR::OK, 200},               // OK
    {DR::ERROR, 500},            // ERROR
    {DR::ERROR_TIMEOUT, 408},    // ERROR_TIMEOUT
    {DR::DEVICE_LOST, 503},      // PORT_DISCONNECTED
    {DR::PROTOCOL_ERROR, 500},   // PROTOCOL_ERROR
    {DR::NOT_DONE, 500},         // NOT_DONE
    {DR::NOT_SUPPORTED, 501},    // NOT_SUPPORTED
    {DR::PORT_ERROR, 500},       // PORT_ERROR
    {DR::NOT_IMPLEMENTED, 501},  // NOT_IMPLEMENTED
};

const TaskMapping* taskMapping(Task::TaskResult result) {
  const int v = static_cast<int>(result);
  if (v > 0 || v < -8) return nullptr;
  return &kTaskMappings[-v];
}

}  // namespace

EndDevice::EndDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : mHost(std::move(host)), mFriendlyName("unknown device") {}

EndDevice::EndDevice() = default;

EndDevice::~EndDevice() = default;

void EndDevice::configure() {}
void EndDevice::start() {}
bool EndDevice::isValid() { return true; }
bool EndDevice::isAlive() { return false; }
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

DeviceResult EndDevice::getDate(Date&) { return notSupported(); }
DeviceResult EndDevice::setDate(const Date&) { return notSupported(); }
DeviceResult EndDevice::getTime(TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::setTime(const TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::setDateAndTime(const Date&, const TimeOfDay&) { return notSupported(); }
DeviceResult EndDevice::setDateAndTime(const TimePoint&, const TimePoint&) {
  return notSupported();
}

DeviceResult EndDevice::login() { return notSupported(); }
DeviceResult EndDevice::logout() { return notSupported(); }

DeviceResult EndDevice::readRam(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::readFlash(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::readExtFlash(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::readEeprom(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::writeEeprom(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::writeExtFlash(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return notSupported();
}
DeviceResult EndDevice::eraseExtFlash(std::uint32_t, std::uint32_t) { return notSupported(); }
DeviceResult EndDevice::setExtFlash(const std::uint8_t*, std::uint32_t) { return notSupported(); }
std::uint32_t EndDevice::getRamSize() { return 0; }
std::uint32_t EndDevice::getFlashSize() { return 0; }
std::uint32_t EndDevice::getExtFlashSize() { return 0; }
std::uint32_t EndDevice::getEepromSize() { return 0; }

DeviceResult EndDevice::loadSettings(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::saveSettings(const boost::property_tree::ptree&) {
  return notImplemented();
}
DeviceResult EndDevice::loadDevice() { return notImplemented(); }
DeviceResult EndDevice::loadEventLogs() { return notImplemented(); }
DeviceResult EndDevice::loadRndLogs() { return notImplemented(); }
DeviceResult EndDevice::loadDiveLogs() { return notImplemented(); }
DeviceResult EndDevice::saveDevice() { return notImplemented(); }
DeviceResult EndDevice::appStatus(bool&, std::uint32_t&) { return notImplemented(); }
DeviceResult EndDevice::loadPlans(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::savePlans(const boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::loadHistory(boost::property_tree::ptree&) { return notImplemented(); }
DeviceResult EndDevice::resetHistory() { return notImplemented(); }
DeviceResult EndDevice::clearFreeDiveHistory() { return notImplemented(); }

void EndDevice::resetTimeout() {}
bool EndDevice::isTimeouted() { return false; }

DeviceResult EndDevice::captureDisplay() { return notSupported(); }
DeviceResult EndDevice::releaseDisplay() { return notSupported(); }
DeviceResult EndDevice::setDisplay(int, int, int, int, const std::uint8_t*) {
  return notSupported();
}
DeviceResult EndDevice::reverseDisplay() { return notSupported(); }

bool EndDevice::canMatchDevice() { return false; }
bool EndDevice::matchDevice() { return false; }
bool EndDevice::createMatchTree(boost::property_tree::ptree&) { return false; }

bool EndDevice::hasOption(const std::string& path) {
  if (mOptions.empty()) return false;
  return static_cast<bool>(mOptions.get_child_optional(path));
}

int EndDevice::getBatteryLevel() { return 0; }
float EndDevice::getProgress() const { return mProgress.load(); }

void EndDevice::setProgressCB(Task::ProgressFunction function, void* context) {
  mProgressCB = function;
  mProgressContext = context;
}

std::optional<std::string> EndDevice::getRealSerial() { return std::nullopt; }

std::string EndDevice::getOption(const std::string& path) {
  if (!hasOption(path)) return "";
  return mOptions.get<std::string>(path, "");
}

void EndDevice::progressCB(void* context, Task::DeviceTask*, float progress) {
  if (context) static_cast<EndDevice*>(context)->mProgress.store(progress);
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
