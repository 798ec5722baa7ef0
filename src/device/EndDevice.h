// EndDevice: the abstract base of every device the library talks to, with
// DeviceResult, the result code of device operations, its mappings from
// task results and to HTTP-like status codes, and DeviceInfoCache, which
// lets the candidate device objects made for one port share one query.
//
// A device owns its protocol host and declares the whole operation set of
// a device with safe defaults, so a device class overrides only what its
// hardware can do and every caller can ask any device anything:
// -1 (NOT_SUPPORTED) for what a device cannot do, -6 (NOT_IMPLEMENTED) for
// what the library has no implementation of.
//
// Ownership: devices are shared (std::shared_ptr). Threads: no lock of its
// own; every operation runs on the caller's thread and may block on device
// I/O, and callers serialise operations on one device (the wrapper's
// device lock, the device manager's worker during discovery). The progress
// value is written by a task's thread and read by any thread.
#pragma once

#include <atomic>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/NspExtendedDeviceInfo.h"
#include "device/TaskResult.h"
#include "tessarine/ProtocolBase.h"

namespace Tessarine {
class ProtocolHost;
}

enum class DeviceResult : std::int32_t {
  OK = 0,
  NOT_SUPPORTED = -1,
  ERROR_INVALID_LOGIN = -2,
  ERROR_TIMEOUT = -3,
  ERROR = -4,
  DEVICE_LOST = -5,
  NOT_IMPLEMENTED = -6,
  NOT_VALID_DATA = -7,
  NOT_DONE = -8,
  PROTOCOL_ERROR = -9,
  PORT_ERROR = -10,
};

// Shared by the candidate device objects that the matcher creates for one
// port, so the device is queried once. Owned by the caller of the device
// factory; filled and read one candidate after the other, without a lock.
struct DeviceInfoCache {
  bool mValid = false;
  std::shared_ptr<NspExtendedDeviceInfo> mInfo;
  // The class the cache was filled for; kept by the matcher only.
  std::string mClassName;
  // The NSP connection id after the query (0 without an NSP host).
  std::uint16_t mConnectionId = 0;
};

class EndDevice {
 public:
  using Date = boost::gregorian::date;
  using TimeOfDay = boost::posix_time::time_duration;
  using TimePoint = boost::posix_time::ptime;

  // The value getProtocol answers for a device without a device protocol.
  static constexpr Tessarine::ProtocolType kNoProtocol = static_cast<Tessarine::ProtocolType>(0);
  static constexpr std::uint32_t kDefaultMaxPacketSize = 1024;

  // Takes a share of the host through which the device's tasks talk to it.
  explicit EndDevice(std::shared_ptr<Tessarine::ProtocolHost> host);
  // No host and empty names (for internal objects that talk to nothing).
  EndDevice();
  virtual ~EndDevice();
  EndDevice(const EndDevice&) = delete;
  EndDevice& operator=(const EndDevice&) = delete;

  // Lifecycle and matching. configure: once, right after creation (worker
  // thread). start: when the device manager adopts the device.
  virtual void configure();
  virtual bool queryDevice() = 0;
  virtual void start();
  virtual bool isValid();
  virtual bool isAlive();
  // False keeps the device away from the host's found and lost callbacks.
  virtual bool isRealDevice();

  // Display name ("unknown device" until the matcher sets the catalogue's).
  virtual std::string getFriendlyName() const;
  virtual void setFriendlyName(const std::string& name);
  // The catalogue's model code, or getName() when the row has none.
  virtual std::string getModel();
  virtual void setModel(const std::string& model);

  // The name the device reports, its serial number, its class and family.
  virtual std::string getName() = 0;
  virtual std::string getSerialNumber() = 0;
  virtual std::string getClassName() = 0;
  virtual std::string getDeviceFamily() = 0;
  virtual Tessarine::ProtocolType getProtocol();

  // name, model, serial, [realserial,] realname, version.software,
  // version.hardware, version.bsl ("%d.%d.%d").
  virtual boost::property_tree::ptree getDeviceInfoTree();
  virtual bool setFakeSerial(const std::string& serial);

  // Versions as three integers; false and the values untouched when the
  // device does not know them.
  virtual bool getSoftwareVersion(int* major, int* minor, int* patch);
  virtual bool getHardwareVersion(int* major, int* minor, int* patch);
  virtual bool getBootstrapVersion(int* major, int* minor, int* patch);

  // Clock. Out-arguments are written only on success.
  virtual DeviceResult getDate(Date& date);
  virtual DeviceResult setDate(const Date& date);
  virtual DeviceResult getTime(TimeOfDay& time);
  virtual DeviceResult setTime(const TimeOfDay& time);
  virtual DeviceResult setDateAndTime(const Date& date, const TimeOfDay& time);
  virtual DeviceResult setDateAndTime(const TimePoint& local, const TimePoint& utc);

  virtual DeviceResult login();
  virtual DeviceResult logout();

