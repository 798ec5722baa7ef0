// VantorDevice: the wrist dive computer "Vantra" of the upgraded series
// (64 KiB EEPROM). It reports its settings (identity, personal text, dive
// history) and its dive plans (gases, set points, conservatism, altitude,
// two alarms) as "zml" trees and writes them back, downloads its memory
// image, decodes the dive-log ring (its log header in two versions and its
// own gas-change block, VantorLogHeader.cpp) and stores new dives in the
// log library.
//
// Memory map (EEPROM, little-endian): 148 dive history (maximum depth cm,
// total time minutes, dives; 16 bits each) and its check byte; 360 the
// 40-byte personal text; 400 the 60,000-byte log ring. Mixtures, diluents,
// alarms, set point, tissue setting and dive mode travel in their own CSP
// commands.
//
// The trees, their checked writes and the download are the series'
// (NerioUpgradeDevice); this class gives its names, its 8 mixtures and 3
// diluents, its set point and its closed-circuit mode.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/DeviceCreation.h"
#include "dive/DiveValues.h"
#include "dive/upgraded/NerioUpgradeDevice.h"

class VantorDevice : public NerioUpgradeDevice, public DeviceCreation<VantorDevice> {
 public:
  static constexpr const char* kFamily = "Vantra";
  static constexpr const char* kAlgorithm = "Varkel Mixel RGBM";
  static constexpr std::uint32_t kHeaderTagV1 = 0x18922062;
  static constexpr std::uint32_t kHeaderTagV2 = 0x18924062;
  static constexpr std::uint32_t kHeaderSizeV1 = 260;
  static constexpr std::uint32_t kHeaderSizeV2 = 262;
  // Gas-state names by the entries' state byte.
  static constexpr std::array<const char*, 5> kMixtureStates = DiveComputerTrees::kMixtureStates;

  using NerioUpgradeDevice::NerioUpgradeDevice;
  ~VantorDevice() override;

  std::string getClassName() override { return "VantorDevice"; }
  std::string getDeviceFamily() override { return kFamily; }

  const Config& GetDeviceConfig() const override;

  // The log header, version 1 or 2 by its tag (VantorLogHeader.cpp).
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;
  virtual std::uint32_t ParseLogHeaderV1(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual std::uint32_t ParseLogHeaderV2(std::uint32_t position, std::uint32_t size, ptree& tree);
  // This model's 5-byte gas-change block. A gas switch in a dive whose
  // header has no dive mode fails the dive (it is dropped, the others
  // stay).
  std::uint32_t ParseGasChange(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // The gases as "Gas" children (8 mixtures, then 3 diluents); ERROR when
  // the device does not answer.
  DeviceResult loadMixtures(ptree& gases) override;
  DeviceResult saveMixtures(const ptree& gases) override;
  // The 1-based gas number of the dive's gas list (see the header parser).
  virtual std::uint32_t GasNumber(std::uint32_t index, bool closedCircuit, std::uint32_t diveMode);

  // Device records; false when the device does not answer (the record is
  // then zero). The others are the series' (NerioUpgradeDevice).
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);  // false: none kept
  bool getSetPoint(Varkel::DiveComputer::SetPoint& setPoint);
  bool setSetPoint(const Varkel::DiveComputer::SetPoint& setPoint);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);

 protected:
  const Family& family() const override;
  DeviceResult writeMixtureSet(const MixtureSet& set) override;

 private:
  const std::vector<std::uint32_t>& alarmIds() const override;
  std::uint32_t parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree, bool v2);
};
