// The ACW dive computers: DiveAcwAbs, the abstract base over the ACW
// device base, and ACWDevice, the one class of the ten ACW models. The
// class names the device from its model code, reads the dive history, the
// personal text and the recording interval from the 8,192-byte EEPROM,
// writes the personal text and recording interval, resets the history,
// and downloads the stored profiles one by one (the device hands out the
// newest first, each byte-reversed), decodes each into a dive tree and
// stores the new ones in the log library.
//
// EEPROM map (16-bit values big-endian): 0x1E dive history (maximum depth
// in 1/128 ft, total time in minutes, number of dives), 0x2C personal text
// (30 bytes), 0x51 system record (11 bytes; the profile block lengths at
// 0x55 and 0x56), 0x53 recording interval, 0x5C four further history
// bytes.
//
// Threads: the caller's, under the wrapper's device lock (the device
// base's operation lock around each hook); no locks of its own. The
// download blocks on the device for as long as its reads take.
#pragma once

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicebase/AcwEndDevice.h"
#include "dive/AcwProfile.h"
#include "dive/DiveAbs.h"
#include "dive/DiveValues.h"

namespace Holvine {
class LogLibrary;
}

namespace Varkel {

// The start of a dive.
struct DiveTime {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The start of a dive and its number in the day's series.
struct ProfileInfo {
  DiveTime time;
  std::uint32_t numberInSeries = 0;
};

}  // namespace Varkel

class DiveAcwAbs : public AcwEndDevice {
 public:
  using ptree = boost::property_tree::ptree;
  static constexpr std::uint32_t kMemorySize = 8192;
  static constexpr const char* kUnknownSerial = "xxxxxxxx";

  // As the ACW base's constructors; over a host the serial number text is
  // kUnknownSerial, from a record empty.
  DiveAcwAbs(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  DiveAcwAbs(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  DiveAcwAbs(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~DiveAcwAbs() override;

  // Copies the memory image (the configuration's memory size), the
  // reserved block, the serial text, the version and the four values.
  virtual DiveAcwAbs& operator=(const DiveAcwAbs& other);
  virtual const DiveAbs::Config& GetDeviceConfig() const = 0;
  virtual std::string GetDeviceSerialNumber() const;
  // "%d.%d.%d" of the version bytes.
  virtual std::string GetDeviceVersion() const;
  virtual std::uint8_t* GetMemoryPointer();
  virtual void SetVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t patch);
  // Downloads the profiles (once per object) into logs; the profiles kept.
  virtual std::size_t getProfileCount(ptree& logs) = 0;

 protected:
  std::array<std::uint8_t, kMemorySize> mMemory{};
  std::array<std::uint8_t, 96> mReserved{};
  std::string mSerialNumber;
  std::array<std::uint8_t, 3> mVersion{};
  std::array<std::uint32_t, 4> mValues{};
};

class ACWDevice : public DiveAcwAbs {
 public:
  // EEPROM addresses.
  static constexpr std::uint32_t kHistoryAddress = 0x1E;
  static constexpr std::uint32_t kHistorySize = 6;
  static constexpr std::uint32_t kPersonalAddress = 0x2C;
  static constexpr std::uint32_t kPersonalSize = 30;
  static constexpr std::uint32_t kIntervalAddress = 0x53;
  static constexpr std::uint32_t kMoreHistoryAddress = 0x5C;
  static constexpr std::uint32_t kMoreHistorySize = 4;

  // The factory's creation function: a new ACWDevice over the ACW host
  // with the port's cache. Throws DeviceException for another host.
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache);

  ACWDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ACWDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  ACWDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~ACWDevice() override;

  // Names the device from the model code (the hardware version's major
  // number) and clears the hardware version.
  void start() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
  std::uint32_t getRamSize() override;
  std::uint32_t getFlashSize() override;
  std::uint32_t getExtFlashSize() override;
  std::uint32_t getEepromSize() override;

  const DiveAbs::Config& GetDeviceConfig() const override;
  std::size_t getProfileCount(ptree& logs) override;
  // The kept profiles (oldest first). An index beyond them fails the
  // error log's check "profileNumber < m_profiles.size()".
  virtual bool getProfileTime(Varkel::DiveTime& time, std::size_t profileNumber);
  virtual bool getProfileInfo(Varkel::ProfileInfo& info, std::size_t profileNumber);
  virtual std::shared_ptr<const Varkel::DiveProfile::AcwProfile> getProfile(
      std::size_t profileNumber);
  // "Device", "header" and the first sample of one dive tree; 0.
  virtual int ParseLogHeader(const Varkel::DiveProfile::AcwHeader& header, ptree& log);
  // No ACW profile has alarm blocks: 0.
  virtual int ParseAlarm(std::uint32_t offset, std::uint32_t size, ptree& tree);

  // Reads never fill an image: true, and nothing.
  bool loadEeprom() { return true; }
  void loadExerciseLogsDump() {}
  // False when the 11-byte read fails.
  bool readSysData(AcwDive::SysData& sysData);
  DeviceResult getDiveHistory(Varkel::DiveComputer::DiveHistory& history);
  DeviceResult getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info);
  DeviceResult setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info);
  DeviceResult getRecordingInterval(std::uint8_t& interval);
  DeviceResult setRecordingInterval(std::uint8_t interval);

  // Where loadDevice stores the dives: the context's library, replaced
  // here; the library must outlive the device.
  void setLogLibrary(Holvine::LogLibrary& library,
                     std::shared_ptr<Util::DurableFiles> files = Util::DurableFiles::system());

  std::uint8_t modelCode() const { return mModelCode; }

 protected:
  DeviceResult doLoadSettings(ptree& settings) override;
  DeviceResult doSaveSettings(const ptree& settings) override;
  DeviceResult doLoadDevice() override;
  DeviceResult doLoadDiveLogs() override;
  DeviceResult doResetHistory() override;

  // Reads every profile into the list and logs; false when the system
  // record cannot be read.
  bool readProfiles(ptree& logs);
  bool fillProfile(Varkel::DiveProfile::AcwProfile& profile, const AcwDive::SysData& sysData,
                   const std::uint8_t* data, std::uint32_t length, ptree& log);

 private:
  void progress(float value);

  std::vector<std::shared_ptr<Varkel::DiveProfile::AcwProfile>> mProfiles;
  bool mProfilesRead = false;
  std::uint8_t mModelCode = 0;
  std::shared_ptr<Util::DurableFiles> mFiles;
};