  // Memories; buffers hold at least length bytes.
  virtual DeviceResult readRam(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult readFlash(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult readExtFlash(std::uint32_t address, std::uint8_t* buffer,
                                    std::uint32_t length);
  virtual DeviceResult readEeprom(std::uint32_t address, std::uint8_t* buffer,
                                  std::uint32_t length);
  virtual DeviceResult writeEeprom(std::uint32_t address, const std::uint8_t* data,
                                   std::uint32_t length);
  virtual DeviceResult writeExtFlash(std::uint32_t address, const std::uint8_t* data,
                                     std::uint32_t length);
  virtual DeviceResult eraseExtFlash(std::uint32_t address, std::uint32_t length);
  virtual DeviceResult setExtFlash(const std::uint8_t* image, std::uint32_t length);
  virtual std::uint32_t getRamSize();
  virtual std::uint32_t getFlashSize();
  virtual std::uint32_t getExtFlashSize();
  virtual std::uint32_t getEepromSize();

  // Settings, device tree, logs, plans and history.
  virtual DeviceResult loadSettings(boost::property_tree::ptree& settings);
  virtual DeviceResult saveSettings(const boost::property_tree::ptree& settings);
  virtual DeviceResult loadDevice();
  virtual DeviceResult loadEventLogs();
  virtual DeviceResult loadRndLogs();
  virtual DeviceResult loadDiveLogs();
  virtual DeviceResult saveDevice();
  virtual DeviceResult appStatus(bool& flag, std::uint32_t& value);
  virtual DeviceResult loadPlans(boost::property_tree::ptree& plans);
  virtual DeviceResult savePlans(const boost::property_tree::ptree& plans);
  virtual DeviceResult loadHistory(boost::property_tree::ptree& history);
  virtual DeviceResult resetHistory();
  virtual DeviceResult clearFreeDiveHistory();

  // Activity of serial devices (the device manager's lost-device check).
  virtual void resetTimeout();
  virtual bool isTimeouted();

  // Remote display.
  virtual DeviceResult captureDisplay();
  virtual DeviceResult releaseDisplay();
  virtual DeviceResult setDisplay(int x, int y, int width, int height, const std::uint8_t* pixels);
  virtual DeviceResult reverseDisplay();

  // Matching: canMatchDevice/matchDevice let a class accept itself without
  // the catalogue's host rules; createMatchTree fills the description that
  // those rules are compared with.
  virtual bool canMatchDevice();
  virtual bool matchDevice();
  virtual bool createMatchTree(boost::property_tree::ptree& tree);

  // False when the device has no options at all; else whether a node
  // exists at the path ("." separated), whatever its text.
  virtual bool hasOption(const std::string& path);

  // Percent; 0 when unknown.
  virtual int getBatteryLevel();
  virtual float getProgress() const;
  virtual void setProgressCB(Task::ProgressFunction function, void* context);

  // The stored real serial number of a device that keeps one apart from
  // getSerialNumber; none by default.
  virtual std::optional<std::string> getRealSerial();

  // The option's text when hasOption is true for the path, else "".
  std::string getOption(const std::string& path);

  // The progress function device classes hand to their tasks, with the
  // device itself as context: stores the progress in the device.
  static void progressCB(void* context, Task::DeviceTask* task, float progress);

  // "DEVICE_RESULT_OK" ... "DEVICE_RESULT_PORT_ERROR"; "UNKNOWN" otherwise.
  static std::string getResultStr(DeviceResult result);
  // Task results -8..0 to their device results; anything else to ERROR.
  static DeviceResult taskResultToDeviceResult(Task::TaskResult result);
  // HTTP-like status codes; anything unknown gives 500.
  static std::uint16_t taskResultToStatusCode(Task::TaskResult result);
  static std::uint16_t deviceResultToStatusCode(DeviceResult result);

  // The device's operation lock. Device classes hold it for every
  // operation that runs tasks on the host (OperationLock lock =
  // lockOperations();), so two threads never poll one host for one device
  // at once; it is recursive because operations call one another (isAlive
  // runs queryDevice). Threads that must not wait behind a running
  // operation (the device manager's silence check) use tryLockOperations
  // and skip the device when owns_lock() is false. Taken after every lock
  // of the wrapper and the device manager, never before them.
  using OperationLock = std::unique_lock<std::recursive_mutex>;
  OperationLock lockOperations() const { return OperationLock(mOperationMutex); }
  OperationLock tryLockOperations() const {
    return OperationLock(mOperationMutex, std::try_to_lock);
  }

  const std::shared_ptr<Tessarine::ProtocolHost>& getProtocolHost() const { return mHost; }
  std::uint32_t getMaxPacketSize() const { return mMaxPacketSize; }
  void setMaxPacketSize(std::uint32_t size) { mMaxPacketSize = size; }
  const boost::property_tree::ptree& getOptions() const { return mOptions; }
  void setOptions(const boost::property_tree::ptree& options) { mOptions = options; }

 protected:
  boost::property_tree::ptree mDeviceTree;
  std::atomic<float> mProgress{0.0f};
  Task::ProgressFunction mProgressCB = nullptr;
  void* mProgressContext = nullptr;
  std::shared_ptr<Tessarine::ProtocolHost> mHost;
  std::string mFriendlyName;
  std::string mModel;
  std::uint32_t mMaxPacketSize = kDefaultMaxPacketSize;
  boost::property_tree::ptree mOptions;

 private:
  mutable std::recursive_mutex mOperationMutex;
};
