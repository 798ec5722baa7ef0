// The Tralox dive computer: its memory image, device records, the
// settings, history and plans trees, and the dive download.
#include "dive/Tralox.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "dive/Tesmo2Plans.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;

// Drives the Tralox dive computer by joining the shared Tesmo2Plans functions to this model's
// addresses, mixture count and plan shape. The class itself looks after the memory image:
// doSetExtFlash can supply one, and loadEeprom copies it or, without one, reads the device. A
// download starts at doLoadDevice, which hands loadExerciseLogsDump to downloadDives so that
// memory is filled before dives are parsed. The shape has its dive mode flag off, so saving a plan
// starts with the mixtures.
const Tesmo2Plans::PlanShape kShape{Tralox::kFamily, Tralox::kMixtures, false};

}  // namespace

Tralox::Tralox(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : DiveAbs(std::move(host), cache) {
  // Every constructor has to fill the table itself, as none of them delegates to another.
  fillAlarmIds();
}

Tralox::Tralox(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : DiveAbs(std::move(host), flag) {
  fillAlarmIds();
}

Tralox::Tralox(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host)
    : DiveAbs(info, std::move(host)) {
  fillAlarmIds();
}

Tralox::~Tralox() = default;

std::shared_ptr<EndDevice> Tralox::create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                          DeviceInfoCache& cache) {
  return std::make_shared<Tralox>(host, cache);
}

std::shared_ptr<EndDevice> Tralox::create(const std::shared_ptr<Tessarine::ProtocolHost>& host) {
  // The bool picks the constructor that takes no device info cache.
  return std::make_shared<Tralox>(host, false);
}

void Tralox::fillAlarmIds() {
  // Numbers and positions agree up to 11, then part: position 12 holds 13 and position 14 holds
  // 26. They meet again at 22..25, so the order of the entries matters.
  mAlarmIds = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13,
               14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24, 25};
}

const DiveAbs::Config& Tralox::GetDeviceConfig() const {
  // Built on the first call and shared by all instances, so the returned reference stays valid.
  static const Config config{"Tralox", kEepromSize, 35, 400, 32366, 240, 333};
  return config;
}

// --- Memory image -------------------------------------------------------------

DeviceResult Tralox::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  if (!mImage) mImage = std::make_unique<std::vector<std::uint8_t>>(kEepromSize);
  // Refilled on each call, so a shorter image leaves 0xFF behind it and no bytes of the one
  // before. A null image gives memory that is all 0xFF, and a longer one is cut at kEepromSize.
  std::fill(mImage->begin(), mImage->end(), std::uint8_t{0xFF});
  if (image) std::memcpy(mImage->data(), image, std::min(length, kEepromSize));
  return DeviceResult::OK;
}

bool Tralox::loadEeprom() {
  std::uint8_t* memory = GetMemoryPointer();
  // The memory is larger than the EEPROM, and neither source below fills the rest. Setting it to
  // 0xFF keeps bytes of an earlier load out of it.
  std::fill(memory + kEepromSize, memory + kMemorySize, std::uint8_t{0xFF});
  // Once doSetExtFlash has run, even with a null image, the device's EEPROM is no longer read
  // here.
  if (mImage) {
    std::memcpy(memory, mImage->data(), kEepromSize);
    return true;
  }
  return readEeprom(0, memory, kEepromSize) == DeviceResult::OK;
}

void Tralox::loadExerciseLogsDump() {
  // downloadDives catches this exception, logs it and answers ERROR, so no dives are parsed from a
  // failed read.
  if (!loadEeprom()) throw DeviceException("failed to read device memory");
}

// --- Device records -----------------------------------------------------------

bool Tralox::getDiveHistory(DiveComputer::DiveHistory& history) {
  return Tesmo2Plans::readDiveHistory(*this, kHistoryAddress, kHistorySize, history);
}

bool Tralox::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  return Tesmo2Plans::readPersonalInfo(*this, kPersonalAddress, info);
}

bool Tralox::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  return Tesmo2Plans::writePersonalInfo(*this, kPersonalAddress, info) == DeviceResult::OK;
}

bool Tralox::getTissueCalcSetting(DiveComputer::TissueCalcSetting& setting) {
  return Tesmo2Plans::readTissueSetting(*this, setting);
}

bool Tralox::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& setting) {
  return Tesmo2Plans::writeTissueSetting(*this, setting) == DeviceResult::OK;
}

bool Tralox::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  return Tesmo2Plans::readAlarm(*this, id, alarm);
}

bool Tralox::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  return Tesmo2Plans::writeAlarm(*this, id, alarm) == DeviceResult::OK;
}

bool Tralox::getMixtures(MixtureSet& set) {
  return Tesmo2Plans::readMixtures(*this, kMixtures, set);
}

bool Tralox::setMixtures(const MixtureSet& set) {
  return Tesmo2Plans::writeMixtures(*this, kMixtures, set) == DeviceResult::OK;
}

bool Tralox::setDiveMode(std::uint32_t mode) {
  // The mode is cut to its low byte, so callers must pass a device code that fits one.
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Trees --------------------------------------------------------------------

ptree Tralox::historyNode() {
  DiveComputer::DiveHistory history;
  // The result is not looked at: the record is cleared before the read, so an unread history is
  // listed with empty figures.
  getDiveHistory(history);
  return Tesmo2Plans::historyNode(*this, kFamily, history);
}

DeviceResult Tralox::doLoadHistory(ptree& history) {
  history.add_child("zml", historyNode());
  return DeviceResult::OK;
}

DeviceResult Tralox::doLoadSettings(ptree& settings) {
  DiveComputer::PersonalInfo info;
  getPersonalInfo(info);
  Tesmo2Plans::putSettings(settings, *this, kFamily, info, historyNode());
  return DeviceResult::OK;
}

DeviceResult Tralox::doSaveSettings(const ptree& settings) {
  return Tesmo2Plans::saveSettings(*this, kPersonalAddress, settings);
}

DeviceResult Tralox::loadMixtures(ptree& gases) {
  return Tesmo2Plans::loadGases(*this, kMixtures, gases);
}

DeviceResult Tralox::saveMixtures(const ptree& gases) {
  return Tesmo2Plans::saveGases(*this, kMixtures, gases);
}

DeviceResult Tralox::doLoadPlans(ptree& plans) {
  return Tesmo2Plans::loadPlans(
      *this, kShape, [this](ptree& gases) { return loadMixtures(gases); }, plans);
}

DeviceResult Tralox::doSavePlans(const ptree& plans) {
  return Tesmo2Plans::savePlans(*this, kShape, plans);
}

// --- Download -----------------------------------------------------------------

DeviceResult Tralox::doLoadDevice() {
  // Emptied first, because add_child would otherwise append a second "device" on the next
  // download.
  mDeviceTree.clear();
  mDeviceTree.add_child("device", getDeviceInfoTree());
  mSerialNumber = getSerialNumber();
  return Tesmo2Plans::downloadDives(*this, [this] { loadExerciseLogsDump(); });
}

// There is no separate path for logs, so this also renews the device tree and the serial number.
DeviceResult Tralox::doLoadDiveLogs() { return doLoadDevice(); }
