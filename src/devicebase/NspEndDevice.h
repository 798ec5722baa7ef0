// NspEndDevice: the base of every device that speaks NSP. It turns the
// generic device operations into NSP command tasks run against the
// device's NSP host: identity query, clock, login, memory access, battery,
// display, alive check and activity time-out. It keeps the device's
// identity record, shares it with the other candidate classes of one port
// through the port's DeviceInfoCache, and describes the device to the
// catalogue's match rules. It also owns the device's binary message
// descriptor set.
//
// Every operation runs its task synchronously on the calling thread and
// holds the device's operation lock while it does, so the device manager's
// alive probe never polls the host in the middle of another operation.
// Out-arguments are written only on success; what a task throws reaches
// the caller. Derived classes implement getDeviceFamily.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/EndDevice.h"
#include "device/NspExtendedDeviceInfo.h"

namespace BZML {
class ZmlDescriptor;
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

  // Identity. queryDevice replaces the record only on success.
  bool queryDevice() override;
  bool isValid() override;
  // Runs the alive check; on success restarts the activity timer.
  bool isAlive() override;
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

  DeviceResult getDate(Date& date) override;
  DeviceResult setDate(const Date& date) override;
  DeviceResult getTime(TimeOfDay& time) override;
  DeviceResult setTime(const TimeOfDay& time) override;
  // The date first; when the device refuses it, its result and no time.
  DeviceResult setDateAndTime(const Date& date, const TimeOfDay& time) override;
  // The local date and time of day; the UTC time is not used.
  DeviceResult setDateAndTime(const TimePoint& local, const TimePoint& utc) override;

  // Always OK; the device counts as logged out afterwards.
  DeviceResult logout() override;

  DeviceResult readRam(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length) override;
  DeviceResult readFlash(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;
  DeviceResult readExtFlash(std::uint32_t address, std::uint8_t* buffer,
                            std::uint32_t length) override;
  DeviceResult readEeprom(std::uint32_t address, std::uint8_t* buffer,
                          std::uint32_t length) override;
  DeviceResult writeEeprom(std::uint32_t address, const std::uint8_t* data,
                           std::uint32_t length) override;
  DeviceResult writeExtFlash(std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length) override;
  DeviceResult eraseExtFlash(std::uint32_t address, std::uint32_t length) override;

  // The host's activity timer: restarted now; whether the host's time-out
  // has passed since. Both need an NSP host (AssertException otherwise).
  void resetTimeout() override;
  bool isTimeouted() override;

  // The remote display; any failure gives ERROR (logged).
  DeviceResult captureDisplay() override;
  DeviceResult releaseDisplay() override;
  DeviceResult setDisplay(int x, int y, int width, int height, const std::uint8_t* pixels) override;
  DeviceResult reverseDisplay() override;

  // "device", "serial", "swVersion", "hwVersion", "bslVersion"; queries
  // first while the identity is unknown and answers false, the tree
  // untouched, when that fails.
  bool createMatchTree(boost::property_tree::ptree& tree) override;

  // Percent, at most 100; 0 when the request fails.
  int getBatteryLevel() override;

  // Logs in with the code (kept as the last login key).
  using EndDevice::login;
  virtual DeviceResult login(const LoginCode& code);

  // Whether encoded writes must be cut into chunks that fit one NSP
  // packet; false here.
  virtual bool binZmlChunkMustFitIntoOneNspPacket();

  // NOT_IMPLEMENTED here; the callback is not called.
  virtual DeviceResult calibrateAccelerometer(CalibrationCallback callback);
  virtual DeviceResult calibrateCompass(CalibrationCallback callback);

  // The device's NSP host; empty when the host is of another kind.
  std::shared_ptr<Tessarine::NspHost> getHost() const;

  const NspExtendedDeviceInfo& getInfo() const { return mInfo; }
  bool isLoggedIn() const { return mLoggedIn; }
  const LoginCode& getLoginKey() const { return mLoginKey; }

 protected:
  // The record becomes the identity; the largest data length follows it.
  void takeInfo(const NspExtendedDeviceInfo& info);

  NspExtendedDeviceInfo mInfo;
  bool mInfoValid = false;
  LoginCode mLoginKey{};
  bool mLoggedIn = false;
  std::shared_ptr<BZML::ZmlDescriptor> mDescriptor;
};
