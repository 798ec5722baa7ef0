// The Tesmo2 dive computer: its family, mixtures and free-dive record
// (the records, trees and download are the series').
#include "dive/upgraded/Tesmo2Device.h"

#include "dive/DiveComputerTrees.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;

}  // namespace

Tesmo2Device::~Tesmo2Device() = default;

// The ids are not in numeric order: 22 to 25 stand at the end and 12 is left out. Sorting or
// filling the list would change what the base class is given.
const std::vector<std::uint32_t>& Tesmo2Device::alarmIds() const {
  static const std::vector<std::uint32_t> kIds = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24,
      25};
  return kIds;
}

const DiveAbs::Config& Tesmo2Device::GetDeviceConfig() const {
  // Static because the function returns a reference; the object must outlive the call. The same
  // holds for the id list and the family.
  static const Config config{"Tesmo2", 65536, 36, 400, 60000, 240, 333};
  return config;
}

// With freeDives set, shape() passes the free-dive address on. With stateRequired off and no
// diluents, the empty "Gas" that loadMixtures appends does not make a save fail.
const NerioUpgradeDevice::Family& Tesmo2Device::family() const {
  static const Family family{kAlgorithm,
                             DiveComputerTrees::kMixtureStates.data(),
                             DiveComputerTrees::kMixtureStates.size(),
                             /*setPoint=*/false,
                             /*closedCircuit=*/false,
                             /*freeDives=*/true,
                             kMixtures,
                             /*diluents=*/0,
                             /*stateRequired=*/false};
  return family;
}

DeviceResult Tesmo2Device::writeMixtureSet(const MixtureSet& set) {
  return DiveComputerTrees::writeMixtures(*this, kMixtures, set);
}

// --- Device records -----------------------------------------------------------

bool Tesmo2Device::getFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  // Cleared first, so that a failed read does not leave the values of an earlier call in the
  // caller's record.
  history = DiveComputer::FreeDiveHistory();
  return readFreeDiveHistory(history);
}

bool Tesmo2Device::getMixtures(MixtureSet& set) {
  return DiveComputerTrees::readMixtures(*this, kMixtures, set);
}

bool Tesmo2Device::setMixtures(const MixtureSet& set) {
  return writeMixtureSet(set) == DeviceResult::OK;
}

// Loading and saving both take gasRules(), which keeps the state names and the count of three the
// same in both directions.
DeviceResult Tesmo2Device::loadMixtures(ptree& gases) {
  return DiveComputerTrees::loadGases(*this, gasRules(), gases);
}

DeviceResult Tesmo2Device::saveMixtures(const ptree& gases) {
  return DiveComputerTrees::saveGases(*this, gasRules(), gases);
}
