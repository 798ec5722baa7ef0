// NerioUpgradeDevice: the common base of the second-edition wrist dive
// computers (VantorDevice and its siblings). Over DiveAbs it adds how the
// memory image is obtained (the device's whole EEPROM, or an image the
// caller handed in with setExtFlash), the bookmark block of this series
// and validateSettings. The settings-memory operations are those of
// CspEndDevice, unchanged. Never created by itself.
//
// Memory image. loadEeprom takes a handed-in image while there is one
// (every later load too, until another is handed in); otherwise it reads
// the EEPROM again on every call and copies what it read to "dumpee.bin"
// in the data directory of the device's context (none without one; a
// failure to write the copy is not reported).
//
// The family's shared operations (NerioUpgradeTrees.cpp, over
// DiveComputerTrees, which the Tralox shares too): the device
// records every model keeps at the same place (dive history, free-dive
// history, personal text, tissue setting, alarms, dive mode), the
// settings, history and plans trees, the gases of a gases tree and the
// dive download. A model tells what it differs in through family() (its
// gas-state names, algorithm name, whether it has a set point or a
// closed-circuit mode or keeps a free-dive history, how many gases a
// gases tree fills) and implements loadMixtures, saveMixtures and
// writeMixtureSet for its own mixture commands.
// Writes are all-or-nothing as far as the host's tree goes: every value is
// read and checked first (a missing key or a value outside its device
// field gives NOT_VALID_DATA with nothing sent), then the commands go out,
// stopping at and answering the first failing one. loadPlans answers ERROR
// when any record cannot be read, so zeros are never reported as plans.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/StructMap.h"
#include "dive/DiveAbs.h"
#include "dive/DiveComputerTrees.h"
#include "dive/DiveValues.h"

class NerioUpgradeDevice : public DiveAbs {
 public:
  using DiveAbs::DiveAbs;
  ~NerioUpgradeDevice() override;

  bool isValid() override { return true; }
  std::string getClassName() override { return "NerioUpgradeDevice"; }
  std::string getDeviceFamily() override { return "NerioUpgrade"; }
  // Every model of the series keeps a 64 KiB memory image.
  std::uint32_t getRamSize() override { return 65536; }
  std::uint32_t getFlashSize() override { return 0; }
  std::uint32_t getExtFlashSize() override { return 0; }
  std::uint32_t getEepromSize() override { return 65536; }

  // Fills the memory image; true on success. A failed device read leaves
  // the image with what the read left.
  virtual bool loadEeprom();
  // loadEeprom; throws DeviceException "failed to read device memory" when
  // it fails.
  void loadExerciseLogsDump() override;

