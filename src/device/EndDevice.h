// EndDevice: the abstract base of every device the library talks to, with
// DeviceResult, the result code of device operations, its mappings from
// task results and to HTTP-like status codes, and DeviceInfoCache, which
// lets the candidate device objects made for one port share one query.
//
// A device owns its protocol host and declares the whole operation set of
// a device with safe defaults, so a device class overrides only what its
// hardware can do and every caller can ask any device anything.
//
// What a device class must and may override:
// - Must: doQueryDevice, getName, getSerialNumber, getClassName and
//   getDeviceFamily (the device bases supply all but the family).
// - May: the protected do... hooks of the operations that talk to the
//   device (doLoadSettings, doReadEeprom, doRestart, ...) and the virtual
//   operations that do not (versions, sizes, lifecycle, matching).
// - Never: the public operations that talk to the device; they are not
//   virtual. Each takes the device's operation lock and then calls its
//   hook, so no device class can run a task without the lock, and the
//   device manager's silence check never probes a device in the middle of
//   an operation of another thread.
// Threads: every operation runs on the caller's thread (the host's thread
// for requests, the device manager's worker for discovery, the lifecycle
// and the silence check); callers serialise requests on one device with
// the wrapper's device lock. Hooks may block on device I/O for as long as
// their tasks wait and report failures as DeviceResult values (false or 0
// for the bool and int operations); what a task throws reaches the
// caller. Defaults answer without sending anything: NOT_SUPPORTED (-1)
// for what a device cannot do, NOT_IMPLEMENTED (-6) for what the library
// has no implementation of. The progress values are written by a task's
// thread and read by any thread; the caller's progress function hears the
// device's progress reporter (percent, 100 only for a finished operation).
// Devices are shared (std::shared_ptr).
#pragma once

#include <atomic>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Export.h"
#include "device/DeviceContext.h"
#include "device/NspExtendedDeviceInfo.h"
#include "device/ProgressReporter.h"
#include "device/TaskResult.h"
#include "tessarine/ProtocolBase.h"

namespace Tessarine {
class PortHostRegistry;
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

// How a firmware image goes to a device besides its bytes: the attempts
// of its header (with a pause between two) and the progress of its
// pieces, reported on the thread that runs the upload with the context.
struct FirmwareUploadOptions {
  int headerAttempts = 4;
  std::chrono::milliseconds retryPause{std::chrono::seconds(2)};
  Task::ProgressFunction progress = nullptr;
  void* progressContext = nullptr;
};

class EndDevice {
 public:
  using Date = boost::gregorian::date;
  using TimeOfDay = boost::posix_time::time_duration;
  using TimePoint = boost::posix_time::ptime;

  // The value getProtocol answers for a device without a device protocol.
  static constexpr Tessarine::ProtocolType kNoProtocol = static_cast<Tessarine::ProtocolType>(0);
  static constexpr std::uint32_t kDefaultMaxPacketSize = 1024;
  // A firmware image file begins with a header of this many bytes, which
  // the device takes before the rest of the image.
  static constexpr std::size_t kFirmwareHeaderSize = 40;

  // Takes a share of the host through which the device's tasks talk to it.
  explicit EndDevice(std::shared_ptr<Tessarine::ProtocolHost> host);
  // No host and empty names (for internal objects that talk to nothing).
  EndDevice();
  virtual ~EndDevice();
  EndDevice(const EndDevice&) = delete;
  EndDevice& operator=(const EndDevice&) = delete;

  // --- Operations that may talk to the device ---------------------------
  // Each takes the operation lock, then calls the protected hook of the
  // same name with "do" in front (queryDevice -> doQueryDevice), which is
  // what device classes override. Results are those of the hook.
  // The long ones (memories, settings, device tree, logs, plans, history,
  // firmware upload, file copies, device history) report progress: 0
  // first, 100 for OK or -1 for any other result last (see
  // ProgressReporter); the short ones (clock, login, status, restart,
  // display, matching, battery) and the device manager's probes report
  // nothing.

  // Identifies the device; false when it does not answer as expected.
  bool queryDevice();
  // The device manager's alive probe of a silent device.
  bool isAlive();

  // Clock. Out-arguments are written only on success.
  DeviceResult getDate(Date& date);
  DeviceResult setDate(const Date& date);
  DeviceResult getTime(TimeOfDay& time);
  DeviceResult setTime(const TimeOfDay& time);
  DeviceResult setDateAndTime(const Date& date, const TimeOfDay& time);
  DeviceResult setDateAndTime(const TimePoint& local, const TimePoint& utc);

