// The Tesmo2 dive computer: its device records, the settings, history and
// plans trees, and the dive download.
#include "dive/Tesmo2Device.h"

#include "core/Log.h"
#include "dive/Tesmo2Plans.h"
#include "dive/VantorDevice.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;

// Loading and saving plans both take this one shape, so the family and the mixture count cannot
// drift apart between the two directions.
const Tesmo2Plans::PlanShape kShape{Tesmo2Device::kFamily, Tesmo2Device::kMixtures, true};

// Low byte first: the bytes 0x34 0x12 give 0x1234, or 4660. The unsigned 32-bit result lets
// callers shift it by 16 without touching a sign bit.
std::uint32_t le16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | (b[1] << 8)); }

// Takes three bytes in the order hours, minutes, seconds, so 1, 2, 3 gives 3723. The bytes are not
// range-checked.
std::uint32_t seconds(const std::uint8_t* hms) { return hms[0] * 3600u + hms[1] * 60u + hms[2]; }

}  // namespace

Tesmo2Device::Tesmo2Device(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : NerioUpgradeDevice(std::move(host), cache) {
  // Every constructor has to make this call, since it sets both the alarm list and the starting
  // header version. A new constructor needs it too.
  fillAlarmIds();
}

Tesmo2Device::Tesmo2Device(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : NerioUpgradeDevice(std::move(host), flag) {
  fillAlarmIds();
}

Tesmo2Device::Tesmo2Device(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : NerioUpgradeDevice(info, std::move(host)) {
  fillAlarmIds();
}

Tesmo2Device::~Tesmo2Device() = default;

std::shared_ptr<EndDevice> Tesmo2Device::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache) {
  return std::make_shared<Tesmo2Device>(host, cache);
}

std::shared_ptr<EndDevice> Tesmo2Device::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host) {
  return std::make_shared<Tesmo2Device>(host, false);
}

// The ids are not a plain range: 12 and 15 to 21 are absent, and 22 to 25 come last, after 33. The
// header flag starts as false, so ParseGasChange uses the base class's block until ParseLogHeader
// has met a version 2 tag.
void Tesmo2Device::fillAlarmIds() {
  mAlarmIds = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13,
               14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24, 25};
  mHeaderV2 = false;
}

// The static local is built on the first call and lives until the program ends, so callers may
// keep the reference.
const DiveAbs::Config& Tesmo2Device::GetDeviceConfig() const {
  static const Config config{"Tesmo2", 65536, 36, 400, 60000, 240, 333};
  return config;
}

// Built once, like the device config. The mixture states are passed as a pointer and a length into
// VantorDevice's table, so a change to that table also reaches this model.
const NerioUpgradeDevice::Family& Tesmo2Device::family() const {
  static const Family family{Tesmo2Plans::kAlgorithm,
                             VantorDevice::kMixtureStates.data(),
                             VantorDevice::kMixtureStates.size(),
                             /*setPoint=*/false,
                             /*closedCircuit=*/false,
                             /*freeDives=*/true,
                             kMixtures,
                             /*diluents=*/0,
                             /*stateRequired=*/false};
  return family;
}

// Does the same write as setMixtures but keeps the full DeviceResult, where setMixtures reduces it
// to a bool.
DeviceResult Tesmo2Device::writeMixtureSet(const MixtureSet& set) {
  return Tesmo2Plans::writeMixtures(*this, kMixtures, set);
}

// --- Device records -----------------------------------------------------------

bool Tesmo2Device::getDiveHistory(DiveComputer::DiveHistory& history) {
  return Tesmo2Plans::readDiveHistory(*this, kHistoryAddress, kHistorySize, history);
}

// The output is reset first, so a caller never sees values from an earlier read. False means the
// EEPROM read failed; a record with a bad check byte counts as an empty history and returns true.
bool Tesmo2Device::getFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  history = DiveComputer::FreeDiveHistory();
  std::uint8_t b[kFreeDiveHistorySize];
  if (readEeprom(kFreeDiveHistoryAddress, b, sizeof b) != DeviceResult::OK) return false;
  // The length passed leaves out the last byte of the record. This test must come before any field
  // is decoded, or damaged bytes would be reported as dives.
  if (!IsCrcOk(b, kFreeDiveHistorySize - 1)) {
    HLOG_ERROR("Free-dive history check byte does not match; reported as empty");
    return true;
  }
  // Depths are stored in hundredths, so 2534 becomes 25.34; dividing by 100.0 rather than 100
  // keeps the fraction. Each of the two dives fills five bytes, a depth and then a time, and bytes
  // 5 and 11 are not used.
  history.deepestDepth = le16(b) / 100.0;
  history.deepestTime = seconds(b + 2);
  history.longestDepth = le16(b + 6) / 100.0;
  history.longestTime = seconds(b + 8);
  // A 32-bit value in two halves, low half first: 0x5180 followed by 0x0001 gives 0x15180, or
  // 86400.
  history.totalTime = le16(b + 12) | (le16(b + 14) << 16);
  history.numberOfDives = le16(b + 16);
  return true;
}

