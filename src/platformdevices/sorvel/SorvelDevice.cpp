// The NSP watch base: feature tests, memory windows, the external flash
// image and the application requests every watch answers.
#include "platformdevices/sorvel/SorvelDevice.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "devicebase/SorvelFeatures.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspDeviceCommands.h"

// Supplies the shared behaviour that concrete watches build on. Public operations such as
// getSgeeAge take the lock and call a protected hook, which builds a task, runs it and hands back
// its result; a watch changes behaviour by overriding the hook. Most feature tests draw on one
// effective firmware version. The flash image, its log area bounds and the stale mark are shared
// state that doSetExtFlash updates together.
SorvelDevice::SorvelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : NspEndDevice(std::move(host), skipQuery) {}

SorvelDevice::SorvelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : NspEndDevice(std::move(host), cache) {}

SorvelDevice::SorvelDevice(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : NspEndDevice(info, std::move(host)) {}

SorvelDevice::~SorvelDevice() = default;

bool SorvelDevice::isValid() { return true; }
std::string SorvelDevice::getClassName() { return "SorvelDevice"; }
std::string SorvelDevice::getDeviceFamily() { return "Sorvel"; }

NspVersion SorvelDevice::firmwareVersion() {
  // An override wins without asking the device. The reported version is not stored here, so a
  // later setFirmwareVersion takes effect at the next feature test.
  if (mFirmwareVersion) return *mFirmwareVersion;
  int major = 0, minor = 0, patch = 0;
  getSoftwareVersion(&major, &minor, &patch);
  NspVersion version;
  version.major = static_cast<std::uint8_t>(major);
  version.minor = static_cast<std::uint8_t>(minor);
  version.patch = static_cast<std::uint16_t>(patch);
  return version;
}

void SorvelDevice::setFirmwareVersion(const NspVersion& version) { mFirmwareVersion = version; }

// Depends on the model alone, so overriding the firmware version does not change the answer.
bool SorvelDevice::needsWaypointMapping() {
  return SorvelFeatures::needsWaypointMapping(getModel());
}

bool SorvelDevice::supportsUtf8Encoding() {
  return SorvelFeatures::supportsUtf8Encoding(getModel(), firmwareVersion().toString());
}

bool SorvelDevice::supportsZmlCustomModes() {
  return SorvelFeatures::supportsZmlCustomModes(getModel(), firmwareVersion().toString());
}

bool SorvelDevice::supportAltiGraphRoutePoints() {
  // The option is tested first and settles the answer, whatever the model and version.
  if (hasOption("supportAltiGraphRoutePoints")) return true;
  return SorvelFeatures::supportAltiGraphRoutePoints(getModel(), firmwareVersion().toString());
}

int SorvelDevice::hardwareLetter() {
  int letter = 0, minor = 0, patch = 0;
  getHardwareVersion(&letter, &minor, &patch);
  return letter;
}

Holvine::LogLibrary* SorvelDevice::downloadLibrary() const {
  // A library set on this device takes precedence over the one in its context; durableFiles
  // follows the same choice.
  return mLogLibrary ? mLogLibrary : getContext().logLibrary;
}

std::shared_ptr<Util::DurableFiles> SorvelDevice::durableFiles() const {
  Holvine::LogLibrary* library = downloadLibrary();
  return library ? library->files() : Util::DurableFiles::system();
}

boost::property_tree::ptree SorvelDevice::logOptions() const {
  const auto options = getOptions().get_child_optional("log");
  if (!options) throw DeviceException("the device has no log options");
  // Returned by value: changing the result does not change the device's options.
  return *options;
}

// --- Memory windows and the external flash image ------------------------

DeviceResult SorvelDevice::doReadRam(std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length) {
  // Callers pass addresses relative to the window: 0x100 here reads from 0x1D00, and in
  // doReadFlash from 0xFD00.
  return NspEndDevice::doReadRam(address + kRamOffset, buffer, length);
}

DeviceResult SorvelDevice::doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                                       std::uint32_t length) {
  return NspEndDevice::doReadFlash(address + kFlashOffset, buffer, length);
}

