// FirstGenNerio: the first-generation wrist dive computers Lumar, Tesmo
// and Kalder (32 KiB memory, CompactDiveDevice). The series parses the
// 59-byte first-generation log header (the Lumar its own 60-byte one) and
// converts alarm blocks with its own table of 19 alarms; its history check
// starts from 0. The Lumar also keeps a free-dive history (17 bytes at
// 150: deepest and longest dive, depth in cm and time as hours, minutes,
// seconds; the total free-dive time; the number of free dives) and
// reports it in its settings and history trees.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceCreation.h"
#include "dive/compact/CompactDiveDevice.h"

class FirstGenNerio : public CompactDiveDevice {
 public:
  // Indexed by alarm id (the code's bits 0-6).
  static const std::array<DiveTables::AlarmConversion, 19> kAlarms;

  using CompactDiveDevice::CompactDiveDevice;
  ~FirstGenNerio() override;

  // The first-generation header (59 bytes, tag 0x16629061).
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;
  // An alarm block by the first-generation table.
  std::uint32_t ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree) override;

 protected:
  std::uint8_t historyCheckStart() const override { return 0; }
};

class Lumar : public FirstGenNerio, public DeviceCreation<Lumar> {
 public:
  static constexpr std::uint32_t kFreeHistoryAddress = 150;
  static constexpr std::uint32_t kFreeHistorySize = 17;

  using FirstGenNerio::FirstGenNerio;
  ~Lumar() override;

  bool isValid() override { return true; }
  std::string getClassName() override { return "Lumar"; }
  std::string getDeviceFamily() override { return "Lumar"; }
  const Config& GetDeviceConfig() const override;

  // The Lumar header (60 bytes, tag 0x1662a061).
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // False when the device does not answer (the record is then zero).
  bool getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);

 protected:
  bool addFreeHistory(ptree& histories, bool forSettings) override;
};

class Tesmo : public FirstGenNerio, public DeviceCreation<Tesmo> {
 public:
  using FirstGenNerio::FirstGenNerio;
  ~Tesmo() override;

  std::string getClassName() override { return "Tesmo"; }
  std::string getDeviceFamily() override { return "Tesmo"; }
  const Config& GetDeviceConfig() const override;
};

class Kalder : public FirstGenNerio, public DeviceCreation<Kalder> {
 public:
  using FirstGenNerio::FirstGenNerio;
  ~Kalder() override;

  std::string getClassName() override { return "Kalder"; }
  std::string getDeviceFamily() override { return "Kalder"; }
  const Config& GetDeviceConfig() const override;
};
