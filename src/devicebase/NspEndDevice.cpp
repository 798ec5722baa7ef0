// The NSP device base: identity, clock, login, memories, battery, display,
// activity and the match description over NSP command tasks.
#include "devicebase/NspEndDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "devicebase/DeviceIdentity.h"
#include "devicebase/NspDeviceTasks.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/NspMemoryTasks.h"
#include "tessarine/NspHost.h"
#include "vexa/ZmlDescriptor.h"

namespace {

// A display command: OK, or ERROR with the task's result logged.
// A display request's result: any failure is ERROR, the task's own
// result logged.
DeviceResult displayResult(const Task::DeviceTask& task, DeviceResult result, const char* what) {
  if (result == DeviceResult::OK) return DeviceResult::OK;
  HLOG_DEBUG("Display %s failed with code: %d (%s)", what, static_cast<int>(task.getResult()),
             Task::DeviceTask::taskResultStr(task.getResult()));
  return DeviceResult::ERROR;
}

}  // namespace

NspEndDevice::NspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : EndDevice(std::move(host)), mDescriptor(std::make_shared<BZML::ZmlDescriptor>()) {
  if (!skipQuery) queryDevice();
}

NspEndDevice::NspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : EndDevice(std::move(host)), mDescriptor(std::make_shared<BZML::ZmlDescriptor>()) {
  if (cache.mValid && cache.mInfo) {
    takeInfo(*cache.mInfo);
    if (const auto nspHost = getHost()) nspHost->setConnectionId(cache.mConnectionId);
    return;
  }
  if (!queryDevice()) return;
  cache.mInfo = std::make_shared<NspExtendedDeviceInfo>(mInfo);
  const auto nspHost = getHost();
  cache.mConnectionId = nspHost ? nspHost->getConnectionId() : 0;
  cache.mValid = true;
}

NspEndDevice::NspEndDevice(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : EndDevice(std::move(host)), mDescriptor(std::make_shared<BZML::ZmlDescriptor>()) {
  takeInfo(info);
}

NspEndDevice::~NspEndDevice() = default;

void NspEndDevice::takeInfo(const NspExtendedDeviceInfo& info) {
  mInfo = info;
  mInfoValid = true;
  mMaxPacketSize = Task::NSP::validatedMaxPacketSize(info.maxPacketSize);
}

std::shared_ptr<Tessarine::NspHost> NspEndDevice::getHost() const {
  return std::dynamic_pointer_cast<Tessarine::NspHost>(mHost);
}

// --- Identity and state -------------------------------------------------

bool NspEndDevice::doQueryDevice() {
  Task::NSP::QueryDevice task(this);
  if (run(task) != DeviceResult::OK) return false;
  takeInfo(task.getInfo());
  return true;
}

bool NspEndDevice::isValid() { return mInfoValid; }

bool NspEndDevice::doIsAlive() {
  Task::NSP::IsAlive task(this);
  if (run(task) != DeviceResult::OK) return false;
  resetTimeout();
  return true;
}

std::string NspEndDevice::getName() { return mInfo.getName(); }

std::string NspEndDevice::getSerialNumber() { return mInfo.getSerial(); }

std::string NspEndDevice::getClassName() { return "NspEndDevice"; }

Tessarine::ProtocolType NspEndDevice::getProtocol() { return Tessarine::ProtocolType::NSP; }

bool NspEndDevice::setFakeSerial(const std::string& serial) {
  if (serial.size() > NspExtendedDeviceInfo::kTextSize) return false;
  std::memset(mInfo.serial, 0, sizeof mInfo.serial);
  std::memcpy(mInfo.serial, serial.data(), serial.size());
  return true;
}

bool NspEndDevice::getSoftwareVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.swVersion, major, minor, patch);
  return true;
}

bool NspEndDevice::getHardwareVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.hwVersion, major, minor, patch);
  return true;
}

bool NspEndDevice::getBootstrapVersion(int* major, int* minor, int* patch) {
  DeviceIdentity::putVersion(mInfo.bslVersion, major, minor, patch);
  return true;
}

bool NspEndDevice::doCreateMatchTree(boost::property_tree::ptree& tree) {
  if (!mInfoValid && !queryDevice()) return false;
  DeviceIdentity::putMatchTree(tree, getName(), getSerialNumber(), mInfo);
  return true;
}

// --- Activity -----------------------------------------------------------

void NspEndDevice::resetTimeout() {
  const auto host = getHost();
  HOLVINE_ASSERT(host);
  host->getActivityTimer().restart();
}

bool NspEndDevice::isTimeouted() {
  const auto host = getHost();
  HOLVINE_ASSERT(host);
  return host->isActivityTimeouted();
}

// --- Tasks ----------------------------------------------------------------

DeviceResult NspEndDevice::run(Task::DeviceTask& task, TaskProgress progress) {
  switch (progress) {
    case TaskProgress::AsSet:
      break;
    case TaskProgress::Device:
      reportProgressOf(task, &EndDevice::progressCB, this);
      break;
    case TaskProgress::Operation:
      reportProgressOf(task);
      break;
  }
  return taskResultToDeviceResult(task.runTask());
}

// --- Clock, login and memories ------------------------------------------

