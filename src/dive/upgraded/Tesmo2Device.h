// Tesmo2Device: the second-edition wrist dive computer "Tesmo2" of the
// upgraded series, for air and nitrox with three gases and a free-dive
// mode (64 KiB EEPROM). The device factory creates it as "Tesmo2Device"
// and as "BriscaZenk"; either way its family is "Tesmo2". It reports its
// settings (identity, personal text, scuba and free-dive history) and
// plans (three gases, conservatism, altitude, two alarms; no set points,
// no diluents) as "zml" trees and writes them back, downloads its memory
// image, decodes the dive-log ring (two log header versions and the
// version 2 gas-change block, Tesmo2LogHeader.cpp) and stores new dives in
// the log library.
//
// Memory map (EEPROM, little-endian): 124 free-dive history (21 bytes with
// its check byte); 148 dive history; 360 the 40-byte personal text; 400
// the 60,000-byte log ring. Mixtures (3 entries of 6 bytes), alarms,
// tissue setting and dive mode travel in their own CSP commands.
//
// The records, trees and download are the series' (NerioUpgradeDevice):
// plans and settings are checked whole first, the first failing command
// answered. A gas without "State" (the
// empty "Gas" loadMixtures adds among them) is passed over on save, so a
// loaded plan saves back unchanged.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceCreation.h"
#include "dive/DiveValues.h"
#include "dive/upgraded/NerioUpgradeDevice.h"

class Tesmo2Device : public NerioUpgradeDevice, public DeviceCreation<Tesmo2Device> {
 public:
  static constexpr const char* kFamily = "Tesmo2";
  static constexpr const char* kAlgorithm = "Varkel Technical RGBM";
  static constexpr std::size_t kMixtures = 3;
  static constexpr std::uint32_t kHeaderTagV1Two = 0x1871C062;    // two gas entries
  static constexpr std::uint32_t kHeaderTagV1Three = 0x1871C063;  // three gas entries
  static constexpr std::uint32_t kHeaderTagV2 = 0x18724062;
  static constexpr std::uint32_t kHeaderSizeV1Two = 108;
  static constexpr std::uint32_t kHeaderSizeV1Three = 114;
  static constexpr std::uint32_t kHeaderSizeV2 = 122;

  using NerioUpgradeDevice::NerioUpgradeDevice;
  ~Tesmo2Device() override;

  std::string getClassName() override { return "Tesmo2Device"; }
  std::string getDeviceFamily() override { return kFamily; }

  const Config& GetDeviceConfig() const override;

  // The log header, version 1 (two tags) or 2 by its tag
  // (Tesmo2LogHeader.cpp).
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;
  virtual std::uint32_t ParseLogHeaderV1(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual std::uint32_t ParseLogHeaderV2(std::uint32_t position, std::uint32_t size, ptree& tree);
  // The 5-byte gas-change block in a dive with a version 2 header; the
  // base block otherwise.
  std::uint32_t ParseGasChange(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // The three gases as "Gas" children, then an empty "Gas"; ERROR when the
  // device does not answer.
  DeviceResult loadMixtures(ptree& gases) override;
  DeviceResult saveMixtures(const ptree& gases) override;

  // Device records besides the series' own; false when the device does
  // not answer (the record is then zero). getMixtures fills the three
  // mixtures, the other five all zero, and leaves the diluents.
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);

  // Whether the dive being parsed has a version 2 header.
  bool headerVersion2() const { return mHeaderV2; }

 protected:
  const Family& family() const override;
  DeviceResult writeMixtureSet(const MixtureSet& set) override;

 private:
  const std::vector<std::uint32_t>& alarmIds() const override;
  std::uint32_t parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree,
                            std::uint32_t tag);

  bool mHeaderV2 = false;
};
