// Kalder2Device: the second-edition Kalder2 wrist dive computer of the
// upgraded series, its trimix member. Against VantorDevice: eight gas
// mixtures (48 bytes through the mixture commands) and no diluents, no set
// point, no closed-circuit mode, two alarm ids fewer, a free-dive history
// (21 bytes at EEPROM 124) and one 184-byte log header with nitrogen and
// helium tissues and eight gases. The trees name the device "Kalder2";
// they, their checked writes and the download are the series'
// (NerioUpgradeDevice).
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceCreation.h"
#include "dive/upgraded/NerioUpgradeDevice.h"

class Kalder2Device : public NerioUpgradeDevice, public DeviceCreation<Kalder2Device> {
 public:
  static constexpr const char* kFamily = "Kalder2";
  static constexpr const char* kAlgorithm = "Varkel Technical RGBM";
  static constexpr std::uint32_t kHeaderTag = 0x1871C062;
  static constexpr std::uint32_t kHeaderSize = 184;
  // Gas-state names by the gas's state byte.
  static constexpr std::array<const char*, 5> kMixtureStates = DiveComputerTrees::kMixtureStates;

  using NerioUpgradeDevice::NerioUpgradeDevice;
  ~Kalder2Device() override;

  std::string getClassName() override { return "Kalder2Device"; }
  std::string getDeviceFamily() override { return kFamily; }

  const Config& GetDeviceConfig() const override;

  // The 184-byte log header; 0 for a shorter rest or another tag.
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // The eight gases as "Gas" children and one empty "Gas" after them;
  // ERROR when the device does not answer. saveMixtures fills the gases
  // from the "Primary" and "Secondary" children in order (the rest state
  // 0, air, 1.4 bar) and passes over the others, and over children
  // without "State".
  DeviceResult loadMixtures(ptree& gases) override;
  DeviceResult saveMixtures(const ptree& gases) override;

  // Device records; false when the device does not answer. The free-dive
  // record reads as zero when its check byte is wrong (still true).
  // getMixtures fills the eight mixture entries and leaves the diluents.
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);

 protected:
  const Family& family() const override;
  DeviceResult writeMixtureSet(const MixtureSet& set) override;

 private:
  const std::vector<std::uint32_t>& alarmIds() const override;
};
