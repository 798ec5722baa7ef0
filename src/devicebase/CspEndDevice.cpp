// The CSP device base: identification with the serial number from the
// EEPROM, and the operations that run the CSP command tasks.
#include "devicebase/CspEndDevice.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/Log.h"
#include "tasks/CspTasks.h"

namespace {

namespace CSP = Task::CSP;

// The identification sends its query once.
constexpr std::uint32_t kIdentifyRetries = 2;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The models with a clock that can be set over CSP.
bool hasSettableClock(const std::string& name) {
  return name == "Kalder2" || name == "Tesmo2" || name == "Lumar2" || name == "LumarF" ||
         name == "Vantra" || startsWith(name, "TulloZenk") || startsWith(name, "BriscaZenk");
}

// The payload length of the free-dive clear by model; none for the models
// that keep no free-dive history.
std::optional<std::uint8_t> freeDiveClearLength(const std::string& name) {
  if (name == "Lumar") return 4;
  if (name == "Kalder2" || name == "Tesmo2" || name == "Lumar2" || name == "LumarF") return 1;
  return std::nullopt;
}

// The length byte of the fixed-size transfers.
std::uint8_t byteLength(std::uint32_t length) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(length, 255));
}

}  // namespace

CspEndDevice::CspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : PolledEndDevice(checkHost<Tessarine::CspHost>(host, "CspEndDevice")) {
  setHostTimeout();
  identifyOrTakeCache(cache);
}

CspEndDevice::CspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool)
    : PolledEndDevice(checkHost<Tessarine::CspHost>(host, "CspEndDevice")) {
  setHostTimeout();
}

CspEndDevice::CspEndDevice(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : PolledEndDevice(checkHost<Tessarine::CspHost>(host, "CspEndDevice")) {
  takeRecord(info);
}

CspEndDevice::~CspEndDevice() = default;

bool CspEndDevice::doQueryDevice() {
  CSP::QueryDevice query(this);
  query.mRetries = kIdentifyRetries;
  query.mRetriesLeft = kIdentifyRetries;
  if (runTask(query) != DeviceResult::OK) return false;
  NspExtendedDeviceInfo info = query.getDeviceInfo();
  const std::uint32_t serialAddress = query.getSerialAddress();
  std::uint8_t eeprom[kIdentityEepromSize] = {};
  const DeviceResult read = readEeprom(0, eeprom, kIdentityEepromSize);
  if (read != DeviceResult::OK) {
    // Without its serial number the device cannot be told apart (the
    // serial names its logs and files): it stays unidentified and the
    // port is tried again.
    HLOG_ERROR("CspEndDevice: the serial number of the %s could not be read (%s)",
               info.getName().c_str(), getResultStr(read).c_str());
    return false;
  }
  if (serialAddress + kSerialBytes > kIdentityEepromSize) {
    HLOG_ERROR("CspEndDevice: serial number address %u lies outside the identity block",
               serialAddress);
    return false;
  }
  storeEepromSerial(eeprom + serialAddress, info);
  takeRecord(info);
  return true;
}

bool CspEndDevice::isValid() { return mQueried; }

bool CspEndDevice::doIsAlive() {
  CSP::QueryDevice query(this);
  if (runTask(query) != DeviceResult::OK) return false;
  resetTimeout();
  return true;
}

std::string CspEndDevice::getClassName() { return "CspEndDevice"; }

Tessarine::ProtocolType CspEndDevice::getProtocol() { return Tessarine::ProtocolType::CSP; }

DeviceResult CspEndDevice::doSetDateAndTime(const Date& date, const TimeOfDay& time) {
  if (!hasSettableClock(getName())) return DeviceResult::NOT_SUPPORTED;
  CSP::SetDateAndTime task(date, time, this);
  return runTask(task);
}

DeviceResult CspEndDevice::doSetDateAndTime(const TimePoint& local, const TimePoint&) {
  // A time point that is no calendar time gives a date and time that the
  // clock task refuses unsent.
  const TimeOfDay time =
      local.is_special() ? TimeOfDay(boost::posix_time::not_a_date_time) : local.time_of_day();
  return setDateAndTime(local.date(), time);
}

DeviceResult CspEndDevice::doReadRam(std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length) {
  CSP::ReadRam task(Tessarine::CSP_MSG_ID_READ_RAM, address, length, this);
  return runRead(task, buffer, length, true);
}

DeviceResult CspEndDevice::doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                                        std::uint32_t length) {
  CSP::ReadEeprom task(Tessarine::CSP_MSG_ID_READ_EEPROM, address, length, this);
  return runRead(task, buffer, length, true);
}

DeviceResult CspEndDevice::doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                                         std::uint32_t length) {
  CSP::WriteEeprom task(Tessarine::CSP_MSG_ID_WRITE_EEPROM, address, data, length, this);
  return runTask(task, true);
}

DeviceResult CspEndDevice::doResetHistory() {
  CSP::ClearHistMaxDep task(this);
  return runTask(task);
}

