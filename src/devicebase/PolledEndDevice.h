// PolledEndDevice: what the CSP and ACW device bases share. Both bind a
// device to a host without a thread of its own (the CSP or ACW host),
// identify the attached model from what it answers and its EEPROM, keep
// the result in an identity record (NspExtendedDeviceInfo) shared through
// the port's DeviceInfoCache, and answer the device manager's silence
// check from the host's activity timer. Both take the download road for
// their log download (LogDownload): a device class supplies only the read
// hook, readDeviceLogs.
//
// The serial number lies in the device's EEPROM as four bytes; the record
// holds them as eight decimal digits, and getSerialNumber answers that
// text without its leading zeros ("0" when nothing remains).
//
// Threads: operations that run tasks are public operations of EndDevice
// or of the derived bases, which take the device's operation lock for
// their whole duration and run the do... hooks; the getters, the silence
// check and setName take no lock and are called by the thread that owns
// the device (the device manager's worker, or a caller that holds the
// wrapper's device lock).
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/EndDevice.h"
#include "device/NspExtendedDeviceInfo.h"
#include "storage/LogLibrary.h"
#include "tasks/DeviceTask.h"

class PolledEndDevice : public EndDevice {
 protected:
  // See checkHost.
  struct HostCheck {
    std::shared_ptr<Tessarine::ProtocolHost> host;
    bool ofKind;
    const char* className;
    const char* hostName;
  };

 public:
  // The host's activity time-out that the constructors set, milliseconds.
  static constexpr std::uint32_t kActivityTimeout = 4000;
  // The four EEPROM bytes of the serial number.
  static constexpr std::uint32_t kSerialBytes = 4;

  ~PolledEndDevice() override;

  // The record's name (at most 16 characters).
  std::string getName() override;
  // The record's serial without leading zeros; "0" when nothing remains.
  std::string getSerialNumber() override;
  // The record's three versions; true.
  bool getSoftwareVersion(int* major, int* minor, int* patch) override;
  bool getHardwareVersion(int* major, int* minor, int* patch) override;
  bool getBootstrapVersion(int* major, int* minor, int* patch) override;

  // Restarts the host's activity timer (whole seconds).
  void resetTimeout() override;
  // True when the host has been silent for at least its activity time-out.
  bool isTimeouted() override;

  // Puts the name into the record; at most 15 characters are kept, so the
  // field keeps its terminating zero.
  virtual void setName(const std::string& name);
  // Does nothing here; dive computer classes may read serials of their own.
  virtual void extractSerialNumber(const std::uint8_t* source, std::uint8_t* destination);

  // Where the log download stores (the library of the device's context
  // unless set); the library must outlive the device.
  void setLogLibrary(Holvine::LogLibrary& library) { mLogLibrary = &library; }

  const NspExtendedDeviceInfo& getDeviceInfo() const { return mInfo; }
  // True once the record holds a query result that createMatchTree takes
  // as it is.
  bool isQueried() const { return mQueried; }

  // Stores the serial number's four EEPROM bytes into the record's serial
  // field: each byte as a decimal number of at least two digits, the
  // first eight characters of the result, the rest of the field zero.
  static void storeEepromSerial(const std::uint8_t* bytes, NspExtendedDeviceInfo& info);
  // The serial text without its leading '0' characters; "0" when nothing
  // remains.
  static std::string withoutLeadingZeros(const std::string& serial);

 protected:
  // The log download (both take the download road, LogDownload::run, with
  // readDeviceLogs as its read hook); NOT_IMPLEMENTED, nothing sent, for
  // a class without logs.
  DeviceResult doLoadDevice() override;
  DeviceResult doLoadDiveLogs() override;
  // The read hook of the download: reads the device's logs and decodes them
  // into logs, the progress reporter's current stage for the reading's
  // progress. Called with the operation lock held; may block on device I/O
  // and throw (DeviceException) when the device fails. NOT_IMPLEMENTED here.
  virtual DeviceResult readDeviceLogs(std::vector<Holvine::LogLibrary::DeviceLog>& logs);

  // Identifies the device first unless the record holds a query result
  // (false, tree untouched, when that fails); then "device", "serial",
  // "swVersion", "hwVersion" and "bslVersion".
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override;

  // The host a derived base is built over, with the check that it is of
  // the kind the base needs: the constructor throws DeviceException
  // "<class>: the protocol host is not a <Host::kHostName>" otherwise.
  template <typename Host>
  static HostCheck checkHost(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                             const char* className) {
    return {host, std::dynamic_pointer_cast<Host>(host) != nullptr, className, Host::kHostName};
  }
  // Over the checked host; the record is cleared.
  explicit PolledEndDevice(const HostCheck& check);

  // The host's activity time-out becomes kActivityTimeout.
  void setHostTimeout();
  // The construction from the port's cache: with a valid cache that holds
  // a record, the record is taken (queried, largest packet from the
  // record) and nothing is sent; otherwise the device is identified and,
  // when that succeeds, a copy of the record goes into the cache, which
  // becomes valid. Call it from the most derived base's constructor, so
  // its own queryDevice runs.
  void identifyOrTakeCache(DeviceInfoCache& cache);
  // Takes the record as a query result: queried, largest packet from it.
  void takeRecord(const NspExtendedDeviceInfo& info);

  // Runs the task on the caller's thread and maps its result. The task's
  // progress goes to EndDevice::progressCB with this device, or, when
  // callersProgress is set, to the device's progress reporter as a step of
  // its current stage (which the caller's progress function hears).
  DeviceResult runTask(Task::DeviceTask& task, bool callersProgress = false);
  // Runs a read task as runTask does and, when it ended OK, copies what it
  // received into the caller's buffer (at most length bytes).
  template <typename ReadTask>
  DeviceResult runRead(ReadTask& task, std::uint8_t* buffer, std::uint32_t length,
                       bool callersProgress = false) {
    const DeviceResult result = runTask(task, callersProgress);
    if (result == DeviceResult::OK) task.getData(buffer, length);
    return result;
  }

  NspExtendedDeviceInfo mInfo;
  bool mQueried = false;

 private:
  Holvine::LogLibrary* mLogLibrary = nullptr;  // not owned
};
