// The third-generation watch's core: identity and sizes, start, the clock,
// path texts, weighted progress and the watch's own requests.
#include "platformdevices/pivra/PivraDevice.h"

#include <algorithm>

#include "common/Credentials.h"
#include "common/DateTime.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraTasks.h"

PivraDevice::PivraDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : SorvelDevice(std::move(host), skipQuery) {
  setLogAreaFromExtFlash();
}

PivraDevice::PivraDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : SorvelDevice(std::move(host), cache) {
  setLogAreaFromExtFlash();
}

PivraDevice::PivraDevice(const NspExtendedDeviceInfo& info,
                         std::shared_ptr<Tessarine::ProtocolHost> host)
    : SorvelDevice(info, std::move(host)) {
  setLogAreaFromExtFlash();
}

PivraDevice::~PivraDevice() {
  // No request may reach the callback while the device goes away.
  mRequestHandler.stopListening();
}

void PivraDevice::setLogAreaFromExtFlash() {
  mLogAreaLength = getExtFlashSize() - kLogAreaOffset;
}

void PivraDevice::start() {
  queryRealSerial();
  Holvine::LogLibrary* library = downloadLibrary();
  // The device record is written to the library's index as it stands:
  // never with the watch's credentials.
  if (library && !library->hasDevice(getSerialNumber()))
    library->addDevice(Util::withoutCredentials(getDeviceInfoTree()));
  if (getName() != kBootLoaderName) mRequestHandler.startListening(this);
}

bool PivraDevice::isValid() {
  if (mInfoValid || queryDevice()) return true;
  HLOG_INFO("PivraDevice::isValid: device is not valid and query failed.");
  return false;
}

std::string PivraDevice::getClassName() { return "PivraDevice"; }

std::uint32_t PivraDevice::getRamSize() { return kRamSize; }

std::uint32_t PivraDevice::getFlashSize() { return kFlashSize; }

std::uint32_t PivraDevice::getExtFlashSize() {
  // A device not identified yet has no version to read.
  int letter = 0, minor = 0, patch = 0;
  if (!mInfoValid || !getHardwareVersion(&letter, &minor, &patch)) return kLargeExtFlashSize;
  return (letter & 0xFE) < 0x42 ? kSmallExtFlashSize : kLargeExtFlashSize;
}

std::optional<std::string> PivraDevice::getRealSerial() { return mRealSerial; }

bool PivraDevice::binZmlChunkMustFitIntoOneNspPacket() { return true; }

void PivraDevice::queryRealSerial() {
  if (getName() == kBootLoaderName) return;
  Task::NSP::NspTaskReadDevSerialNumber task(this);
  if (run(task) != DeviceResult::OK) {
    HLOG_INFO("PivraDevice: could not read dev serial");
    return;
  }
  std::string serial = task.serial();
  if (!serial.empty() && serial.front() == '#') serial.erase(0, 1);
  mRealSerial = serial;
}

// --- Progress --------------------------------------------------------------

void PivraDevice::setupProgress(std::uint32_t total) {
  mProgressHandler.callback = &ProgressReporter::taskProgress;
  mProgressHandler.userData = &progressReporter();
  mProgressHandler.total = total;
  mProgressHandler.phaseWeight = 0;
}

void PivraDevice::ProgressHandler::setNewPhase(std::uint32_t weight) {
  if (phaseWeight != 0) {
    progress(nullptr, 1.0f);
    doneWeight += phaseWeight;
  }
  phaseWeight = weight;
}

void PivraDevice::ProgressHandler::progress(Task::DeviceTask* task, float fraction) {
  if (!callback || total == 0) return;
  const float t = static_cast<float>(total);
  const float value = static_cast<float>(doneWeight) / t + static_cast<float>(phaseWeight) / t * fraction;
  callback(userData, task, std::min(value, 1.0f));
}

void PivraDevice::ProgressHandler::progressCB(void* handler, Task::DeviceTask* task,
                                              float fraction) {
  if (handler) static_cast<ProgressHandler*>(handler)->progress(task, fraction);
}

DeviceResult PivraDevice::runWithProgress(Task::DeviceTask& task) {
  reportProgressOf(task, &ProgressHandler::progressCB, &mProgressHandler);
  return run(task);
}

void PivraDevice::ProgressHandler::clear() { *this = ProgressHandler{}; }

// --- The watch's own requests ------------------------------------------------

void PivraDevice::setRequestCallback(RequestCallback callback, void* userData) {
  // The poll thread may be handling a request of the watch right now.
  const auto lock = mRequestHandler.lockCallback();
  mRequestCallback = callback;
  mRequestUserData = userData;
  mRequestHandler.mRequestCallback = callback ? &PivraDevice::nspRequestCB : nullptr;
  mRequestHandler.mCallbackContext = callback ? this : nullptr;
}

bool PivraDevice::nspRequestCB(void* device, bool set, const std::string& request,
                               std::string& reply) {
  auto* self = static_cast<PivraDevice*>(device);
  return self && self->handleNspRequest(nullptr, set, request, reply);
}

bool PivraDevice::handleNspRequest(void*, bool set, const std::string& request,
                                   std::string& reply) {
  if (!mRequestCallback) return false;
  return mRequestCallback(mRequestUserData, set, request, reply);
}

void PivraDevice::setLoadMovesProgressCallback(MovesProgressCallback callback, void* userData) {
  mMovesProgressCallback = callback;
  mMovesProgressUserData = userData;
}

// --- Path texts --------------------------------------------------------------

std::string PivraDevice::startingElement(const std::string& key) { return "<" + key + ">"; }

std::string PivraDevice::closingElement(const std::string& key) { return "</" + key + ">"; }

std::string PivraDevice::completeElement(const std::string& key) { return "<" + key + "/>"; }

std::string PivraDevice::valueElement(const std::string& key, const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c; break;
    }
  }
  return startingElement(key) + escaped + closingElement(key);
}

// --- Clock -------------------------------------------------------------------

DeviceResult PivraDevice::doSetDateAndTime(const TimePoint& local, const TimePoint& utc) {
  const std::string text = valueElement(kTimeKey, Util::ISO8601ExtendedLocalTime(local, utc));
  std::string reply;
  if (setZmlData(text, reply) != DeviceResult::OK) {
    HLOG_DEBUG(
        "PivraDevice::setDateAndTime failed to write path descriptor, calling "
        "NspEndDevice::setDateAndTime to set datetime through dedicated Nsp tasks.");
    return SorvelDevice::doSetDateAndTime(local, utc);
  }
  HLOG_DEBUG("PivraDevice::setDateAndTime succeeded");
  return DeviceResult::OK;
}
