// NspEndDevice: the base of every device that speaks NSP. It turns the
// generic device operations into NSP command tasks run against the
// device's NSP host: identity query, clock, login, memory access, battery,
// display, alive check and activity time-out, the firmware update and the
// files of the device's file system (NspEndDeviceFiles.cpp). It keeps the device's
// identity record, shares it with the other candidate classes of one port
// through the port's DeviceInfoCache, and describes the device to the
// catalogue's match rules. It also owns the device's binary message
// descriptor set.
//
// Every operation runs its task synchronously on the calling thread; the
// public operations of EndDevice and those added here take the device's
// operation lock and run the hooks below, so the device manager's alive
// probe never polls the host in the middle of another operation.
// Out-arguments are written only on success; what a task throws reaches
// the caller. Derived classes implement getDeviceFamily and may override
// any hook.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/EndDevice.h"
#include "device/NspExtendedDeviceInfo.h"

namespace BZML {
class ZmlDescriptor;
class ZmlParser;
}  // namespace BZML

namespace Holvine {
class LogLibrary;
}

namespace Tessarine {
class NspHost;
}

class NspEndDevice : public EndDevice {
 public:
  using LoginCode = std::array<std::uint8_t, 16>;
  // Called with the progress of a calibration.
  using CalibrationCallback = void (*)(std::uint32_t);

  // Over the host (an NSP host for every operation that talks to the
  // device). Unless skipQuery is set, queries the device once and ignores
  // the outcome (derived classes' overrides are not yet in effect).
  NspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  // Takes the identity from the cache when it is valid (no query; its
  // connection id goes to the host); else queries and, on success, fills
  // the cache with the record and the host's connection id. A failed query
  // leaves the cache as it was.
  NspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  // With the given identity; no query.
  NspEndDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~NspEndDevice() override;

  // Identity and state (no device I/O, no lock).
  bool isValid() override;
  std::string getName() override;
  std::string getSerialNumber() override;
  std::string getClassName() override;
  Tessarine::ProtocolType getProtocol() override;
  // Replaces the serial number; false and nothing changed for a text
  // longer than 16 characters.
  bool setFakeSerial(const std::string& serial) override;
  bool getSoftwareVersion(int* major, int* minor, int* patch) override;
  bool getHardwareVersion(int* major, int* minor, int* patch) override;
  bool getBootstrapVersion(int* major, int* minor, int* patch) override;

  // The host's activity timer: restarted now; whether the host's time-out
  // has passed since. Both need an NSP host (AssertException otherwise).
  void resetTimeout() override;
  bool isTimeouted() override;

  // Logs in with the code (kept as the last login key); under the
  // operation lock, through doLogin.
  using EndDevice::login;
  DeviceResult login(const LoginCode& code);

  // NOT_IMPLEMENTED here; the callback is not called. Under the
  // operation lock, through the hooks of the same names.
  DeviceResult calibrateAccelerometer(CalibrationCallback callback);
  DeviceResult calibrateCompass(CalibrationCallback callback);

  // --- Tasks -------------------------------------------------------------
  // Where the progress of a task run through run() goes.
  enum class TaskProgress {
    AsSet,      // where the task's own progress fields say (none unless set)
    Device,     // the device's own value (getProgress); the caller hears nothing
    Operation,  // steps of the progress reporter's current stage: the caller hears them
  };
  // Runs one task of an operation to its end on the caller's thread (the
  // operation lock held by the operation) and answers its result as a
  // device result (taskResultToDeviceResult). The one way NSP device
  // classes run their tasks, so no class maps a task result by hand.
  DeviceResult run(Task::DeviceTask& task, TaskProgress progress = TaskProgress::AsSet);

  // Whether encoded writes must be cut into chunks that fit one NSP
  // packet; false here.
  virtual bool binZmlChunkMustFitIntoOneNspPacket();

  // --- Descriptors and markup trees (NspEndDeviceZml.cpp) -----------------
  // All run under the operation lock on the calling thread; a reload must
  // not run while another operation of this device uses a parser.
  //
  // Makes sure the descriptor set is loaded: from the log library's cache
  // (serial number and firmware version) unless forced or the firmware
  // major number is 255, else from the device (the path-descriptor request,
  // or the settings descriptors when the device does not know it), which
  // then refreshes the cache. Three attempts at decoding; NOT_VALID_DATA
  // when none decodes, the mapped task result when a request fails.
  DeviceResult loadDescriptor(bool force);
  // Loads without force (the result is not looked at) and returns the set,
  // empty when loading failed.
  std::shared_ptr<BZML::ZmlDescriptor> getDescriptors();
  // Encodes the markup text with the parser (kept there); NOT_VALID_DATA
  // when no descriptor matched (8 bytes or fewer).
  virtual DeviceResult encodeZmlQuery(BZML::ZmlParser& parser, const std::string& query);
  // Writes the markup text to the device; status receives the rendered
  // request status node "zml.Holvine.RequestStatus" (empty when no
  // descriptor matched the text). Exceptions of the encoder and the write
  // reach the caller.
  DeviceResult setZmlData(const std::string& text, std::string& status);
  DeviceResult setZmlData(const std::string& text);
  // Reads what the query names; result receives the answer with its
  // request status as markup text. Never throws a decoding failure: that
  // is status 400 and NOT_VALID_DATA.
  DeviceResult getZmlData(const std::string& query, std::string& result);

