// The Lumar2 and LumarF dive computers: their names, their single gas,
// the free-dive history and the two versions of their log header.
#include "dive/upgraded/Lumar2Device.h"

#include "core/Log.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;
namespace S = Tessarine::Serialization;

//                           size  map  modes pres gas# flagD flags start end gases count
const NerioUpgradeDevice::HeaderLayout kLayoutV1{
    Lumar2Device::kHeaderSizeV1, NerioUpgradeDevice::kTechnicalHeaderV1, 4, 34, 39, 40, 44, 46, 70, 94, 100,
    /*timeFromReset=*/0, /*previousDepth=*/0, /*heliumTissues=*/false, /*gasCount=*/1,
    /*gasMaxState=*/2, /*heliumAlways=*/true, /*offGasValues=*/true};
// The offsets chain: start tissue at 54 plus a 24-byte record gives 78, another 24 gives 102, and
// one 6-byte gas gives 108 for the parameter count. Changing one offset means moving those behind
// it. Unlike version 1, a gas of state 0 is written with its state name only.
const NerioUpgradeDevice::HeaderLayout kLayoutV2{
    Lumar2Device::kHeaderSizeV2, NerioUpgradeDevice::kTechnicalHeaderV2, 4, 38, 44, 48, 52, 54, 78, 102, 108,
    /*timeFromReset=*/46, /*previousDepth=*/34, /*heliumTissues=*/false, /*gasCount=*/1,
    /*gasMaxState=*/2, /*heliumAlways=*/true, /*offGasValues=*/false};

}  // namespace

Lumar2Device::~Lumar2Device() = default;

// The ids are not in ascending order (26 to 33 stand before 22 to 25), and 12 and 15 to 21 are
// absent. The list is a static local, so the returned reference stays valid.
const std::vector<std::uint32_t>& Lumar2Device::alarmIds() const {
  static const std::vector<std::uint32_t> kIds = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24,
      25};
  return kIds;
}

// LumarFDevice repeats these figures under its own name; a change here does not reach it.
const DiveAbs::Config& Lumar2Device::GetDeviceConfig() const {
  static const Config config{"Lumar2", 65536, 36, 400, 60000, 240, 333};
  return config;
}

// LumarFDevice inherits this family unchanged. The state names are a pointer into a static array,
// so the pointer outlives the call.
const NerioUpgradeDevice::Family& Lumar2Device::family() const {
  static const Family family{kAlgorithm,
                             kMixtureStates.data(),
                             kMixtureStates.size(),
                             /*setPoint=*/false,
                             /*closedCircuit=*/false,
                             /*freeDives=*/true,
                             /*mixtures=*/1,
                             /*diluents=*/0,
                             /*stateRequired=*/false};
  return family;
}

// --- Device records -----------------------------------------------------------

bool Lumar2Device::getFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  return readFreeDiveHistory(history);
}

bool Lumar2Device::getMixtures(MixtureSet& set) {
  return DiveComputerTrees::readMixtures(*this, 1, set);
}

// Reduces the result to true or false; writeMixtureSet keeps the error code.
bool Lumar2Device::setMixtures(const MixtureSet& set) {
  return writeMixtureSet(set) == DeviceResult::OK;
}

DeviceResult Lumar2Device::writeMixtureSet(const MixtureSet& set) {
  return DiveComputerTrees::writeMixtures(*this, 1, set);
}

DeviceResult Lumar2Device::loadMixtures(ptree& gases) {
  MixtureSet set;
  // On failure the caller's tree is left as it was; on success one "Gas" is appended to whatever
  // it already holds.
  if (!getMixtures(set)) return DeviceResult::ERROR;
  addMixtureGas(gases, set.mixtures[0]);
  return DeviceResult::OK;
}

DeviceResult Lumar2Device::saveMixtures(const ptree& gases) {
  return DiveComputerTrees::saveGases(*this, gasRules(), gases);
}

// --- Log header ---------------------------------------------------------------

std::uint32_t Lumar2Device::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  // Fewer than four bytes cannot hold a tag, so nothing is read from the log.
  if (size < 4) return 0;
  std::uint8_t b[4];
  ReadLog(b, position, 4);
  // The tag is little-endian: bytes 62 C0 71 18 give 0x1871C062, version 1. The top byte is
  // widened to unsigned before its shift, since a value from 0x80 up would otherwise reach the
  // sign bit of an int.
  const std::uint32_t tag = static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
                            (static_cast<std::uint32_t>(b[3]) << 24);
  if (tag == kHeaderTagV2) return ParseLogHeaderV2(position, size, tree);
  if (tag == kHeaderTagV1) return ParseLogHeaderV1(position, size, tree);
  HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTagV1);
  return 0;
}

// Does not look at the tag, so a direct caller must know the version; the size is still checked by
// parseTechnicalHeader.
std::uint32_t Lumar2Device::ParseLogHeaderV1(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseTechnicalHeader(kLayoutV1, position, size, tree);
}

std::uint32_t Lumar2Device::ParseLogHeaderV2(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseTechnicalHeader(kLayoutV2, position, size, tree);
}

// --- The free-diving edition --------------------------------------------------

LumarFDevice::~LumarFDevice() = default;

const DiveAbs::Config& LumarFDevice::GetDeviceConfig() const {
  static const Config config{"LumarF", 65536, 36, 400, 60000, 240, 333};
  return config;
}
