// CompactDiveDevice: what the two series of 32 KiB CSP dive computers
// share, the first-generation wrist models (FirstGenNerio: Lumar, Tesmo,
// Kalder) and the console models (SecondGenBig: Ravik3). They keep dive
// history, personal text and the dive-log ring in one 32,768-byte memory
// and offer settings, history and the dive download, but no plans, gas
// mixtures or settings validation.
//
// Memory map (little-endian): 150 free-dive history (Lumar only); 350 the
// 40-byte personal text; 390 the 8-byte dive history (maximum depth cm,
// total time minutes, dives, a check byte: exclusive or of bytes 0 to 5
// from the series' start value); 400 the log ring (data 410 to 32,765).
//
// Memory image. loadEeprom takes a handed-in image (setExtFlash) while
// there is one, every later load too until another is handed in; without
// one it reads the whole memory on every call, in one readEeprom. Nothing
// is written to the data directory.
//
// The log headers (59 or 60 bytes) differ between the series and the
// Lumar only in the fields the HeaderVariant names; the alarm blocks are
// converted by the series' own alarm table (the start alarm flags of the
// header by the common table, as DiveAbs does).
//
// Failures: a memory read that fails makes the download answer ERROR
// ("failed to read device memory"); loadSettings and loadHistory answer
// ERROR when the device does not answer a record read (a wrong history
// check byte is the device's own answer: zeros, OK); saveSettings answers
// NOT_VALID_DATA without writing when the tree has no "PersonalInfo", and
// otherwise the result of the write.
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dive/DiveAbs.h"
#include "dive/DiveValues.h"

class CompactDiveDevice : public DiveAbs {
 public:
  static constexpr std::uint32_t kImageSize = 32768;
  static constexpr std::uint32_t kPersonalAddress = 350;
  static constexpr std::uint32_t kHistoryAddress = 390;
  static constexpr std::uint32_t kHistorySize = 8;
  static constexpr const char* kAlgorithm = "Varkel RGBM";

  // What sets one log header apart from the first-generation one.
  struct HeaderVariant {
    std::uint32_t size;            // 59 or 60 bytes
    std::uint32_t tag;             // the u32 at 0
    bool durationInSeconds;        // else minutes
    bool conservatismPlus2;        // the byte at 29 is stored plus 2
    bool freeMode;                 // mode byte 3 is "Free" (else "Unknow")
    bool algorithmAndOlf;          // "Air"/"EAN" name the algorithm and the end OLF
    bool usedPressure;             // "Air"/"EAN" gases carry "UsedPressure"
    std::uint32_t oxygenBytes;     // mixture oxygen bytes read from 32 on
    bool offKeepsOxygen;           // an "Off" mixture (100 % or more) keeps "Oxygen"
    bool gaugePressure;            // "Gauge" reports the pressure when byte 31 says so
    std::uint32_t alarmFlagBytes;  // from 54 on
    std::uint32_t stateAt;         // start state
    std::uint32_t paramCountAt;    // number of sample parameters
  };
  static const HeaderVariant kFirstGenHeader;
  static const HeaderVariant kLumarHeader;
  static const HeaderVariant kConsoleHeader;

  using DiveAbs::DiveAbs;
  ~CompactDiveDevice() override;

  std::uint32_t getRamSize() override { return kImageSize; }
  std::uint32_t getFlashSize() override { return 0; }
  std::uint32_t getExtFlashSize() override { return 0; }
  std::uint32_t getEepromSize() override { return kImageSize; }

  // Fills the memory image; true on success.
  virtual bool loadEeprom();
  // loadEeprom; throws DeviceException "failed to read device memory" when
  // it fails.
  void loadExerciseLogsDump() override;

  // Device records; false when the device does not answer (the record is
  // then zero, the text empty).
  bool getDiveHistory(Varkel::DiveComputer::DiveHistory& history);
  bool getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info);
  bool setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info);

 protected:
  // Copies at most length bytes of image (at most 32,768) over a 0xFF
  // fill; the next loads use it. A null image gives an all-0xFF one.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;

  DeviceResult doLoadSettings(ptree& settings) override;
  DeviceResult doSaveSettings(const ptree& settings) override;
  DeviceResult doSaveDevice() override;
  DeviceResult doLoadHistory(ptree& history) override;

  // The series' history check start value.
  virtual std::uint8_t historyCheckStart() const = 0;
  // The name the settings and history trees give the device.
  virtual std::string zmlDeviceName() { return getDeviceFamily(); }
  // Adds the model's free-dive "History" nodes to histories (for the
  // settings tree or the history tree); false when a read failed.
  virtual bool addFreeHistory(ptree& histories, bool forSettings);

  // The log header block of the variant (see DiveAbs::ParseLogHeader).
  std::uint32_t parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree,
                            const HeaderVariant& variant);
  // An alarm block by the given table: an alarm id beyond it is logged
  // ("Unknow alarm ID: %d") and skipped.
  std::uint32_t parseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree,
                           const DiveTables::AlarmConversion* table, std::size_t rows);

 private:
  ptree deviceNode();
  // The "Device" and "Histories" of the history tree; false when a read
  // failed.
  bool historyNode(ptree& node, bool forSettings);

  std::uint32_t mUnused = 0;
  std::unique_ptr<std::vector<std::uint8_t>> mImage;  // the handed-in image
};
