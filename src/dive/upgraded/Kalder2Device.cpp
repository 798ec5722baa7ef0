// The Kalder2 dive computer: its names, its eight gases, the free-dive
// history and its 184-byte log header.
#include "dive/upgraded/Kalder2Device.h"

#include "core/Log.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;
namespace S = Tessarine::Serialization;

//                           size  map  modes pres gas# flagD flags start end gases count
const NerioUpgradeDevice::HeaderLayout kLayout{
    Kalder2Device::kHeaderSize, NerioUpgradeDevice::kTechnicalHeaderV1, 5, 34, 39, 40, 44, 46, 90, 134, 182,
    /*timeFromReset=*/0, /*previousDepth=*/0, /*heliumTissues=*/true, /*gasCount=*/8,
    /*gasMaxState=*/4, /*heliumAlways=*/false, /*offGasValues=*/false};

}  // namespace

Kalder2Device::~Kalder2Device() = default;

const std::vector<std::uint32_t>& Kalder2Device::alarmIds() const {
  // Built once on the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const std::vector<std::uint32_t> kIds = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24,
      25};
  return kIds;
}

const DiveAbs::Config& Kalder2Device::GetDeviceConfig() const {
  // The log area runs from 400 for 60,000 bytes, ending at 60,400 within the 65,536-byte memory.
  static const Config config{"Kalder2", 65536, 36, 400, 60000, 240, 333};
  return config;
}

const NerioUpgradeDevice::Family& Kalder2Device::family() const {
  // Filled by position, so the order must match NerioUpgradeDevice::Family. The gas count is the
  // same MixtureSet::kMixtures that the record methods below pass; change them together. With no
  // diluents, every entry is an open-circuit gas.
  static const Family family{kAlgorithm,
                             kMixtureStates.data(),
                             kMixtureStates.size(),
                             /*setPoint=*/false,
                             /*closedCircuit=*/false,
                             /*freeDives=*/true,
                             MixtureSet::kMixtures,
                             /*diluents=*/0,
                             /*stateRequired=*/false};
  return family;
}

// --- Device records -----------------------------------------------------------

bool Kalder2Device::getFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  return readFreeDiveHistory(history);
}

bool Kalder2Device::getMixtures(MixtureSet& set) {
  return DiveComputerTrees::readMixtures(*this, MixtureSet::kMixtures, set);
}

bool Kalder2Device::setMixtures(const MixtureSet& set) {
  // Reduces the result to true or false; writeMixtureSet keeps the DeviceResult for callers that
  // need to pass the exact failure on.
  return writeMixtureSet(set) == DeviceResult::OK;
}

DeviceResult Kalder2Device::writeMixtureSet(const MixtureSet& set) {
  return DiveComputerTrees::writeMixtures(*this, MixtureSet::kMixtures, set);
}

DeviceResult Kalder2Device::loadMixtures(ptree& gases) {
  // Loading and saving both take gasRules(), so a tree read from the device is interpreted by the
  // same rules when written back.
  return DiveComputerTrees::loadGases(*this, gasRules(), gases);
}

DeviceResult Kalder2Device::saveMixtures(const ptree& gases) {
  return DiveComputerTrees::saveGases(*this, gasRules(), gases);
}

// --- Log header ---------------------------------------------------------------

std::uint32_t Kalder2Device::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                            ptree& tree) {
  // Rejects a record too short for the full header before anything is read from the log.
  if (size < kHeaderSize) return 0;
  std::uint8_t b[4];
  // Four bytes are enough to check the tag; parseTechnicalHeader is then given the unchanged
  // position, not one past the tag.
  ReadLog(b, position, 4);
  // The lowest byte comes first. The top byte is cast before its shift because 0x80 or more, moved
  // up 24 bits as an int, would run into the sign bit.
  const std::uint32_t tag = static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
                            (static_cast<std::uint32_t>(b[3]) << 24);
  if (tag != kHeaderTag) {
    HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTag);
    return 0;
  }
  // By now the tag is known to match, so kLayout's fixed offsets apply. Its result is returned as
  // is, next to the 0 used above for a rejected header.
  return parseTechnicalHeader(kLayout, position, size, tree);
}
