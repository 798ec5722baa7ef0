// The Vantor dive computer: its names, its set point and its mixtures and
// diluents; the rest is the series' (NerioUpgradeTrees.cpp).
#include "dive/upgraded/VantorDevice.h"

namespace {

using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureEntry;
using Varkel::DiveProfile::MixtureSet;

}  // namespace

VantorDevice::~VantorDevice() = default;

// The Tesmo2 list with 34 and 35 added at its end; the order is kept, with 22 to 25 after 33.
const std::vector<std::uint32_t>& VantorDevice::alarmIds() const {
  static const std::vector<std::uint32_t> kIds = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24,
      25, 34, 35};
  return kIds;
}

const DiveAbs::Config& VantorDevice::GetDeviceConfig() const {
  static const Config config{"Vantra", 65536, 36, 400, 60000, 240, 333};
  return config;
}

// Answers without a device command and leaves the caller's record as it is. The family says the
// same with freeDives off.
bool VantorDevice::getFreeDiveHistory(DiveComputer::FreeDiveHistory&) { return false; }

bool VantorDevice::getSetPoint(DiveComputer::SetPoint& sp) { return readSetPointRecord(sp); }

bool VantorDevice::setSetPoint(const DiveComputer::SetPoint& sp) {
  return writeSetPointRecord(sp);
}

bool VantorDevice::getMixtures(MixtureSet& set) {
  set = MixtureSet();
  std::uint8_t mixtures[MixtureSet::kMixtures * 6], diluents[MixtureSet::kDiluents * 6];
  // Both blocks are read before an entry is decoded, so if either command fails the set stays as
  // cleared above and never holds mixtures without their diluents.
  if (readMixtures(mixtures, sizeof mixtures) != DeviceResult::OK) return false;
  if (readDiluents(diluents, sizeof diluents) != DeviceResult::OK) return false;
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i)
    set.mixtures[i] = mixtureEntryOf(mixtures + 6 * i);
  for (std::size_t i = 0; i < MixtureSet::kDiluents; ++i)
    set.diluents[i] = mixtureEntryOf(diluents + 6 * i);
  return true;
}

bool VantorDevice::setMixtures(const MixtureSet& set) {
  return writeMixtureSet(set) == DeviceResult::OK;
}

DeviceResult VantorDevice::writeMixtureSet(const MixtureSet& set) {
  // Each entry takes 6 bytes, which makes 48 bytes for the 8 mixtures and 18 for the 3 diluents.
  std::uint8_t mixtures[MixtureSet::kMixtures * 6], diluents[MixtureSet::kDiluents * 6];
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i)
    putMixtureEntry(mixtures + 6 * i, set.mixtures[i]);
  for (std::size_t i = 0; i < MixtureSet::kDiluents; ++i)
    putMixtureEntry(diluents + 6 * i, set.diluents[i]);
  // Two separate commands, mixtures first. If this one fails, the diluents are not sent. If the
  // second fails, its result is returned and the mixtures already written are not taken back.
  const DeviceResult result = writeMixtures(mixtures, sizeof mixtures);
  if (result != DeviceResult::OK) return result;
  return writeDiluents(diluents, sizeof diluents);
}

// The closed-circuit and set-point flags reach the shared trees through shape(), the entry counts
// and stateRequired through gasRules(). stateRequired is on here, unlike in Tesmo2Device.
const NerioUpgradeDevice::Family& VantorDevice::family() const {
  static const Family family{kAlgorithm,
                             kMixtureStates.data(),
                             kMixtureStates.size(),
                             /*setPoint=*/true,
                             /*closedCircuit=*/true,
                             /*freeDives=*/false,
                             MixtureSet::kMixtures,
                             MixtureSet::kDiluents,
                             /*stateRequired=*/true};
  return family;
}

DeviceResult VantorDevice::loadMixtures(boost::property_tree::ptree& gases) {
  MixtureSet set;
  if (!getMixtures(set)) return DeviceResult::ERROR;
  // The order is part of the tree's meaning: mixtures first, then diluents. Entries that are
  // switched off are handed over too, so the position of a gas tells its slot.
  for (const MixtureEntry& entry : set.mixtures) addMixtureGas(gases, entry);
  for (const MixtureEntry& entry : set.diluents) addMixtureGas(gases, entry);
  return DeviceResult::OK;
}

DeviceResult VantorDevice::saveMixtures(const boost::property_tree::ptree& gases) {
  // The whole tree is checked and converted before the first command, so invalid gases leave the
  // device unchanged.
  const auto set = mixturesOf(gases);
  if (!set) return DeviceResult::NOT_VALID_DATA;
  return writeMixtureSet(*set);
}
