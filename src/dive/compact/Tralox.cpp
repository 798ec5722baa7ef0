// The Tralox dive computer: its memory image, device records, the
// settings, history and plans trees, and the dive download.
#include "dive/compact/Tralox.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;

namespace Trees = DiveComputerTrees;

// Eight open-circuit mixtures; a gas without "State" is passed over.
const Trees::GasRules kGasRules{Trees::kMixtureStates.data(), Trees::kMixtureStates.size(),
                                Tralox::kMixtures, /*diluents=*/0, /*stateRequired=*/false};

}  // namespace

Tralox::~Tralox() = default;

const std::vector<std::uint32_t>& Tralox::alarmIds() const {
  // The list leaves out 12 and puts 22 to 25 after 33. It is a local static, so the returned
  // reference stays valid after the call.
  static const std::vector<std::uint32_t> kIds = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24,
      25};
  return kIds;
}

const DiveAbs::Config& Tralox::GetDeviceConfig() const {
  // The log area starts at 400 and takes 32,366 bytes, so it ends at 32,766, just inside the
  // 32,768-byte memory.
  static const Config config{"Tralox", kEepromSize, 35, 400, 32366, 240, 333};
  return config;
}

// --- Memory image -------------------------------------------------------------

DeviceResult Tralox::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  // The image is only held here; it reaches the memory buffer when loadEeprom next runs.
  Trees::holdImage(mImage, image, length, kEepromSize);
  return DeviceResult::OK;
}

bool Tralox::loadEeprom() {
  std::uint8_t* memory = GetMemoryPointer();
  // This device fills only the first 32,768 bytes of the buffer. Filling the rest before either
  // source is used keeps leftovers of an earlier load from showing there.
  std::fill(memory + kEepromSize, memory + kMemorySize, std::uint8_t{0xFF});
  if (mImage) {
    // Copies a full 32,768 bytes whatever length was handed in, so it relies on the held image
    // having been padded to that size.
    std::memcpy(memory, mImage->data(), kEepromSize);
    return true;
  }
  return readEeprom(0, memory, kEepromSize) == DeviceResult::OK;
}

void Tralox::loadExerciseLogsDump() {
  // The call is virtual, so an override of loadEeprom takes effect here too.
  if (!loadEeprom()) throw DeviceException("failed to read device memory");
}

// --- Device records -----------------------------------------------------------

DiveComputerTrees::Shape Tralox::shape() {
  // The values go in by position, so their order must follow DiveComputerTrees::Shape. Both
  // callbacks capture this, so a Shape must not outlive the device; the tree methods build a new
  // one for each call. Gases are read through the virtual loadMixtures, so an override changes
  // what the callback delivers, while mixture sets are written directly.
  return {kHistoryAddress,
          kHistorySize,
          kPersonalAddress,
          /*freeDiveAddress=*/0,
          kAlgorithm,
          kGasRules,
          /*setPoint=*/false,
          /*closedCircuit=*/false,
          /*writesDiveMode=*/false,
          [this](ptree& gases) { return loadMixtures(gases); },
          [this](const MixtureSet& set) { return Trees::writeMixtures(*this, kMixtures, set); }};
}

bool Tralox::getDiveHistory(DiveComputer::DiveHistory& history) {
  return Trees::readDiveHistory(*this, kHistoryAddress, kHistorySize, history);
}

bool Tralox::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  return Trees::readPersonalInfo(*this, kPersonalAddress, info);
}

bool Tralox::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  return Trees::writePersonalInfo(*this, kPersonalAddress, info) == DeviceResult::OK;
}

bool Tralox::getTissueCalcSetting(DiveComputer::TissueCalcSetting& setting) {
  return Trees::readTissueSetting(*this, setting);
}

bool Tralox::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& setting) {
  return Trees::writeTissueSetting(*this, setting) == DeviceResult::OK;
}

bool Tralox::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  return Trees::readAlarm(*this, id, alarm);
}

bool Tralox::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  return Trees::writeAlarm(*this, id, alarm) == DeviceResult::OK;
}

bool Tralox::getMixtures(MixtureSet& set) { return Trees::readMixtures(*this, kMixtures, set); }

bool Tralox::setMixtures(const MixtureSet& set) {
  return Trees::writeMixtures(*this, kMixtures, set) == DeviceResult::OK;
}

bool Tralox::setDiveMode(std::uint32_t mode) {
  // The mode is sent as one byte, so callers must keep it within 0 to 255. The trees leave it
  // alone, as shape() turns writesDiveMode off.
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Trees --------------------------------------------------------------------

DeviceResult Tralox::doLoadHistory(ptree& history) {
  return Trees::loadHistory(*this, shape(), history);
}

DeviceResult Tralox::doLoadSettings(ptree& settings) {
  return Trees::loadSettings(*this, shape(), settings);
}

DeviceResult Tralox::doSaveSettings(const ptree& settings) {
  return Trees::saveSettings(*this, shape(), settings);
}

DeviceResult Tralox::loadMixtures(ptree& gases) {
  // Loading and saving share kGasRules, so both directions agree on the eight gases and their
  // state names.
  return Trees::loadGases(*this, kGasRules, gases);
}

DeviceResult Tralox::saveMixtures(const ptree& gases) {
  return Trees::saveGases(*this, kGasRules, gases);
}

DeviceResult Tralox::doLoadPlans(ptree& plans) { return Trees::loadPlans(*this, shape(), plans); }

DeviceResult Tralox::doSavePlans(const ptree& plans) {
  return Trees::savePlans(*this, shape(), plans);
}