  // The descriptor cache: the library set here, else the context's (the
  // device manager hands every device the started library); throws
  // HolvineException when there is neither.
  void setLogLibrary(Holvine::LogLibrary* library) { mLogLibrary = library; }
  Holvine::LogLibrary& logLibrary();
  // The maker's schema namespace set on the "zml" node of read answers.
  static void setZmlNamespace(const std::string& uri);
  static std::string getZmlNamespace();

  // The device's NSP host; empty when the host is of another kind.
  std::shared_ptr<Tessarine::NspHost> getHost() const;

  const NspExtendedDeviceInfo& getInfo() const { return mInfo; }
  bool isLoggedIn() const { return mLoggedIn; }
  const LoginCode& getLoginKey() const { return mLoginKey; }

 protected:
  // Hooks of EndDevice's operations, run under the operation lock.
  // doQueryDevice replaces the record only on success.
  bool doQueryDevice() override;
  // Runs the alive check; on success restarts the activity timer.
  bool doIsAlive() override;

  DeviceResult doGetDate(Date& date) override;
  DeviceResult doSetDate(const Date& date) override;
  DeviceResult doGetTime(TimeOfDay& time) override;
  DeviceResult doSetTime(const TimeOfDay& time) override;
  // The date first; when the device refuses it, its result and no time.
  DeviceResult doSetDateAndTime(const Date& date, const TimeOfDay& time) override;
  // The local date and time of day; the UTC time is not used.
  DeviceResult doSetDateAndTime(const TimePoint& local, const TimePoint& utc) override;

  // Always OK; the device counts as logged out afterwards.
  DeviceResult doLogout() override;

  DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;
  DeviceResult doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                           std::uint32_t length) override;
  DeviceResult doReadExtFlash(std::uint32_t address, std::uint8_t* buffer,
                              std::uint32_t length) override;
  DeviceResult doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                            std::uint32_t length) override;
  DeviceResult doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length) override;
  DeviceResult doWriteExtFlash(std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t length) override;
  DeviceResult doEraseExtFlash(std::uint32_t address, std::uint32_t length) override;

  // The NSP system reset (message 2, sub-id 0): the task's result mapped.
  DeviceResult doRestart() override;

  // The remote display; any failure gives ERROR (logged).
  DeviceResult doCaptureDisplay() override;
  DeviceResult doReleaseDisplay() override;
  DeviceResult doSetDisplay(int x, int y, int width, int height,
                            const std::uint8_t* pixels) override;
  DeviceResult doReverseDisplay() override;

  // The firmware update and the device files over the NSP system, firmware
  // and file requests (NspEndDeviceFiles.cpp), run under the operation
  // lock on the caller's thread. doEnterFirmwareUpdate: the system update
  // mode request. doUploadFirmware: doSendFirmwareHeader with the first
  // kFirmwareHeaderSize bytes until it succeeds or the attempts are used
  // up (the pause between two is slept with the lock held: the device is
  // in update mode and nothing else should reach it), then
  // doSendFirmwareData with the rest, then doFinishFirmwareUpload.
  DeviceResult doEnterFirmwareUpdate() override;
  DeviceResult doUploadFirmware(const std::vector<std::uint8_t>& image,
                                const FirmwareUploadOptions& options) override;
  DeviceResult doDownloadFile(const std::string& devicePath,
                              const std::filesystem::path& localPath) override;
  DeviceResult doUploadFile(const std::filesystem::path& localPath,
                            const std::string& devicePath) override;
  DeviceResult doDeleteFile(const std::string& devicePath) override;
  // The markup query "<zml.DeviceHistory/>" (doGetZmlData); its answer's
  // "zml.DeviceHistory" subtree goes into the settings.
  DeviceResult doAddDeviceHistory(boost::property_tree::ptree& settings) override;

  // Steps of doUploadFirmware a device class may change. Header: one
  // attempt. Data: the image after its header in pieces of
  // kFirmwarePieceSize bytes, one task list reporting its progress to the
  // options' function. Finish: the upload-finished request.
  static constexpr std::size_t kFirmwarePieceSize = 512;
  virtual DeviceResult doSendFirmwareHeader(const std::uint8_t* header, std::size_t size);
  virtual DeviceResult doSendFirmwareData(const std::uint8_t* data, std::size_t size,
                                          const FirmwareUploadOptions& options);
  virtual DeviceResult doFinishFirmwareUpload();

  // The descriptor and markup operations above, run under the operation
  // lock.
  virtual DeviceResult doLoadDescriptor(bool force);
  virtual DeviceResult doSetZmlData(const std::string& text, std::string& status);
  virtual DeviceResult doGetZmlData(const std::string& query, std::string& result);

  // "device", "serial", "swVersion", "hwVersion", "bslVersion"; queries
  // first while the identity is unknown and answers false, the tree
  // untouched, when that fails.
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override;

  // Percent, at most 100; 0 when the request fails.
  int doGetBatteryLevel() override;

  // Hooks of the operations added here.
  using EndDevice::doLogin;
  virtual DeviceResult doLogin(const LoginCode& code);
  virtual DeviceResult doCalibrateAccelerometer(CalibrationCallback callback);
  virtual DeviceResult doCalibrateCompass(CalibrationCallback callback);

  // The record becomes the identity; the largest data length follows it.
  void takeInfo(const NspExtendedDeviceInfo& info);

  NspExtendedDeviceInfo mInfo;
  bool mInfoValid = false;
  LoginCode mLoginKey{};
  bool mLoggedIn = false;
  std::shared_ptr<BZML::ZmlDescriptor> mDescriptor;
  Holvine::LogLibrary* mLogLibrary = nullptr;  // not owned
};
