// SorvelDevice: the base of every device of the NSP watch platform. Over
// the NSP device base it adds what all the watches share: the feature
// tests by model and firmware version, the offsets of the RAM and flash
// windows, a host copy of the external flash with the exercise log area,
// the application requests every watch answers (log memory slices and raw
// ranges, satellite data ages, the mark that the logs are synchronised,
// the application status) and the reading of the log memory into log trees
// (SorvelDeviceLogs.cpp).
//
// The memory sizes and the settings and device operations are each
// concrete watch's own. Operations that talk to the watch are public and
// not virtual: each takes the operation lock and runs its protected hook
// (the rule of EndDevice). Threads: the caller's; every task runs
// synchronously on it. Failures are device results; the log readers throw
// DeviceException where they cannot go on.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicebase/NspEndDevice.h"
#include "storage/LogLibrary.h"
#include "tessarine/NspVersion.h"

// The satellite data age record, kept as the watch sends it.
struct sirfSgeeAge {
  std::uint8_t bytes[9];
};
static_assert(sizeof(sirfSgeeAge) == 9);

namespace Holvine {
class LogContainer;
}
namespace Logging {
class PMemExerciseParser;
}

class SorvelDevice : public NspEndDevice {
 public:
  // Offsets of the windows the base's RAM and flash reads see.
  static constexpr std::uint32_t kRamOffset = 0x1C00;
  static constexpr std::uint32_t kFlashOffset = 0xFC00;
  static constexpr std::uint32_t kLogAreaOffset = 0x40000;
  // The PMEM dump the parser takes: the log memory from kDumpLogStart up
  // to kDumpSize, at the same offsets; the rest 0xFF.
  static constexpr std::uint32_t kDumpSize = 3750000;
  static constexpr std::uint32_t kDumpLogStart = 1000000;
  static constexpr std::uint32_t kDumpLogLength = kDumpSize - kDumpLogStart;
  // The dump file in the FAT volume of the log area.
  static constexpr const char* kDumpFileName = "QNPMEM.DAT";

  SorvelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  SorvelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  SorvelDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~SorvelDevice() override;

  bool isValid() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
  std::uint32_t getRamSize() override = 0;
  std::uint32_t getFlashSize() override = 0;
  std::uint32_t getExtFlashSize() override = 0;

  // Feature tests of this watch (its model and effective firmware version).
  bool needsWaypointMapping();
  bool supportsUtf8Encoding();
  bool supportsZmlCustomModes();
  // Also true whenever the device has the option "supportAltiGraphRoutePoints".
  bool supportAltiGraphRoutePoints();
  // The firmware version the feature tests use: the overriding one when
  // set, else the software version the watch reported.
  NspVersion firmwareVersion();
  void setFirmwareVersion(const NspVersion& version);

  // --- Slots of every watch ------------------------------------------------

  // Satellite prediction data (GPS and GLONASS). The base takes none: it
  // sends nothing and answers OK; watches that take the data override
  // them. Called on the caller's thread; they block for the transfer.
  virtual DeviceResult updateSgee(const std::uint8_t* data, std::uint32_t length);
  virtual DeviceResult updateGlonass(const std::uint8_t* data, std::uint32_t length);
  // Brings a settings tree into the watch's bounds before a save; the base
  // leaves it as it is.
  virtual void validateSettings(boost::property_tree::ptree& tree);

  // --- Operations that talk to the watch (lock, then hook) ---------------

  // Satellite data ages; the record is written on success only.
  // getGlonassAge answers NOT_IMPLEMENTED, sending nothing, without the
  // option "glonass.download".
  DeviceResult getSgeeAge(sirfSgeeAge* age);
  DeviceResult getGlonassAge(sirfSgeeAge* age);
  // Tells the watch its logs are synchronised: the request's mapped result
  // (a failure is also logged).
  DeviceResult markLogsSynced();
  // True when some log of the watch is missing from the log library (a
  // failed slice count reads as no logs). A watch that walks past the
  // slice or block counts it reported throws DeviceException naming the
  // count (see SorvelDeviceLogs.cpp).
  bool hasNewLogs();
  // The waypoint list as "waypoint" children; throws DeviceException when
  // the count cannot be read. Watches without waypoints: an empty list.
  boost::property_tree::ptree loadWaypoints();

  // Log memory access, each under the operation lock.
  int getPMemSliceCount();  // -1 when the request fails
  bool PMemSliceBegin();
  bool PMemSliceNext();
  int getPMemDataCount();  // -1 when the request fails
  bool PMemDataBegin();
  // The next data block into buffer (grown to the block's size); its size,
  // or -1 when there is none.
  int PMemDataNext(std::vector<std::uint8_t>& buffer);
  DeviceResult readRawMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  // True when the external flash image holds the watch's log area (read
  // from the watch when stale).
  bool loadExtMemory();
  // Add one "log" child per log to tree; see SorvelDeviceLogs.cpp. A walk
  // past the watch's reported counts throws DeviceException after the
  // logs read before it were added.
  void loadExerciseLogsIterator(boost::property_tree::ptree& tree);
  void loadExerciseLogsDump(boost::property_tree::ptree& tree);
  void loadExerciseLogsDumpFast(boost::property_tree::ptree& tree);

  std::uint32_t logAreaOffset() const { return mLogAreaOffset; }
  std::uint32_t logAreaLength() const { return mLogAreaLength; }
  bool extFlashImageCurrent() const { return !mExtFlash.empty() && !mImageStale; }
  const std::vector<std::uint8_t>& extFlashImage() const { return mExtFlash; }

 protected:
  DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;
  DeviceResult doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                           std::uint32_t length) override;
  // Puts a log area into the image: the whole image 0xFF, then at most
  // the log area's length, and no more than the image holds behind the
  // log area's offset. OK.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;
  // The application status request: value = data bytes 0-3, flag = byte 4
  // is 0.
  DeviceResult doAppStatus(bool& flag, std::uint32_t& value) override;

  virtual DeviceResult doGetSgeeAge(sirfSgeeAge* age);
  virtual DeviceResult doGetGlonassAge(sirfSgeeAge* age);
  virtual DeviceResult doMarkLogsSynced();
  virtual bool doHasNewLogs();
  virtual boost::property_tree::ptree doLoadWaypoints();

  // The log library the downloads store into and ask: the one set with
  // setLogLibrary, else the device context's; null for none.
  Holvine::LogLibrary* downloadLibrary() const;
  // The durable file operations of the device's other files: that
  // library's, the real ones without a library.
  std::shared_ptr<Util::DurableFiles> durableFiles() const;
  // The hardware version letter (the first number of the hardware version).
  int hardwareLetter();
  // The device's "log" options (DeviceException when it has none).
  boost::property_tree::ptree logOptions() const;
  // A pass over the log memory bounded by the counts the watch reported
  // (SorvelDeviceLogs.cpp).
  class LogWalk;
  // The next data block as PMemDataNext reads it, bounded by the log
  // area's length; the task's result in result.
  int readNextBlock(std::vector<std::uint8_t>& buffer, Task::TaskResult& result);
  // Parses a dump of kDumpSize bytes into tree.
  void parseDump(boost::property_tree::ptree& tree, const std::vector<std::uint8_t>& dump);

  std::uint32_t mLogAreaOffset = kLogAreaOffset;
  std::uint32_t mLogAreaLength = 0;
  std::vector<std::uint8_t> mExtFlash;  // empty: none yet
  bool mImageStale = true;
  bool mCustomizations = false;
  std::optional<NspVersion> mFirmwareVersion;
};
