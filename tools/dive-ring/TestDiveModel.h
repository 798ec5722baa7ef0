// The smallest dive computer over DiveAbs, for the tests, the benchmark and
// the fuzz target before any real model exists: a configuration given at
// construction and a tiny log header (block 0):
//   year u16, month, day, hour, minute, second, sample interval,
//   descriptor count, the descriptors (3 bytes each), start state,
//   alarm flag byte count, the flag bytes.
// The header parser puts "Device", "header.DateTime" (and
// "header.SampleInterval"), places the first sample at time 0 and sets the
// start flags. It talks to no device: its host is a CSP host on no port.
#pragma once

#include <memory>
#include <string>

#include "dive/DiveAbs.h"

namespace DiveRing {

class TestDiveModel : public DiveAbs {
 public:
  static DiveAbs::Config defaultConfig();

  // With a device record of that serial number (at most 15 characters)
  // and name.
  explicit TestDiveModel(const Config& config = defaultConfig(),
                         const std::string& serial = "12345678");

  const Config& GetDeviceConfig() const override { return mConfig; }
  std::string getDeviceFamily() override { return "TestDive"; }
  std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) override;

  // Copies the bytes into the image from address 0 (at most the image).
  void loadImage(const std::uint8_t* bytes, std::size_t size);
  // Copies the bytes into the image from the log area's start.
  void loadLogArea(const std::uint8_t* bytes, std::size_t size);

  void setAlarmIds(std::vector<std::uint32_t> ids) { mAlarmIds = std::move(ids); }
  void setParamCount(std::uint32_t count) { mParamCount = count; }
  void setSampleInterval(std::uint32_t seconds) { mSampleInterval = seconds; }
  void setCurrentTime(std::uint32_t seconds) { mCurrentTime = seconds; }
  std::uint32_t currentTime() const { return mCurrentTime; }
  std::uint32_t lastState() const { return mLastState; }
  std::uint32_t paramCount() const { return mParamCount; }
  const std::uint8_t* recordConfig() const { return mRecordConfig.data(); }
  void setSerialText(const std::string& serial) { mSerialNumber = serial; }

  using DiveAbs::ReverseParseLogs;

 private:
  Config mConfig;
  ptree mDeviceInfo;
};

}  // namespace DiveRing