  DeviceResult login();
  DeviceResult logout();

  // Memories; buffers hold at least length bytes.
  DeviceResult readRam(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readFlash(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readExtFlash(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readEeprom(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  DeviceResult writeEeprom(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
  DeviceResult writeExtFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
  DeviceResult eraseExtFlash(std::uint32_t address, std::uint32_t length);
  DeviceResult setExtFlash(const std::uint8_t* image, std::uint32_t length);

  // Settings, device tree, logs, plans and history.
  DeviceResult loadSettings(boost::property_tree::ptree& settings);
  DeviceResult saveSettings(const boost::property_tree::ptree& settings);
  // Exported from the shared library (the one EndDevice member a host may
  // call, on the device currentDevice() gives it).
  HOLVINE_EXPORT DeviceResult loadDevice();
  DeviceResult loadEventLogs();
  DeviceResult loadRndLogs();
  DeviceResult loadDiveLogs();
  DeviceResult saveDevice();
  DeviceResult appStatus(bool& flag, std::uint32_t& value);
  DeviceResult loadPlans(boost::property_tree::ptree& plans);
  DeviceResult savePlans(const boost::property_tree::ptree& plans);
  DeviceResult loadHistory(boost::property_tree::ptree& history);
  DeviceResult resetHistory();
  DeviceResult clearFreeDiveHistory();

  // Restarts the device (its firmware reboots; the port is lost and found
  // again). NOT_SUPPORTED for a device that cannot be restarted, with
  // nothing sent.
  DeviceResult restart();

  // Firmware update in two steps around a restart. enterFirmwareUpdate
  // puts the device into its update mode (it restarts; its port is lost
  // and found again). uploadFirmware, on the device object found after
  // that restart, sends the image (its header of kFirmwareHeaderSize
  // bytes first, tried options.headerAttempts times) and ends the upload;
  // the caller restarts the device afterwards. uploadFirmware refuses an
  // image shorter than the header with NOT_VALID_DATA, sending nothing.
  // Both block for the whole exchange; failures are the mapped result of
  // the step that failed.
  DeviceResult enterFirmwareUpdate();
  DeviceResult uploadFirmware(const std::vector<std::uint8_t>& image,
                              const FirmwareUploadOptions& options);

  // Files in the device's own file system; devicePath names a file there,
  // localPath one on the host. Both copies block until the device file is
  // closed again, and check the device path before anything is sent
  // (NOT_VALID_DATA when the device cannot carry it).
  // downloadFile: OK when every byte of the device file went to the local
  // file (created or emptied first) and it closed cleanly; NOT_DONE for an
  // empty device file (the local file is left empty); NOT_VALID_DATA when
  // the device sent fewer bytes than its file holds; ERROR when the local
  // file cannot be written; a device step's failure mapped otherwise.
  DeviceResult downloadFile(const std::string& devicePath, const std::filesystem::path& localPath);
  // uploadFile: OK when the whole local file was read and written to the
  // device file; ERROR, with nothing sent, when the local file cannot be
  // read; a failed write closes the device file and answers its result.
  // The device is not restarted.
  DeviceResult uploadFile(const std::filesystem::path& localPath, const std::string& devicePath);
  // Deletes the device file; ERROR when the device refuses.
  DeviceResult deleteFile(const std::string& devicePath);

  // Adds the history record the device keeps about itself to a settings
  // tree, at "zml.DeviceHistory"; the tree is left as it is on failure
  // (NOT_VALID_DATA for an answer that holds no readable record).
  DeviceResult addDeviceHistory(boost::property_tree::ptree& settings);

  // Remote display.
  DeviceResult captureDisplay();
  DeviceResult releaseDisplay();
  DeviceResult setDisplay(int x, int y, int width, int height, const std::uint8_t* pixels);
  DeviceResult reverseDisplay();

  // Fills the description that the catalogue's host rules are compared
  // with; false (tree untouched) when the device cannot be described.
  bool createMatchTree(boost::property_tree::ptree& tree);

  // Percent; 0 when unknown.
  int getBatteryLevel();

  // --- Operations that do not talk to the device ------------------------
  // Virtual, taking no lock: they read what the device object holds.

  // Lifecycle and matching, on the device manager's worker before the
  // device is handed to anyone else. configure: once, right after
  // creation. start: when the device manager adopts the device.
  virtual void configure();
  // The registry where the device may publish port hosts of its own,
  // handed by the device manager right before start; it outlives the
  // device. Default: not kept.
  virtual void setPortHostRegistry(Tessarine::PortHostRegistry* registry);
  virtual void start();
  virtual bool isValid();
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

  virtual std::uint32_t getRamSize();
  virtual std::uint32_t getFlashSize();
  virtual std::uint32_t getExtFlashSize();
  virtual std::uint32_t getEepromSize();

  // A dive computer that keeps its logs in a file system of its own: its
  // plans travel inside its settings, it restarts after a settings save,
  // and when found its history joins its settings and its debug file is
  // deleted. False by default.
  virtual bool isFileSystemDiveComputer();

  // Activity of serial devices (the device manager's lost-device check).
  virtual void resetTimeout();
  virtual bool isTimeouted();

  // Matching: canMatchDevice/matchDevice let a class accept itself without
  // the catalogue's host rules.
  virtual bool canMatchDevice();
  virtual bool matchDevice();

  // False when the device has no options at all; else whether a node
  // exists at the path ("." separated), whatever its text.
  virtual bool hasOption(const std::string& path);

  // The last progress (0..1) of the device's own tasks, those that do not
  // report to the caller.
  virtual float getProgress() const;
  // The caller's progress function: it hears the progress reporter's
  // values, percent from 0 to 100 (see ProgressReporter); null for none.
  virtual void setProgressCB(Task::ProgressFunction function, void* context);

  // The stored real serial number of a device that keeps one apart from
  // getSerialNumber; none by default.
  virtual std::optional<std::string> getRealSerial();

  // The option's text when hasOption is true for the path, else "".
  std::string getOption(const std::string& path);

  // The progress function device classes hand to the tasks whose progress
  // the caller does not hear, with the device itself as context: stores
  // the progress in the device (getProgress).
  static void progressCB(void* context, Task::DeviceTask* task, float progress);

  // "DEVICE_RESULT_OK" ... "DEVICE_RESULT_PORT_ERROR"; "UNKNOWN" otherwise.
  static std::string getResultStr(DeviceResult result);
  // Each task result to the device result of the same name
  // (PORT_DISCONNECTED to DEVICE_LOST); anything else to ERROR.
  static DeviceResult taskResultToDeviceResult(Task::TaskResult result);
  // HTTP-like status codes; anything unknown gives 500.
  static std::uint16_t taskResultToStatusCode(Task::TaskResult result);
  static std::uint16_t deviceResultToStatusCode(DeviceResult result);

  // The device's operation lock, held by every operation of the first
  // group above for its whole run, so two threads never poll one host for
  // one device at once. It is recursive because operations call one
  // another (a hook may call any public operation). Threads that must not
  // wait behind a running operation (the device manager's silence check)
  // use tryLockOperations and skip the device when owns_lock() is false.
  // A caller that runs tasks on the device's host itself holds
  // lockOperations for as long. Taken after every lock of the wrapper and
  // the device manager, never before them.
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
  // What the library hands the device (see DeviceContext). Set by the
  // device's creator before the device is handed out (the device matcher,
  // right after the class made it); read-only afterwards, on any thread.
  const DeviceContext& getContext() const { return mContext; }
  void setContext(DeviceContext context) { mContext = std::move(context); }

 protected:
  // --- Hooks of the operations that may talk to the device --------------
  // Called with the operation lock held, on the thread that called the
  // operation; they may block on device I/O for as long as their tasks
  // wait. Defaults: NOT_SUPPORTED (-1) for what a device cannot do,
  // NOT_IMPLEMENTED (-6) for what the library has no implementation of,
  // false / 0 for the others; none of them sends anything. doQueryDevice
  // has no default.
  virtual bool doQueryDevice() = 0;
  virtual bool doIsAlive();

  virtual DeviceResult doGetDate(Date& date);
  virtual DeviceResult doSetDate(const Date& date);
  virtual DeviceResult doGetTime(TimeOfDay& time);
  virtual DeviceResult doSetTime(const TimeOfDay& time);
  virtual DeviceResult doSetDateAndTime(const Date& date, const TimeOfDay& time);
  virtual DeviceResult doSetDateAndTime(const TimePoint& local, const TimePoint& utc);

  virtual DeviceResult doLogin();
  virtual DeviceResult doLogout();

  virtual DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                                   std::uint32_t length);
  virtual DeviceResult doReadExtFlash(std::uint32_t address, std::uint8_t* buffer,
                                      std::uint32_t length);
  virtual DeviceResult doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                                    std::uint32_t length);
  virtual DeviceResult doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                                     std::uint32_t length);
  virtual DeviceResult doWriteExtFlash(std::uint32_t address, const std::uint8_t* data,
                                       std::uint32_t length);
  virtual DeviceResult doEraseExtFlash(std::uint32_t address, std::uint32_t length);
  virtual DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length);

  virtual DeviceResult doLoadSettings(boost::property_tree::ptree& settings);
  virtual DeviceResult doSaveSettings(const boost::property_tree::ptree& settings);
  virtual DeviceResult doLoadDevice();
  virtual DeviceResult doLoadEventLogs();
  virtual DeviceResult doLoadRndLogs();
  virtual DeviceResult doLoadDiveLogs();
  virtual DeviceResult doSaveDevice();
  virtual DeviceResult doAppStatus(bool& flag, std::uint32_t& value);
  virtual DeviceResult doLoadPlans(boost::property_tree::ptree& plans);
  virtual DeviceResult doSavePlans(const boost::property_tree::ptree& plans);
  virtual DeviceResult doLoadHistory(boost::property_tree::ptree& history);
  virtual DeviceResult doResetHistory();
  virtual DeviceResult doClearFreeDiveHistory();

  virtual DeviceResult doRestart();

  virtual DeviceResult doEnterFirmwareUpdate();
  virtual DeviceResult doUploadFirmware(const std::vector<std::uint8_t>& image,
                                        const FirmwareUploadOptions& options);
  virtual DeviceResult doDownloadFile(const std::string& devicePath,
                                      const std::filesystem::path& localPath);
  virtual DeviceResult doUploadFile(const std::filesystem::path& localPath,
                                    const std::string& devicePath);
  virtual DeviceResult doDeleteFile(const std::string& devicePath);
  virtual DeviceResult doAddDeviceHistory(boost::property_tree::ptree& settings);

  virtual DeviceResult doCaptureDisplay();
  virtual DeviceResult doReleaseDisplay();
  virtual DeviceResult doSetDisplay(int x, int y, int width, int height,
                                    const std::uint8_t* pixels);
  virtual DeviceResult doReverseDisplay();

  virtual bool doCreateMatchTree(boost::property_tree::ptree& tree);
  virtual int doGetBatteryLevel();

  // Runs the hook call under the operation lock and answers its result:
  // the body of every public operation that may talk to the device, here
  // and in the device bases.
  template <typename HookCall>
  auto locked(HookCall&& hookCall) const {
    const OperationLock lock = lockOperations();
    return hookCall();
  }
  // The same for a long operation, whose progress the caller hears: the
  // progress reporter's Operation is open around the hook, so the
  // outermost of nested operations says 0 first and 100 (an OK or true
  // result) or -1 (any other result, or an exception) last.
  template <typename HookCall>
  auto reported(HookCall&& hookCall) {
    return locked([&] {
      ProgressReporter::Operation operation(mProgressReporter);
      auto result = hookCall();
      operation.end(succeeded(result));
      return result;
    });
  }
  static bool succeeded(DeviceResult result) { return result == DeviceResult::OK; }
  static bool succeeded(bool result) { return result; }

  // The one progress reporter of the device's operations: the download
  // road drives its stages, tasks whose progress the caller hears report
  // through ProgressReporter::taskProgress with it as context.
  ProgressReporter& progressReporter() { return mProgressReporter; }
  // Makes the task report its progress as steps of the device's reporter
  // (any task type with the task engine's progress fields).
  template <typename Task>
  void reportProgressOf(Task& task) {
    reportProgressOf(task, &ProgressReporter::taskProgress, &mProgressReporter);
  }
  // The same through a progress function of the device's own that feeds
  // the reporter in its turn (one that weighs the operation's phases).
  template <typename Task>
  static void reportProgressOf(Task& task, ::Task::ProgressFunction function, void* context) {
    task.mProgressCB = function;
    task.mProgressContext = context;
  }

  boost::property_tree::ptree mDeviceTree;
  std::shared_ptr<Tessarine::ProtocolHost> mHost;
  std::string mFriendlyName;
  std::string mModel;
  std::uint32_t mMaxPacketSize = kDefaultMaxPacketSize;
  boost::property_tree::ptree mOptions;
  DeviceContext mContext;

 private:
  mutable std::recursive_mutex mOperationMutex;
  ProgressReporter mProgressReporter;
  std::atomic<float> mTaskProgress{0.0f};
};
