// SecondGenBig: the console dive computers (32 KiB memory,
// CompactDiveDevice), served by the Ravik3 class for the models the query
// reports as Ravik3 (model codes 16, 17, 19, 20). They parse the 59-byte
// console log header (the first-generation layout without OLF, algorithm
// name or gauge pressure, and no "Free" mode), convert alarm blocks with
// their own table of 16 alarms and start the history check from 6; the
// settings tree carries an empty free-dive history.
//
// Ravik3::start names the device from its model code (16 "Brisca2", 17
// "Ravik2", 19 "Brisca Lite"; other codes keep the query's name) and then
// clears the model code from the hardware version.
//
// Threads: as DiveAbs; start runs on the device manager's worker before
// the device is handed on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceCreation.h"
#include "dive/compact/CompactDiveDevice.h"

class SecondGenBig : public CompactDiveDevice {
 public:
  // Indexed by alarm id (the code's bits 0-6).
  static const std::array<DiveTables::AlarmConversion, 16> kAlarms;

  using CompactDiveDevice::CompactDiveDevice;
  ~SecondGenBig() override;

  // The console header (59 bytes, tag 0x16629061).
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;
  // An alarm block by the console table.
  std::uint32_t ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree) override;

 protected:
  std::uint8_t historyCheckStart() const override { return 6; }
};

class Ravik3 : public SecondGenBig, public DeviceCreation<Ravik3> {
 public:
  struct ModelName {
    std::uint8_t code;
    const char* name;
    const char* friendlyName;
  };
  static const std::array<ModelName, 3> kModels;

  using SecondGenBig::SecondGenBig;
  ~Ravik3() override;

  void start() override;
  std::string getClassName() override { return "Ravik3"; }
  std::string getDeviceFamily() override { return "Ravik3"; }
  const Config& GetDeviceConfig() const override;

 protected:
  std::string zmlDeviceName() override { return getName(); }
  // The settings tree's free-dive history, all zeros (the console keeps
  // none); nothing in the history tree.
  bool addFreeHistory(ptree& histories, bool forSettings) override;
};
