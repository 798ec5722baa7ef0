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
// Writes are all-or-nothing as far as the host's tree goes: savePlans,
// saveMixtures and saveSettings read and check every value first (a
// missing key or a value outside its device field gives NOT_VALID_DATA
// with nothing sent), then send, stopping at and answering the first
// failing command. loadPlans answers ERROR when any record cannot be read,
// so zeros are never reported as the device's plans.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dive/DiveValues.h"
#include "dive/NerioUpgradeDevice.h"

class VantorDevice : public NerioUpgradeDevice {
 public:
  static constexpr const char* kFamily = "Vantra";
  static constexpr const char* kAlgorithm = "Varkel Mixel RGBM";
  static constexpr std::uint32_t kHistoryAddress = 148;
  static constexpr std::uint32_t kHistorySize = 7;
  static constexpr std::uint32_t kPersonalAddress = 360;
  static constexpr std::uint32_t kHeaderTagV1 = 0x18922062;
  static constexpr std::uint32_t kHeaderTagV2 = 0x18924062;
  static constexpr std::uint32_t kHeaderSizeV1 = 260;
  static constexpr std::uint32_t kHeaderSizeV2 = 262;
  // Alarm ids of the plans.
  static constexpr std::uint32_t kAlarmDiveTime = 8;
  static constexpr std::uint32_t kAlarmMaxDepth = 9;
  // Gas-state names by the entries' state byte.
  static constexpr std::array<const char*, 5> kMixtureStates = {"Off", "Primary", "Secondary",
                                                                "Diluent", "Air"};
  // The state name written for a state byte beyond the table.
  static constexpr const char* kUnknownState = "Unknown";

  VantorDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  VantorDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  VantorDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~VantorDevice() override;

  // The creation functions of the device factory.
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache);
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host);

  std::string getClassName() override { return "VantorDevice"; }
  std::string getDeviceFamily() override { return kFamily; }
  std::uint32_t getRamSize() override { return 65536; }
  std::uint32_t getFlashSize() override { return 0; }
  std::uint32_t getExtFlashSize() override { return 0; }
  std::uint32_t getEepromSize() override { return 65536; }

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
  virtual DeviceResult loadMixtures(ptree& gases);
  virtual DeviceResult saveMixtures(const ptree& gases);
  // The 1-based gas number of the dive's gas list (see the header parser).
  virtual std::uint32_t GasNumber(std::uint32_t index, bool closedCircuit, std::uint32_t diveMode);

  // Device records; false when the device does not answer (the record is
  // then zero, the text empty).
  bool getDiveHistory(Varkel::DiveComputer::DiveHistory& history);
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);  // false: none kept
  bool getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info);
  bool setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info);
  bool getSetPoint(Varkel::DiveComputer::SetPoint& setPoint);
  bool setSetPoint(const Varkel::DiveComputer::SetPoint& setPoint);
  bool getTissueCalcSetting(Varkel::DiveComputer::TissueCalcSetting& setting);
  bool setTissueCalcSetting(const Varkel::DiveComputer::TissueCalcSetting& setting);
  bool getAlarmData(std::uint32_t id, Varkel::DiveComputer::AlarmData& alarm);
  bool setAlarmData(std::uint32_t id, const Varkel::DiveComputer::AlarmData& alarm);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);
  bool setDiveMode(std::uint32_t mode);

  // The "zml" attributes of the settings and plans trees.
  static void putZmlAttributes(ptree& zml);
  // The schema namespace written as "<xmlattr>.xmlns".
  static constexpr const char* kZmlNamespace = "urn:holvine:zml";

 protected:
  DeviceResult doLoadSettings(ptree& settings) override;
  DeviceResult doSaveSettings(const ptree& settings) override;
  DeviceResult doLoadDevice() override;
  DeviceResult doLoadDiveLogs() override;
  DeviceResult doSaveDevice() override;
  DeviceResult doLoadPlans(ptree& plans) override;
  DeviceResult doSavePlans(const ptree& plans) override;
  DeviceResult doLoadHistory(ptree& history) override;

 private:
  struct PlanRecords;
  void fillAlarmIds();
  ptree deviceNode();
  ptree historyNode();
  std::uint32_t parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree, bool v2);
  // The mixture set of a gases tree; none (logged) for a bad value.
  std::optional<Varkel::DiveProfile::MixtureSet> mixturesOf(const ptree& gases);
  DeviceResult writeMixtureSet(const Varkel::DiveProfile::MixtureSet& set);
};