DeviceResult SorvelDevice::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  const std::uint32_t size = getExtFlashSize();
  // The buffer is reallocated only when the size changes; the fill below wipes the previous image
  // in either case.
  if (mExtFlash.size() != size) mExtFlash.assign(size, 0xFF);
  std::fill(mExtFlash.begin(), mExtFlash.end(), 0xFF);
  // The test keeps the unsigned subtraction from wrapping. With the offset at 0x40000, a size of
  // 0x50000 leaves room for 0x10000 bytes and a size of 0x30000 leaves none.
  const std::uint32_t room = size > mLogAreaOffset ? size - mLogAreaOffset : 0;
  // mLogAreaLength starts at 0, so until a watch sets it nothing is copied and the image stays all
  // 0xFF.
  const std::uint32_t n = std::min({length, mLogAreaLength, room});
  if (n > 0 && image) std::memcpy(mExtFlash.data() + mLogAreaOffset, image, n);
  // Cleared even when nothing was copied: from here on a non-empty image counts as current.
  mImageStale = false;
  return DeviceResult::OK;
}

// --- Application requests ------------------------------------------------

DeviceResult SorvelDevice::doAppStatus(bool& flag, std::uint32_t& value) {
  Task::NSP::AppStatus task(NSP_MSG_ID_APP_CUSTOM, Task::NSP::kAppStatusSubId, this);
  const DeviceResult result = run(task);
  // On failure both outputs keep the caller's values.
  if (result == DeviceResult::OK) {
    value = task.getWord(0);
    flag = task.getData()[4] == 0;
  }
  return result;
}

DeviceResult SorvelDevice::getSgeeAge(sirfSgeeAge* age) {
  return locked([&] { return doGetSgeeAge(age); });
}

DeviceResult SorvelDevice::getGlonassAge(sirfSgeeAge* age) {
  return locked([&] { return doGetGlonassAge(age); });
}

// Takes no lock, as nothing is sent; an override that does talk to the watch has to see to that
// itself.
DeviceResult SorvelDevice::updateSgee(const std::uint8_t*, std::uint32_t) {
  return DeviceResult::OK;
}

DeviceResult SorvelDevice::updateGlonass(const std::uint8_t*, std::uint32_t) {
  return DeviceResult::OK;
}

void SorvelDevice::validateSettings(boost::property_tree::ptree&) {}

DeviceResult SorvelDevice::markLogsSynced() {
  return locked([&] { return doMarkLogsSynced(); });
}

bool SorvelDevice::hasNewLogs() {
  return locked([&] { return doHasNewLogs(); });
}

boost::property_tree::ptree SorvelDevice::loadWaypoints() {
  return locked([&] { return doLoadWaypoints(); });
}

namespace {

// Shared by both satellite systems: AgeTask must be constructible from the device and offer age()
// with at least the 9 bytes of the record.
template <typename AgeTask>
DeviceResult readAge(SorvelDevice* device, sirfSgeeAge* age) {
  AgeTask task(device);
  const DeviceResult result = device->run(task);
  // A null age is allowed: the request still runs and its result is returned, but nothing is
  // copied.
  if (result == DeviceResult::OK && age)
    std::memcpy(age->bytes, task.age().data(), sizeof age->bytes);
  return result;
}

}  // namespace

DeviceResult SorvelDevice::doGetSgeeAge(sirfSgeeAge* age) {
  return readAge<Task::NSP::NspTaskAppGetSgeeAge>(this, age);
}

DeviceResult SorvelDevice::doGetGlonassAge(sirfSgeeAge* age) {
  // Tested before a task exists, so a missing option is told apart from a failed request.
  if (!hasOption("glonass.download")) return DeviceResult::NOT_IMPLEMENTED;
  return readAge<Task::NSP::NspTaskAppGetGlonassAge>(this, age);
}

DeviceResult SorvelDevice::doMarkLogsSynced() {
  HLOG_DEBUG("Marking device logs synced..");
  Task::NSP::NspTaskMarkLogsSynced task(this);
  const DeviceResult result = run(task);
  // The log shows the task's own result, while the caller gets the device result that run
  // returned.
  if (result != DeviceResult::OK)
    HLOG_ERROR("SorvelDevice::markLogsSynced %s", Task::DeviceTask::taskResultStr(task.getResult()));
  return result;
}

// Runs under the lock taken by loadWaypoints, so an override must build its list from within that
// lock.
boost::property_tree::ptree SorvelDevice::doLoadWaypoints() { return {}; }
