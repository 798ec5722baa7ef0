// The upgraded series' shared operations: the device records at the
// family's common addresses, the settings, history and plans trees with
// their checked writes, the gases of a gases tree and the dive download
// (all by DiveComputerTrees, with the family's shape), and the pieces
// every log header parser of the family shares.
#include "dive/DiveComputerTrees.h"
#include "dive/upgraded/NerioUpgradeDevice.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
namespace Trees = DiveComputerTrees;

// The bytes are joined low byte first and promoted to int before the shift, so the result stays
// within 0 to 65535: E8 07 gives 0x07E8, 2024.
std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

// --- Device records -----------------------------------------------------------

bool NerioUpgradeDevice::getDiveHistory(DiveComputer::DiveHistory& history) {
  return Trees::readDiveHistory(*this, kHistoryAddress, kHistorySize, history);
}

// Reads at the family's free-dive address without looking at Family::freeDives. A model without
// that record must not offer this call; VantorDevice answers false by itself instead.
bool NerioUpgradeDevice::readFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  return Trees::readFreeDiveHistory(*this, kFreeDiveAddress, history);
}

bool NerioUpgradeDevice::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  return Trees::readPersonalInfo(*this, kPersonalAddress, info);
}

bool NerioUpgradeDevice::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  // The bool setters fold each result other than OK into false, so a caller that needs the reason
  // for a failure has to use the tree operations, which return the DeviceResult.
  return Trees::writePersonalInfo(*this, kPersonalAddress, info) == DeviceResult::OK;
}

bool NerioUpgradeDevice::readSetPointRecord(DiveComputer::SetPoint& sp) {
  return Trees::readSetPoint(*this, sp);
}

bool NerioUpgradeDevice::writeSetPointRecord(const DiveComputer::SetPoint& sp) {
  return Trees::writeSetPoint(*this, sp) == DeviceResult::OK;
}

bool NerioUpgradeDevice::getTissueCalcSetting(DiveComputer::TissueCalcSetting& t) {
  return Trees::readTissueSetting(*this, t);
}

bool NerioUpgradeDevice::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& t) {
  return Trees::writeTissueSetting(*this, t) == DeviceResult::OK;
}

bool NerioUpgradeDevice::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  return Trees::readAlarm(*this, id, alarm);
}

bool NerioUpgradeDevice::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  return Trees::writeAlarm(*this, id, alarm) == DeviceResult::OK;
}

bool NerioUpgradeDevice::setDiveMode(std::uint32_t mode) {
  // Only the low 8 bits of the mode reach the device: 256 would be written as 0. Callers must stay
  // within 0 to 255.
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Gases --------------------------------------------------------------------

void NerioUpgradeDevice::putMixtureEntry(std::uint8_t* bytes, const MixtureEntry& entry) {
  Trees::putMixtureEntry(bytes, entry);
}

NerioUpgradeDevice::MixtureEntry NerioUpgradeDevice::mixtureEntryOf(const std::uint8_t* bytes) {
  return Trees::mixtureEntryOf(bytes);
}

// Turns the model's Family into the rules that loading and saving of gases share, so both
// directions use the same state names, entry counts and treatment of a missing "State".
DiveComputerTrees::GasRules NerioUpgradeDevice::gasRules() const {
  const Family& f = family();
  return {f.mixtureStates, f.mixtureStateCount, f.mixtures, f.diluents, f.stateRequired};
}

void NerioUpgradeDevice::addMixtureGas(ptree& gases, const MixtureEntry& entry) const {
  Trees::addMixtureGas(gases, entry, gasRules());
}

// An empty optional means the tree does not fit the rules. Callers must test it before they write,
// as VantorDevice::saveMixtures does.
std::optional<NerioUpgradeDevice::MixtureSet> NerioUpgradeDevice::mixturesOf(
    const ptree& gases) const {
  return Trees::mixturesOf(gases, gasRules());
}

// --- Trees --------------------------------------------------------------------

void NerioUpgradeDevice::putZmlAttributes(ptree& zml) { Trees::putZmlAttributes(zml); }

DiveComputerTrees::Shape NerioUpgradeDevice::shape() {
  const Family& f = family();
  // The values follow the member order of Shape, so a new member there needs its value at the same
  // place here. A family without free dives passes address 0 instead of the record's address.
  return {kHistoryAddress,
          kHistorySize,
          kPersonalAddress,
          f.freeDives ? kFreeDiveAddress : 0,
          f.algorithm,
          gasRules(),
          f.setPoint,
          f.closedCircuit,
          /*writesDiveMode=*/true,
          [this](ptree& gases) { return loadMixtures(gases); },
          [this](const MixtureSet& set) { return writeMixtureSet(set); }};
}

// This and the next four operations build a fresh shape for each call. Its two callbacks hold this
// device's pointer and reach the model's own loadMixtures and writeMixtureSet through virtual
// calls, so a shape must not outlive the device.
DeviceResult NerioUpgradeDevice::doLoadHistory(ptree& history) {
  return Trees::loadHistory(*this, shape(), history);
}

DeviceResult NerioUpgradeDevice::doLoadSettings(ptree& settings) {
  return Trees::loadSettings(*this, shape(), settings);
}

DeviceResult NerioUpgradeDevice::doSaveSettings(const ptree& settings) {
  return Trees::saveSettings(*this, shape(), settings);
}

DeviceResult NerioUpgradeDevice::doLoadPlans(ptree& plans) {
  return Trees::loadPlans(*this, shape(), plans);
}

DeviceResult NerioUpgradeDevice::doSavePlans(const ptree& plans) {
  return Trees::savePlans(*this, shape(), plans);
}

// Nothing is sent to the device; the caller learns from the result that this operation does not
// exist for the series.
DeviceResult NerioUpgradeDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }

// --- Log headers --------------------------------------------------------------

std::string NerioUpgradeDevice::headerStartTime(const std::uint8_t* at) {
  // Takes seven bytes: the year in two, then month, day, hour, minute and second. E8 07 03 0F 0A
  // 1E 00 stands for 15 March 2024, 10:30:00.
  return Trees::startTimeText(::Date{static_cast<std::uint16_t>(le16(at)), at[2], at[3]},
                              TimeHMS{at[4], at[5], at[6]}, /*checked=*/true);
}

// Last step of a header parser. The size must be at least headerSize, because the subtraction
// below is unsigned: 200 - 260 would wrap to 4294967236 and be passed on as the room for
// descriptors. VantorDevice::parseHeader checks this first.
std::uint32_t NerioUpgradeDevice::finishLogHeader(std::uint32_t position, std::uint32_t size,
                                                  std::uint32_t headerSize,
                                                  std::uint8_t paramCount, std::uint8_t interval,
                                                  std::uint8_t startState,
                                                  const std::uint8_t* flags, ptree& tree) {
  // Stored before ParseRecordConfig runs, so the member already holds this dive's count during
  // that call, not the count of the dive before.
  mParamCount = paramCount;
  // The descriptors follow the fixed header. The log is a ring, so the position is moved on by
  // AddLogOffset and not by a plain sum.
  const std::uint32_t descriptors =
      ParseRecordConfig(AddLogOffset(position, headerSize), size - headerSize);
  mSampleInterval = interval;
  SetStartFlags(startState, flags, 4, tree);
  // The result is the whole length up to the first record, for example 260 + 40 = 300. Without
  // descriptors it is 0, the same answer the parsers give for a header they cannot read.
  return descriptors > 0 ? headerSize + descriptors : 0;
}
