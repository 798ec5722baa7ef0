// The ACW device base: identification from the EEPROM by the model code
// table, and the operations that run the ACW command tasks.
#include "devicebase/AcwEndDevice.h"

#include <cstring>

#include "core/Log.h"
#include "tasks/AcwTasks.h"

namespace {

namespace ACW = Task::ACW;

struct AcwModel {
  std::uint8_t code;
  const char* logText;  // logged at TRACE when found
};

constexpr AcwModel kModels[] = {
    {1, "taskQueryDevice: found a WEXO"},    {2, "taskQueryDevice: found a Pallan"},
    {3, "taskQueryDevice: found a QUILLO"},  {4, "taskQueryDevice: found a MIDGEL"},
    {5, "taskQueryDevice: found a Brevo"},   {10, "taskQueryDevice: found a  BRISCA"},
    {11, "taskQueryDevice: found a OSPREL"}, {12, "taskQueryDevice: found a RAVIK"},
    {13, "taskQueryDevice: found a FENNIX"}, {22, "taskQueryDevice: found a TULLO"},
};

const AcwModel* findModel(std::uint8_t code) {
  for (const AcwModel& model : kModels)
    if (model.code == code) return &model;
  return nullptr;
}

constexpr const char* kName = "ACW";

}  // namespace

AcwEndDevice::AcwEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : PolledEndDevice(checkHost<Tessarine::AcwHost>(host, "AcwEndDevice")) {
  setHostTimeout();
  identifyOrTakeCache(cache);
}

AcwEndDevice::AcwEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool)
    : PolledEndDevice(checkHost<Tessarine::AcwHost>(host, "AcwEndDevice")) {
  setHostTimeout();
}

AcwEndDevice::AcwEndDevice(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : PolledEndDevice(checkHost<Tessarine::AcwHost>(host, "AcwEndDevice")) {
  takeRecord(info);
}

AcwEndDevice::~AcwEndDevice() = default;

bool AcwEndDevice::identify(NspExtendedDeviceInfo& info) {
  // A failed read leaves the block zero, and code 0 is no model.
  std::uint8_t block[kIdentitySize] = {};
  readEeprom(kIdentityAddress, block, kIdentitySize);
  const std::uint8_t code = block[kModelCodeOffset];
  const AcwModel* model = findModel(code);
  if (!model) {
    HLOG_DEBUG("AcwEndDevice: model code %d is not a known ACW dive computer",
               static_cast<int>(code));
    return false;
  }
  HLOG_TEXT(LOG_LEVEL_TRACE, model->logText);
  info = NspExtendedDeviceInfo();
  std::strncpy(info.name, kName, sizeof info.name - 1);
  info.swVersion = NspVersion{block[kSoftwareOffset], 0, 0};
  info.hwVersion = NspVersion{code, 0, 0};
  storeEepromSerial(block + kSerialOffset, info);
  return true;
}

bool AcwEndDevice::doQueryDevice() {
  NspExtendedDeviceInfo info;
  if (!identify(info)) return false;
  mInfo = info;
  return true;
}

bool AcwEndDevice::isValid() { return true; }

bool AcwEndDevice::doIsAlive() {
  // The probe identifies the device without storing the answer, so the
  // model name the device class gave the record stays.
  NspExtendedDeviceInfo probe;
  if (!identify(probe)) return false;
  resetTimeout();
  return true;
}

std::string AcwEndDevice::getClassName() { return "AcwEndDevice"; }

Tessarine::ProtocolType AcwEndDevice::getProtocol() { return Tessarine::ProtocolType::ACWProt; }

DeviceResult AcwEndDevice::doReadRam(std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length) {
  ACW::ReadRam task(address, length, this);
  return runRead(task, buffer, length);
}

DeviceResult AcwEndDevice::doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                                        std::uint32_t length) {
  ACW::ReadEeprom task(address, length, this);
  return runRead(task, buffer, length);
}

DeviceResult AcwEndDevice::doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                                         std::uint32_t length) {
  if (writeEnable() != DeviceResult::OK) return DeviceResult::NOT_VALID_DATA;
  ACW::WriteEeprom task(address, data, length, this);
  return runTask(task);
}

DeviceResult AcwEndDevice::doWriteEnable() {
  if (mWriteEnabled) return DeviceResult::OK;
  ACW::WriteEnable task(this);
  const DeviceResult result = runTask(task);
  if (result == DeviceResult::OK) mWriteEnabled = true;
  return result;
}

std::uint16_t AcwEndDevice::doReadFirstProfile(std::uint8_t* buffer, std::uint32_t& profileNumber) {
  ACW::ReadFirstProfile task(profileNumber, this);
  return readProfile(task, buffer);
}

std::uint16_t AcwEndDevice::doReadNextProfile(std::uint8_t* buffer, std::uint32_t& profileNumber) {
  ACW::ReadNextProfile task(profileNumber, this);
  return readProfile(task, buffer);
}

DeviceResult AcwEndDevice::writeEnable() {
  return locked([&] { return doWriteEnable(); });
}

std::uint16_t AcwEndDevice::readFirstProfile(std::uint8_t* buffer, std::uint32_t& profileNumber) {
  return locked([&] { return doReadFirstProfile(buffer, profileNumber); });
}

std::uint16_t AcwEndDevice::readNextProfile(std::uint8_t* buffer, std::uint32_t& profileNumber) {
  return locked([&] { return doReadNextProfile(buffer, profileNumber); });
}

std::uint16_t AcwEndDevice::readProfile(Task::ACW::ReadProfile& task, std::uint8_t* buffer) {
  if (runTask(task) != DeviceResult::OK) return 0;
  return static_cast<std::uint16_t>(task.getData(buffer, kProfileSize));
}
