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
// in the data directory (a failure to write the copy is not reported).
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dive/DiveAbs.h"

class NerioUpgradeDevice : public DiveAbs {
 public:
  using DiveAbs::DiveAbs;
  ~NerioUpgradeDevice() override;

  bool isValid() override { return true; }
  std::string getClassName() override { return "NerioUpgradeDevice"; }
  std::string getDeviceFamily() override { return "NerioUpgrade"; }

  // Fills the memory image; true on success. A failed device read leaves
  // the image with what the read left.
  virtual bool loadEeprom();
  // loadEeprom; throws DeviceException "failed to read device memory" when
  // it fails.
  virtual void loadExerciseLogsDump();

  // This series' bookmark: number, seconds after the current time,
  // compass heading in whole degrees (65,535 for none).
  std::uint32_t ParseBookmark(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // Does nothing.
  virtual void validateSettings(ptree& tree);

 protected:
  // Copies at most length bytes of image (at most the memory size) over a
  // 0xFF fill; the next loads use it. A null image gives an all-0xFF one.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;

 private:
  std::uint32_t mUnused = 0;
  std::unique_ptr<std::vector<std::uint8_t>> mImage;  // the handed-in image
};
