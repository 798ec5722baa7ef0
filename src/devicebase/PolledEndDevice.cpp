// The identity record, serial number text, silence check and cache step
// shared by the CSP and ACW device bases.
#include "devicebase/PolledEndDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "devicebase/DeviceIdentity.h"
#include "devicebase/LogDownload.h"
#include "tessarine/ProtocolHost.h"

PolledEndDevice::PolledEndDevice(const HostCheck& check) : EndDevice(check.host) {
  if (!check.ofKind)
    throw DeviceException(std::string(check.className) + ": the protocol host is not a " +
                          check.hostName);
}

PolledEndDevice::~PolledEndDevice() = default;

std::string PolledEndDevice::getName() { return mInfo.getName(); }

std::string PolledEndDevice::getSerialNumber() { return withoutLeadingZeros(mInfo.getSerial()); }

bool PolledEndDevice::getSoftwareVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.swVersion, major, minor, patch);
  return true;
}

bool PolledEndDevice::getHardwareVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.hwVersion, major, minor, patch);
  return true;
}

bool PolledEndDevice::getBootstrapVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.bslVersion, major, minor, patch);
  return true;
}

void PolledEndDevice::resetTimeout() { mHost->noteActivity(); }

bool PolledEndDevice::isTimeouted() { return mHost->isActivityTimeouted(); }

bool PolledEndDevice::doCreateMatchTree(boost::property_tree::ptree& tree) {
  if (!mQueried && !queryDevice()) return false;
  DeviceIdentity::putMatchTree(tree, getName(), getSerialNumber(), mInfo);
  return true;
}

void PolledEndDevice::setName(const std::string& name) {
  std::memset(mInfo.name, 0, sizeof mInfo.name);
  std::memcpy(mInfo.name, name.data(), std::min(name.size(), sizeof mInfo.name - 1));
}

void PolledEndDevice::extractSerialNumber(const std::uint8_t*, std::uint8_t*) {}

void PolledEndDevice::storeEepromSerial(const std::uint8_t* bytes, NspExtendedDeviceInfo& info) {
  // Up to three digits per byte, so the text may be longer than eight.
  char text[4 * 3 + 1];
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::memset(info.serial, 0, sizeof info.serial);
  std::memcpy(info.serial, text, 8);
}

std::string PolledEndDevice::withoutLeadingZeros(const std::string& serial) {
  const std::size_t first = serial.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return serial.substr(first);
}

void PolledEndDevice::setHostTimeout() { mHost->setActivityTimeout(kActivityTimeout); }

void PolledEndDevice::identifyOrTakeCache(DeviceInfoCache& cache) {
  if (cache.mValid && cache.mInfo) {
    takeRecord(*cache.mInfo);
    return;
  }
  if (!queryDevice()) return;
  cache.mInfo = std::make_shared<NspExtendedDeviceInfo>(mInfo);
  cache.mValid = true;
}

void PolledEndDevice::takeRecord(const NspExtendedDeviceInfo& info) {
  mInfo = info;
  mQueried = true;
  mMaxPacketSize = info.maxPacketSize;
}

DeviceResult PolledEndDevice::runTask(Task::DeviceTask& task, bool callersProgress) {
  if (callersProgress) {
    reportProgressOf(task);
  } else {
    task.mProgressCB = &EndDevice::progressCB;
    task.mProgressContext = this;
  }
  return taskResultToDeviceResult(task.runTask());
}

// --- Log download ---------------------------------------------------------

DeviceResult PolledEndDevice::doLoadDevice() {
  Holvine::LogLibrary* library = mLogLibrary ? mLogLibrary : getContext().logLibrary;
  return LogDownload::run(*this, progressReporter(), library,
                          [this](std::vector<Holvine::LogLibrary::DeviceLog>& logs) {
                            return readDeviceLogs(logs);
                          });
}

DeviceResult PolledEndDevice::doLoadDiveLogs() { return doLoadDevice(); }

DeviceResult PolledEndDevice::readDeviceLogs(std::vector<Holvine::LogLibrary::DeviceLog>&) {
  return DeviceResult::NOT_IMPLEMENTED;
}
