// AcwEndDevice: the base of the older dive computers that speak ACW over a
// 2400-baud serial line. They have no identification command: the model
// code, software version and serial number are read from a block of
// EEPROM and kept in the identity record (name "ACW"; the model name is
// given later by the dive computer class through setName). It offers
// EEPROM and RAM reads, EEPROM writes behind a write-enable command that
// a device object sends once, and the stored dive profiles one after
// another. Each operation runs one ACW task synchronously on the caller's
// thread under the device's operation lock (the public operations take it
// and run the do... hooks, which dive computer classes may override); the
// clock, date and flash operations answer NOT_SUPPORTED without sending
// anything.
//
// getDeviceFamily stays abstract: the dive computer class names it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicebase/PolledEndDevice.h"
#include "tasks/AcwTasks.h"
#include "tessarine/AcwHost.h"

class AcwEndDevice : public PolledEndDevice {
 public:
  // The EEPROM block read at identification, and where in it the model
  // code (EEPROM address 36), the software version (37) and the serial
  // number (38 to 41) lie.
  static constexpr std::uint32_t kIdentityAddress = 27;
  static constexpr std::uint32_t kIdentitySize = 27;
  static constexpr std::uint32_t kModelCodeOffset = 9;
  static constexpr std::uint32_t kSoftwareOffset = 10;
  static constexpr std::uint32_t kSerialOffset = 11;
  // The largest profile a read delivers.
  static constexpr std::uint32_t kProfileSize = Task::ACW::kProfileSize;

  // The constructors throw DeviceException when the host is not an ACW
  // host.
  //
  // Over the host and the port's cache: the host's activity time-out
  // becomes 4000 ms; the record comes from a valid cache without anything
  // being sent (the device then counts as queried), or from identifying
  // the device, which then fills the cache.
  AcwEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  // Over the host without identifying (the flag is not consulted); the
  // activity time-out becomes 4000 ms.
  AcwEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  // From a record of an earlier identification, taken as a query result;
  // nothing is sent and the host's time-out stays as it is.
  AcwEndDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~AcwEndDevice() override;

  // Always true.
  bool isValid() override;
  std::string getClassName() override;
  Tessarine::ProtocolType getProtocol() override;

  // Sends the write-enable command unless one already succeeded on this
  // device object (then OK unsent).
  DeviceResult writeEnable();
  // The first or the next stored dive profile into the buffer, which must
  // hold kProfileSize bytes; answers the profile's length, 0 when the read
  // failed. Which profile comes next is the device's state; the profile
  // number is not used.
  std::uint16_t readFirstProfile(std::uint8_t* buffer, std::uint32_t& profileNumber);
  std::uint16_t readNextProfile(std::uint8_t* buffer, std::uint32_t& profileNumber);

  bool isWriteEnabled() const { return mWriteEnabled; }

 protected:
  // The identification: 27 bytes of EEPROM from address 27. True for the
  // ten known model codes (each logged at TRACE), with the record filled;
  // false for any other code, and for a failed read (which leaves code
  // 0), with the record as it was. It does not make the device count as
  // queried.
  bool doQueryDevice() override;
  // Identifies the device again without storing the answer (the record,
  // with the model name the device class set, stays); on success the
  // activity timer restarts.
  bool doIsAlive() override;

  // Memory reads in chunks of 27 bytes; buffers are written only on
  // success.
  DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;
  DeviceResult doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                            std::uint32_t length) override;
  // Enables writes first (NOT_VALID_DATA, nothing written, when that
  // fails), then writes in chunks of 27 bytes.
  DeviceResult doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length) override;

  // Hooks of the operations above.
  virtual DeviceResult doWriteEnable();
  virtual std::uint16_t doReadFirstProfile(std::uint8_t* buffer, std::uint32_t& profileNumber);
  virtual std::uint16_t doReadNextProfile(std::uint8_t* buffer, std::uint32_t& profileNumber);

 private:
  // The identification into info; false (info untouched) as queryDevice.
  bool identify(NspExtendedDeviceInfo& info);
  std::uint16_t readProfile(Task::ACW::ReadProfile& task, std::uint8_t* buffer);

  bool mWriteEnabled = false;
};
