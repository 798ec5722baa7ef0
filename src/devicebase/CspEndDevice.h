// CspEndDevice: the base of every dive computer that speaks CSP over a
// serial line. It identifies the attached model with the CSP query and
// the serial number from its EEPROM, keeps the result as the identity
// record, and offers the CSP operations of the device model: RAM and
// EEPROM transfers, the clock, gas mixtures and diluents, alarms, the
// tissue calculation setting, the set point, the dive mode and the two
// history clears. Each operation runs one CSP task synchronously on the
// caller's thread, under the device's operation lock (the public
// operations take it and run the do... hooks, which dive computer classes
// may override), and answers with a DeviceResult; operations that CSP
// does not offer answer NOT_SUPPORTED without sending anything.
//
// Name checks (the clock, the free-dive clear) use getName(), the model
// name of the query, not the catalogue's display name.
//
// getDeviceFamily stays abstract: each dive computer class names its
// family. The sizes answer 0 and loadDevice NOT_IMPLEMENTED until a dive
// computer class overrides them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicebase/PolledEndDevice.h"
#include "tessarine/CspHost.h"

class CspEndDevice : public PolledEndDevice {
 public:
  // EEPROM bytes read at identification; the serial number lies within.
  static constexpr std::uint32_t kIdentityEepromSize = 48;
  // The free-dive clear's parameter byte.
  static constexpr std::uint8_t kFreeDiveClearParameter = 15;

  // The constructors throw DeviceException when the host is not a CSP
  // host.
  //
  // Over the host and the port's cache (the one the dive computer classes'
  // creation functions use): the host's activity time-out becomes 4000 ms;
  // the record comes from a valid cache without anything being sent, or
  // from identifying the device, which then fills the cache. A failed
  // identification leaves the device unqueried (isValid false) and the
  // cache as it was.
  CspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  // Over the host without identifying (the flag is not consulted); the
  // activity time-out becomes 4000 ms.
  CspEndDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  // From a record of an earlier identification, taken as a query result;
  // nothing is sent and the host's time-out stays as it is.
  CspEndDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~CspEndDevice() override;

  // The queried flag.
  bool isValid() override;
  std::string getClassName() override;
  Tessarine::ProtocolType getProtocol() override;

  // The settings transfers. Read buffers are written only on success; the
  // alarm, tissue setting and set point transfers move 4, 3 and 8 bytes,
  // and a caller's length above 255 counts as 255.
  DeviceResult writeTissueCalcSetting(std::uint8_t index, const std::uint8_t* data,
                                      std::uint32_t length);
  DeviceResult writeSetPoint(const std::uint8_t* data, std::uint32_t length);
  DeviceResult readSetPoint(std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readAlarms(std::uint8_t group, std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readTissueCalcSetting(std::uint8_t index, std::uint8_t* buffer,
                                     std::uint32_t length);
  DeviceResult writeAlarms(std::uint8_t group, const std::uint8_t* data, std::uint32_t length);
  DeviceResult readMixtures(std::uint8_t* buffer, std::uint32_t length);
  DeviceResult readDiluents(std::uint8_t* buffer, std::uint32_t length);
  DeviceResult writeMixtures(const std::uint8_t* data, std::uint32_t length);
  DeviceResult writeDiluents(const std::uint8_t* data, std::uint32_t length);
  DeviceResult writeDiveMode(std::uint8_t mode);

 protected:
  // The identification: one query request; on a usable reply the EEPROM's
  // first 48 bytes are read and the serial number taken from the address
  // that the model's row names. True when both succeed; otherwise false
  // and the record, the queried flag and the largest packet stay as they
  // were.
  bool doQueryDevice() override;
  // One query with the full retry budget, not stored; on success the
  // activity timer restarts.
  bool doIsAlive() override;

  // The clock of the models that have one over CSP ("Kalder2", "Tesmo2",
  // "Lumar2", "LumarF", "Vantra", names beginning with "TulloZenk" or
  // "BriscaZenk"); NOT_SUPPORTED unsent for every other name.
  DeviceResult doSetDateAndTime(const Date& date, const TimeOfDay& time) override;
  // The first form with the date and time of day of local; utc is not used.
  DeviceResult doSetDateAndTime(const TimePoint& local, const TimePoint& utc) override;

  // Memory transfers in chunks of the largest packet. Their progress goes
  // to the caller's progress function when one is registered.
  DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;
  DeviceResult doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                            std::uint32_t length) override;
  DeviceResult doWriteEeprom(std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length) override;

  // Clears the maximum-depth history; the device's status decides.
  DeviceResult doResetHistory() override;
  // Served for "Lumar" (payload of 4 bytes) and "Kalder2", "Tesmo2",
  // "Lumar2", "LumarF" (1 byte); NOT_SUPPORTED unsent for other names.
  DeviceResult doClearFreeDiveHistory() override;

  // Hooks of the settings transfers above.
  virtual DeviceResult doWriteTissueCalcSetting(std::uint8_t index, const std::uint8_t* data,
                                                std::uint32_t length);
  virtual DeviceResult doWriteSetPoint(const std::uint8_t* data, std::uint32_t length);
  virtual DeviceResult doReadSetPoint(std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult doReadAlarms(std::uint8_t group, std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult doReadTissueCalcSetting(std::uint8_t index, std::uint8_t* buffer,
                                               std::uint32_t length);
  virtual DeviceResult doWriteAlarms(std::uint8_t group, const std::uint8_t* data,
                                     std::uint32_t length);
  virtual DeviceResult doReadMixtures(std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult doReadDiluents(std::uint8_t* buffer, std::uint32_t length);
  virtual DeviceResult doWriteMixtures(const std::uint8_t* data, std::uint32_t length);
  virtual DeviceResult doWriteDiluents(const std::uint8_t* data, std::uint32_t length);
  virtual DeviceResult doWriteDiveMode(std::uint8_t mode);
};