bool Tesmo2Device::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  return Tesmo2Plans::readPersonalInfo(*this, kPersonalAddress, info);
}

// Any result other than OK becomes false, here and in the other bool setters, so the particular
// error code does not reach the caller.
bool Tesmo2Device::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  return Tesmo2Plans::writePersonalInfo(*this, kPersonalAddress, info) == DeviceResult::OK;
}

bool Tesmo2Device::getTissueCalcSetting(DiveComputer::TissueCalcSetting& setting) {
  return Tesmo2Plans::readTissueSetting(*this, setting);
}

bool Tesmo2Device::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& setting) {
  return Tesmo2Plans::writeTissueSetting(*this, setting) == DeviceResult::OK;
}

bool Tesmo2Device::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  return Tesmo2Plans::readAlarm(*this, id, alarm);
}

bool Tesmo2Device::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  return Tesmo2Plans::writeAlarm(*this, id, alarm) == DeviceResult::OK;
}

bool Tesmo2Device::getMixtures(MixtureSet& set) {
  return Tesmo2Plans::readMixtures(*this, kMixtures, set);
}

bool Tesmo2Device::setMixtures(const MixtureSet& set) {
  return Tesmo2Plans::writeMixtures(*this, kMixtures, set) == DeviceResult::OK;
}

bool Tesmo2Device::setDiveMode(std::uint32_t mode) {
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Trees --------------------------------------------------------------------

ptree Tesmo2Device::historyNode() {
  DiveComputer::DiveHistory history;
  getDiveHistory(history);
  ptree node = Tesmo2Plans::historyNode(*this, kFamily, history);
  DiveComputer::FreeDiveHistory free;
  // The result can be ignored because the getter resets its argument before reading: after a
  // failed read the entry is still added, with the values of a default record.
  getFreeDiveHistory(free);
  ptree entry;
  entry.put("Type", "Free");
  entry.put("TotalTime", free.totalTime);
  entry.put("Logs", free.numberOfDives);
  entry.put("LongestDive.Time", free.longestTime);
  entry.put("LongestDive.Depth", free.longestDepth);
  entry.put("DeepestDive.Time", free.deepestTime);
  entry.put("DeepestDive.Depth", free.deepestDepth);
  // get_child throws if "Histories" is absent, so the node built by Tesmo2Plans::historyNode must
  // contain it. add_child appends, leaving any "History" entries already there in place.
  node.get_child("Histories").add_child("History", entry);
  return node;
}

DeviceResult Tesmo2Device::doLoadHistory(ptree& history) {
  history.add_child("zml", historyNode());
  return DeviceResult::OK;
}

// The settings tree embeds the history node, so loading settings also reads both history records
// from the device.
DeviceResult Tesmo2Device::doLoadSettings(ptree& settings) {
  DiveComputer::PersonalInfo info;
  getPersonalInfo(info);
  Tesmo2Plans::putSettings(settings, *this, kFamily, info, historyNode());
  return DeviceResult::OK;
}

DeviceResult Tesmo2Device::doSaveSettings(const ptree& settings) {
  return Tesmo2Plans::saveSettings(*this, kPersonalAddress, settings);
}

DeviceResult Tesmo2Device::loadMixtures(ptree& gases) {
  return Tesmo2Plans::loadGases(*this, kMixtures, gases);
}

DeviceResult Tesmo2Device::saveMixtures(const ptree& gases) {
  return Tesmo2Plans::saveGases(*this, kMixtures, gases);
}

DeviceResult Tesmo2Device::doLoadPlans(ptree& plans) {
  // The lambda gives the shared plan loader this model's own gas loader; it captures this, so the
  // device must outlive the call.
  return Tesmo2Plans::loadPlans(
      *this, kShape, [this](ptree& gases) { return loadMixtures(gases); }, plans);
}

DeviceResult Tesmo2Device::doSavePlans(const ptree& plans) {
  return Tesmo2Plans::savePlans(*this, kShape, plans);
}

// --- Download -----------------------------------------------------------------

DeviceResult Tesmo2Device::doLoadDevice() {
  // add_child appends rather than replaces, so without this clear a second download would leave
  // two "device" nodes in the tree.
  mDeviceTree.clear();
  mDeviceTree.add_child("device", getDeviceInfoTree());
  mSerialNumber = getSerialNumber();
  // The tree and the serial number are set before this call, so code running inside the download
  // can rely on both. The exercise log step is passed as a callback, which leaves its timing to
  // downloadDives.
  return Tesmo2Plans::downloadDives(*this, [this] { loadExerciseLogsDump(); });
}

// There is no separate path for dive logs: asking for them runs the whole device download and so
// also clears and rebuilds the device tree.
DeviceResult Tesmo2Device::doLoadDiveLogs() { return doLoadDevice(); }

DeviceResult Tesmo2Device::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }
