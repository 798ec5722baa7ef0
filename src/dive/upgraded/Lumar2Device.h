// Lumar2Device: the second-edition Lumar2 wrist dive computer of the
// upgraded series, and LumarFDevice, its free-diving edition, which
// differs only in its names. Against VantorDevice: one gas mixture on the
// device (a 6-byte record through the mixture commands), no diluents, no
// set point, no closed-circuit mode, two alarm ids fewer, a free-dive
// history (21 bytes at EEPROM 124) and its own log header in two
// versions (102 and 110 bytes, nitrogen tissues and a single gas). Every
// tree names the device by getDeviceFamily(), and savePlans accepts only
// plans for that name. The trees, their checked writes and the download
// are the series' (NerioUpgradeDevice).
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

class Lumar2Device : public NerioUpgradeDevice, public DeviceCreation<Lumar2Device> {
 public:
  static constexpr const char* kAlgorithm = "Varkel Technical RGBM";
  static constexpr std::uint32_t kHeaderTagV1 = 0x1871C062;
  static constexpr std::uint32_t kHeaderTagV2 = 0x18724062;
  static constexpr std::uint32_t kHeaderSizeV1 = 102;
  static constexpr std::uint32_t kHeaderSizeV2 = 110;
  static constexpr std::uint32_t kGasSize = 6;
  // Gas-state names by the gas's state byte.
  static constexpr std::array<const char*, 5> kMixtureStates = {"Off", "Primary", "Secondary",
                                                                "CCR", "Air"};

  using NerioUpgradeDevice::NerioUpgradeDevice;
  ~Lumar2Device() override;

  std::string getClassName() override { return "Lumar2Device"; }
  std::string getDeviceFamily() override { return "Lumar2"; }

  const Config& GetDeviceConfig() const override;

  // The log header, version 1 or 2 by its tag.
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;
  std::uint32_t ParseLogHeaderV1(std::uint32_t position, std::uint32_t size, ptree& tree);
  std::uint32_t ParseLogHeaderV2(std::uint32_t position, std::uint32_t size, ptree& tree);

  // The device's gas as one "Gas" child; ERROR when the device does not
  // answer. saveMixtures sends the first "Primary" or "Secondary" gas
  // (state 0, air, 1.4 bar without one) and passes over the others, and
  // over children without "State".
  DeviceResult loadMixtures(ptree& gases) override;
  DeviceResult saveMixtures(const ptree& gases) override;

  // Device records; false when the device does not answer. The free-dive
  // record reads as zero when its check byte is wrong (still true). The
  // mixture set's entry 0 is the device's gas; getMixtures sets entries 1
  // to 7 to zero and leaves the diluents.
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);

 protected:
  const Family& family() const override;
  DeviceResult writeMixtureSet(const MixtureSet& set) override;

 private:
  const std::vector<std::uint32_t>& alarmIds() const override;
};

// The free-diving edition: Lumar2Device with the names "LumarFDevice" and
// "LumarF".
class LumarFDevice : public Lumar2Device, public DeviceCreation<LumarFDevice> {
 public:
  using Lumar2Device::Lumar2Device;
  using DeviceCreation<LumarFDevice>::create;
  ~LumarFDevice() override;

  std::string getClassName() override { return "LumarFDevice"; }
  std::string getDeviceFamily() override { return "LumarF"; }
  const Config& GetDeviceConfig() const override;
};