DeviceResult CspEndDevice::doClearFreeDiveHistory() {
  const std::optional<std::uint8_t> length = freeDiveClearLength(getName());
  if (!length) return DeviceResult::NOT_SUPPORTED;
  CSP::ClearHistFreeDive task(kFreeDiveClearParameter, *length, this);
  return runTask(task);
}

DeviceResult CspEndDevice::doWriteTissueCalcSetting(std::uint8_t index, const std::uint8_t* data,
                                                    std::uint32_t length) {
  CSP::WriteTissueCalcSetting task(index, data, byteLength(length), this);
  return runTask(task);
}

DeviceResult CspEndDevice::doWriteSetPoint(const std::uint8_t* data, std::uint32_t length) {
  CSP::WriteSetPoint task(data, byteLength(length), this);
  return runTask(task);
}

DeviceResult CspEndDevice::doReadSetPoint(std::uint8_t* buffer, std::uint32_t length) {
  CSP::ReadSetPoint task(byteLength(length), this);
  return runRead(task, buffer, length);
}

DeviceResult CspEndDevice::doReadAlarms(std::uint8_t group, std::uint8_t* buffer,
                                        std::uint32_t length) {
  CSP::ReadAlarms task(group, byteLength(length), this);
  return runRead(task, buffer, length);
}

DeviceResult CspEndDevice::doReadTissueCalcSetting(std::uint8_t index, std::uint8_t* buffer,
                                                   std::uint32_t length) {
  CSP::ReadTissueCalcSetting task(index, byteLength(length), this);
  return runRead(task, buffer, length);
}

DeviceResult CspEndDevice::doWriteAlarms(std::uint8_t group, const std::uint8_t* data,
                                         std::uint32_t length) {
  CSP::WriteAlarms task(group, data, byteLength(length), this);
  return runTask(task);
}

DeviceResult CspEndDevice::doReadMixtures(std::uint8_t* buffer, std::uint32_t length) {
  CSP::ReadOcMixtures task(Tessarine::CSP_MSG_ID_READ_OC_MIXTURES, length, this);
  return runRead(task, buffer, length);
}

DeviceResult CspEndDevice::doReadDiluents(std::uint8_t* buffer, std::uint32_t length) {
  CSP::ReadCcMixtures task(Tessarine::CSP_MSG_ID_READ_CC_MIXTURES, length, this);
  return runRead(task, buffer, length);
}

DeviceResult CspEndDevice::doWriteMixtures(const std::uint8_t* data, std::uint32_t length) {
  CSP::WriteOcMixtures task(Tessarine::CSP_MSG_ID_WRITE_OC_MIXTURES, data, length, this);
  return runTask(task);
}

DeviceResult CspEndDevice::doWriteDiluents(const std::uint8_t* data, std::uint32_t length) {
  CSP::WriteCcMixtures task(Tessarine::CSP_MSG_ID_WRITE_CC_MIXTURES, data, length, this);
  return runTask(task);
}

DeviceResult CspEndDevice::doWriteDiveMode(std::uint8_t mode) {
  CSP::WriteDiveMode task(mode, this);
  return runTask(task);
}

// --- The settings transfers: the lock, then the hook ----------------------

DeviceResult CspEndDevice::writeTissueCalcSetting(std::uint8_t index, const std::uint8_t* data,
                                                  std::uint32_t length) {
  return locked([&] { return doWriteTissueCalcSetting(index, data, length); });
}

DeviceResult CspEndDevice::writeSetPoint(const std::uint8_t* data, std::uint32_t length) {
  return locked([&] { return doWriteSetPoint(data, length); });
}

DeviceResult CspEndDevice::readSetPoint(std::uint8_t* buffer, std::uint32_t length) {
  return locked([&] { return doReadSetPoint(buffer, length); });
}

DeviceResult CspEndDevice::readAlarms(std::uint8_t group, std::uint8_t* buffer,
                                      std::uint32_t length) {
  return locked([&] { return doReadAlarms(group, buffer, length); });
}

DeviceResult CspEndDevice::readTissueCalcSetting(std::uint8_t index, std::uint8_t* buffer,
                                                 std::uint32_t length) {
  return locked([&] { return doReadTissueCalcSetting(index, buffer, length); });
}

DeviceResult CspEndDevice::writeAlarms(std::uint8_t group, const std::uint8_t* data,
                                       std::uint32_t length) {
  return locked([&] { return doWriteAlarms(group, data, length); });
}

DeviceResult CspEndDevice::readMixtures(std::uint8_t* buffer, std::uint32_t length) {
  return locked([&] { return doReadMixtures(buffer, length); });
}

DeviceResult CspEndDevice::readDiluents(std::uint8_t* buffer, std::uint32_t length) {
  return locked([&] { return doReadDiluents(buffer, length); });
}

DeviceResult CspEndDevice::writeMixtures(const std::uint8_t* data, std::uint32_t length) {
  return locked([&] { return doWriteMixtures(data, length); });
}

DeviceResult CspEndDevice::writeDiluents(const std::uint8_t* data, std::uint32_t length) {
  return locked([&] { return doWriteDiluents(data, length); });
}

DeviceResult CspEndDevice::writeDiveMode(std::uint8_t mode) {
  return locked([&] { return doWriteDiveMode(mode); });
}