namespace {

// A read of one memory: the bytes reach the buffer only on success.
template <typename T>
DeviceResult readMemory(NspEndDevice* device, std::uint32_t address, std::uint8_t* buffer,
                        std::uint32_t length) {
  T task(address, length, device);
  const DeviceResult result = device->run(task, NspEndDevice::TaskProgress::Device);
  if (result == DeviceResult::OK) task.getData(buffer, length);
  return result;
}

template <typename T>
DeviceResult writeMemory(NspEndDevice* device, std::uint32_t address, const std::uint8_t* data,
                         std::uint32_t length) {
  T task(address, data, length, device);
  return device->run(task, NspEndDevice::TaskProgress::Device);
}

}  // namespace

DeviceResult NspEndDevice::doGetDate(Date& date) {
  Task::NSP::GetDate task(this);
  const DeviceResult result = run(task, TaskProgress::Device);
  if (result == DeviceResult::OK) date = task.getDate();
  return result;
}

DeviceResult NspEndDevice::doSetDate(const Date& date) {
  Task::NSP::SetDate task(date, this);
  return run(task, TaskProgress::Device);
}

DeviceResult NspEndDevice::doGetTime(TimeOfDay& time) {
  Task::NSP::GetTime task(this);
  const DeviceResult result = run(task, TaskProgress::Device);
  if (result == DeviceResult::OK) time = task.getTime();
  return result;
}

DeviceResult NspEndDevice::doSetTime(const TimeOfDay& time) {
  Task::NSP::SetTime task(time, this);
  return run(task, TaskProgress::Device);
}

DeviceResult NspEndDevice::doSetDateAndTime(const Date& date, const TimeOfDay& time) {
  const DeviceResult result = setDate(date);
  if (result != DeviceResult::OK) return result;
  return setTime(time);
}

DeviceResult NspEndDevice::doSetDateAndTime(const TimePoint& local, const TimePoint&) {
  return setDateAndTime(local.date(), local.time_of_day());
}

DeviceResult NspEndDevice::doLogin(const LoginCode& code) {
  mLoginKey = code;
  Task::NSP::Login task(mLoginKey.data(), this);
  const DeviceResult result = run(task, TaskProgress::Device);
  if (result == DeviceResult::OK) mLoggedIn = true;
  return result;
}

DeviceResult NspEndDevice::doLogout() {
  Task::NSP::Logout task(this);
  run(task, TaskProgress::Device);
  mLoggedIn = false;
  return DeviceResult::OK;
}

DeviceResult NspEndDevice::doReadRam(std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length) {
  return readMemory<Task::NSP::ReadRam>(this, address, buffer, length);
}

DeviceResult NspEndDevice::doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                                       std::uint32_t length) {
  return readMemory<Task::NSP::ReadFlash>(this, address, buffer, length);
}

DeviceResult NspEndDevice::doReadExtFlash(std::uint32_t address, std::uint8_t* buffer,
                                          std::uint32_t length) {
  return readMemory<Task::NSP::ReadExtFlash>(this, address, buffer, length);
}

DeviceResult NspEndDevice::doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                                        std::uint32_t length) {
  return readMemory<Task::NSP::ReadEeprom>(this, address, buffer, length);
}

DeviceResult NspEndDevice::doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                                         std::uint32_t length) {
  return writeMemory<Task::NSP::WriteEeprom>(this, address, data, length);
}

DeviceResult NspEndDevice::doWriteExtFlash(std::uint32_t address, const std::uint8_t* data,
                                           std::uint32_t length) {
  return writeMemory<Task::NSP::WriteExtFlash>(this, address, data, length);
}

DeviceResult NspEndDevice::doEraseExtFlash(std::uint32_t address, std::uint32_t length) {
  Task::NSP::EraseExtFlash task(address, length, this);
  return run(task, TaskProgress::Device);
}

DeviceResult NspEndDevice::doRestart() {
  Task::NSP::SystemReset task(this);
  return run(task, TaskProgress::Device);
}

// --- Battery and display ------------------------------------------------

int NspEndDevice::doGetBatteryLevel() {
  Task::NSP::GetBatteryStatus task(this);
  if (run(task) != DeviceResult::OK) return 0;
  return std::min<int>(task.getData()[1], 100);
}

DeviceResult NspEndDevice::doCaptureDisplay() {
  Task::NSP::CaptureDisplay task(this);
  return displayResult(task, run(task), "capture");
}

DeviceResult NspEndDevice::doReleaseDisplay() {
  Task::NSP::ReleaseDisplay task(this);
  return displayResult(task, run(task), "release");
}

DeviceResult NspEndDevice::doSetDisplay(int x, int y, int width, int height,
                                        const std::uint8_t* pixels) {
  Task::NSP::WriteDisplay task(pixels, x, y, width, height, this);
  return displayResult(task, run(task), "write");
}

DeviceResult NspEndDevice::doReverseDisplay() {
  Task::NSP::ReverseDisplay task(this);
  return displayResult(task, run(task), "reverse");
}

// --- Further operations -------------------------------------------------

bool NspEndDevice::binZmlChunkMustFitIntoOneNspPacket() { return false; }

DeviceResult NspEndDevice::login(const LoginCode& code) {
  return locked([&] { return doLogin(code); });
}

DeviceResult NspEndDevice::calibrateAccelerometer(CalibrationCallback callback) {
  return locked([&] { return doCalibrateAccelerometer(callback); });
}

DeviceResult NspEndDevice::calibrateCompass(CalibrationCallback callback) {
  return locked([&] { return doCalibrateCompass(callback); });
}

DeviceResult NspEndDevice::doCalibrateAccelerometer(CalibrationCallback) {
  return DeviceResult::NOT_IMPLEMENTED;
}

DeviceResult NspEndDevice::doCalibrateCompass(CalibrationCallback) {
  return DeviceResult::NOT_IMPLEMENTED;
}