  // This series' bookmark: number, seconds after the current time,
  // compass heading in whole degrees (65,535 for none).
  std::uint32_t ParseBookmark(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // Does nothing.
  virtual void validateSettings(ptree& tree);

  // The gases of the plans as "Gas" children, and back; the model's own.
  // loadMixtures answers ERROR when the device does not answer.
  virtual DeviceResult loadMixtures(ptree& gases) = 0;
  virtual DeviceResult saveMixtures(const ptree& gases) = 0;

  // --- Device records at the series' common addresses ---------------------
  static constexpr std::uint32_t kHistoryAddress = 148;
  static constexpr std::uint32_t kHistorySize = 7;
  static constexpr std::uint32_t kFreeDiveAddress = 124;
  static constexpr std::uint32_t kFreeDiveSize = 21;
  static constexpr std::uint32_t kPersonalAddress = 360;
  // Alarm ids of the plans.
  static constexpr std::uint32_t kAlarmDiveTime = DiveComputerTrees::kAlarmDiveTime;
  static constexpr std::uint32_t kAlarmMaxDepth = DiveComputerTrees::kAlarmMaxDepth;
  // The state name written for a state byte beyond a model's table.
  static constexpr const char* kUnknownState = DiveComputerTrees::kUnknownState;
  // The schema namespace written as "<xmlattr>.xmlns".
  static constexpr const char* kZmlNamespace = DiveComputerTrees::kZmlNamespace;

  // false when the device does not answer (the record is then zero, the
  // text empty). A dive history whose check byte is wrong reads as zero.
  bool getDiveHistory(Varkel::DiveComputer::DiveHistory& history);
  bool getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info);
  bool setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info);
  bool getTissueCalcSetting(Varkel::DiveComputer::TissueCalcSetting& setting);
  bool setTissueCalcSetting(const Varkel::DiveComputer::TissueCalcSetting& setting);
  bool getAlarmData(std::uint32_t id, Varkel::DiveComputer::AlarmData& alarm);
  bool setAlarmData(std::uint32_t id, const Varkel::DiveComputer::AlarmData& alarm);
  bool setDiveMode(std::uint32_t mode);

  // The "zml" attributes of the settings and plans trees.
  static void putZmlAttributes(ptree& zml);

 protected:
  using MixtureSet = Varkel::DiveProfile::MixtureSet;
  using MixtureEntry = Varkel::DiveProfile::MixtureEntry;

  // What a model's trees differ in.
  struct Family {
    const char* algorithm;                 // "Algorithm" of the plans
    const char* const* mixtureStates;      // gas-state names by state byte
    std::size_t mixtureStateCount;
    bool setPoint;       // the plans carry the set point record
    bool closedCircuit;  // "CCR" is dive mode 5 (else 0)
    bool freeDives;      // a free-dive history follows the scuba history
    // Gases: how many mixtures and diluents a gases tree fills, and
    // whether a "Gas" without "State" is refused (else passed over).
    std::size_t mixtures;
    std::size_t diluents;
    bool stateRequired;
  };
  virtual const Family& family() const = 0;

  // The free-dive record at 124: false when the device does not answer
  // (the record untouched); a wrong check byte reads as all zero.
  bool readFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history);
  // The set point record (8 bytes); false when the device does not answer.
  bool readSetPointRecord(Varkel::DiveComputer::SetPoint& setPoint);
  bool writeSetPointRecord(const Varkel::DiveComputer::SetPoint& setPoint);

  // The 6-byte device form of a mixture entry, and back.
  static void putMixtureEntry(std::uint8_t* bytes, const MixtureEntry& entry);
  static MixtureEntry mixtureEntryOf(const std::uint8_t* bytes);
  // Appends a "Gas" child for the entry (state name, fractions, pascal).
  void addMixtureGas(ptree& gases, const MixtureEntry& entry) const;
  // The mixture set of a gases tree under the family's rules, starting
  // from entries of state 0, air, 1.4 bar; none (logged) for a bad value.
  std::optional<MixtureSet> mixturesOf(const ptree& gases) const;
  // The family's gas rules (state names, gases a gases tree fills).
  DiveComputerTrees::GasRules gasRules() const;
  // Sends what the model's device keeps of a mixture set.
  virtual DeviceResult writeMixtureSet(const MixtureSet& set) = 0;

  // The trees and the download, the same for every model of the series:
  // loadDiveLogs is loadDevice; saveDevice is not implemented.
  DeviceResult doLoadHistory(ptree& history) override;
  DeviceResult doLoadSettings(ptree& settings) override;
  DeviceResult doSaveSettings(const ptree& settings) override;
  DeviceResult doLoadPlans(ptree& plans) override;
  DeviceResult doSavePlans(const ptree& plans) override;
  DeviceResult doSaveDevice() override;

  // Log headers: the start time text of the seven bytes from at (year u16,
  // month, day, hour, minute, second), out-of-range dates and times
  // replaced, as the dive trees hold it.
  static std::string headerStartTime(const std::uint8_t* at);
  // Ends a header parse: the parameter count, the descriptors after the
  // header, the sample interval and the start flags (state byte, four flag
  // bytes). The header and descriptor bytes, 0 on failure.
  std::uint32_t finishLogHeader(std::uint32_t position, std::uint32_t size,
                                std::uint32_t headerSize, std::uint8_t paramCount,
                                std::uint8_t interval, std::uint8_t startState,
                                const std::uint8_t* flags, ptree& tree);

 public:
  // The log header of the technical models (nitrogen or nitrogen and
  // helium tissues, one or eight gases; NerioTechnicalHeader.cpp), by
  // its layout. The caller has checked the tag.
  struct HeaderLayout {
    std::uint32_t size;            // header bytes
    const Tessarine::Serialization::StructMap* map;
    std::uint32_t modeCount;        // mode bytes below it are known
    std::uint32_t surfacePressure;  // offsets of the fields that move
    std::uint32_t gasNumber;
    std::uint32_t flagData;
    std::uint32_t flags;
    std::uint32_t startTissue;
    std::uint32_t endTissue;
    std::uint32_t gases;
    std::uint32_t paramCount;
    std::uint32_t timeFromReset;  // 0: the version has none
    std::uint32_t previousDepth;  // 0: the version has none
    bool heliumTissues;           // tissues in nitrogen/helium pairs, two RGBM values
    std::uint32_t gasCount;       // 1 or 8 gases of 6 bytes
    std::uint8_t gasMaxState;     // gases of a higher state are left out
    bool heliumAlways;            // "Helium" also for 0 %
    bool offGasValues;            // a gas of state 0 still carries its values
    // The start time as stored, without the range check (logged as
    // "validateDateTime").
    bool rawStartTime = false;
    // The used cylinder pressure goes to the entry of the most helium among
    // all entries, also one of a state that is left out (it is then lost).
    bool pressureOverAllGases = false;
  };
  // The field maps of the technical models' headers in their version 1
  // and version 2 layouts.
  static const Tessarine::Serialization::StructMap kTechnicalHeaderV1[];
  static const Tessarine::Serialization::StructMap kTechnicalHeaderV2[];

 protected:
  std::uint32_t parseTechnicalHeader(const HeaderLayout& layout, std::uint32_t position,
                                     std::uint32_t size, ptree& tree);

 private:
  // The family as the shared records and trees take it.
  DiveComputerTrees::Shape shape();

  // Copies at most length bytes of image (at most the memory size) over a
  // 0xFF fill; the next loads use it. A null image gives an all-0xFF one.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;

 private:
  std::uint32_t mUnused = 0;
  std::unique_ptr<std::vector<std::uint8_t>> mImage;  // the handed-in image
};
