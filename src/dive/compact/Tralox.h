// Tralox: the trimix wrist dive computer "Tralox" over CSP, with one
// 32,768-byte memory that holds everything the host reads. It reports its
// settings (identity, personal text, dive history) and plans (eight gases,
// conservatism, altitude, two alarms; no dive mode, set points or
// diluents) as "zml" trees and writes them back, downloads its memory,
// decodes the dive-log ring (its single log header with helium tissues and
// eight trimix gases, TraloxLogHeader.cpp; the base bookmark and
// gas-change blocks) and stores new dives in the log library.
//
// Memory map (little-endian): 350 the 40-byte personal text; 390 the dive
// history (maximum depth cm, total minutes, dives, check byte; one spare
// byte); 400 the 32,366-byte log ring. Mixtures (8 entries of 6 bytes),
// alarms and the tissue setting travel in their own CSP commands.
//
// Memory image. loadEeprom takes an image handed in with setExtFlash
// (every load, until another is handed in; at most 32,768 bytes of it,
// the rest 0xFF); otherwise it reads the whole memory from the device on
// every call. Nothing is written to the data directory.
//
// Records, trees and download are those the upgraded series shares
// (DiveComputerTrees), with the Tralox's addresses and no dive mode:
// plans and settings are checked whole first, the first failing command
// answered.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceCreation.h"
#include "dive/DiveAbs.h"
#include "dive/DiveComputerTrees.h"
#include "dive/DiveValues.h"

class Tralox : public DiveAbs, public DeviceCreation<Tralox> {
 public:
  static constexpr const char* kFamily = "Tralox";
  static constexpr const char* kAlgorithm = "Varkel Technical RGBM";
  static constexpr std::uint32_t kEepromSize = 32768;
  static constexpr std::uint32_t kPersonalAddress = 350;
  static constexpr std::uint32_t kHistoryAddress = 390;
  static constexpr std::uint32_t kHistorySize = 8;
  static constexpr std::size_t kMixtures = 8;
  static constexpr std::uint32_t kHeaderTag = 0x18919062;
  static constexpr std::uint32_t kHeaderSize = 133;

  using DiveAbs::DiveAbs;
  ~Tralox() override;

  std::string getClassName() override { return "Tralox"; }
  std::string getDeviceFamily() override { return kFamily; }
  std::uint32_t getRamSize() override { return kEepromSize; }
  std::uint32_t getFlashSize() override { return 0; }
  std::uint32_t getExtFlashSize() override { return 0; }
  std::uint32_t getEepromSize() override { return kEepromSize; }

  const Config& GetDeviceConfig() const override;
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // The eight gases as "Gas" children, then an empty "Gas"; ERROR when the
  // device does not answer.
  virtual DeviceResult loadMixtures(ptree& gases);
  virtual DeviceResult saveMixtures(const ptree& gases);

  // Device records; false when the device does not answer (the record is
  // then zero, the text empty).
  bool getDiveHistory(Varkel::DiveComputer::DiveHistory& history);
  bool getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info);
  bool setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info);
  bool getTissueCalcSetting(Varkel::DiveComputer::TissueCalcSetting& setting);
  bool setTissueCalcSetting(const Varkel::DiveComputer::TissueCalcSetting& setting);
  bool getAlarmData(std::uint32_t id, Varkel::DiveComputer::AlarmData& alarm);
  bool setAlarmData(std::uint32_t id, const Varkel::DiveComputer::AlarmData& alarm);
  bool getMixtures(Varkel::DiveProfile::MixtureSet& set);
  bool setMixtures(const Varkel::DiveProfile::MixtureSet& set);
  bool setDiveMode(std::uint32_t mode);

  // Fills the memory image (see above); true on success. A failed device
  // read leaves the image with what the read left.
  virtual bool loadEeprom();
  // loadEeprom; throws DeviceException "failed to read device memory" when
  // it fails.
  void loadExerciseLogsDump() override;

 protected:
  // Copies at most length bytes of image (at most 32,768) over a 0xFF
  // fill; the next loads use it. A null image gives an all-0xFF one.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;
  DeviceResult doLoadSettings(ptree& settings) override;
  DeviceResult doSaveSettings(const ptree& settings) override;
  DeviceResult doLoadPlans(ptree& plans) override;
  DeviceResult doSavePlans(const ptree& plans) override;
  DeviceResult doLoadHistory(ptree& history) override;

 private:
  const std::vector<std::uint32_t>& alarmIds() const override;
  // What the shared records and trees take of the Tralox.
  DiveComputerTrees::Shape shape();

  std::uint32_t mUnused = 0;
  std::unique_ptr<std::vector<std::uint8_t>> mImage;  // the handed-in image
};
