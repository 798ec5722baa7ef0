// Tessarine::UsbPortHost: the base of the two USB port hosts (HID over
// hidapi, CDC/vendor-class over libusb). It creates UsbPort objects, each
// with the USB driver the registry picks, and declares the device
// operations that the drivers call on an opened device.
//
// Threads: enumeration, createPort/deletePort and the string operations
// run on the device manager's worker; write on the device tasks' threads;
// read on a driver's receive thread or the port's polling thread. The
// hosts take no lock: the USB libraries allow one reader and one writer
// on a device at a time, and a handle is used by one driver only.
//
// Results: the int operations give 0 (or a byte count) on success and a
// negative number on failure. No operation waits longer than the time-out
// it is given; control transfers use kControlTimeoutMs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessarine/PortHost.h"

namespace Tessarine {

class UsbDriver;
class UsbDriverFactory;

// The opaque handle of an opened device.
using UsbHandle = void*;

class UsbPortHost : public PortHost {
 public:
  static constexpr std::uint32_t kControlTimeoutMs = 2000;

  // registry: where drivers and supported ids are looked up; it must
  // outlive the host.
  UsbPortHost(PortType type, UsbDriverFactory& registry);
  ~UsbPortHost() override;

  // A UsbPort with the driver for the description; empty (logged "Failed
  // to create driver") when no driver takes it or it cannot be opened.
  IPort::Ptr createPort(const PortInfo& info) override;
  // Logs only; the port ends with its last holder (its driver closes the
  // device).
  void deletePort(const IPort::Ptr& port) override;

  // The registry's driver for the description, or none; a failed open
  // (UsbDriverException) is logged and gives none.
  std::unique_ptr<UsbDriver> createDriver(const UsbPortInfo& info);

  UsbDriverFactory& registry() const;

  // Opens the device of the description into handle; 0 or negative.
  // device is the platform device of the description's driver data.
  virtual std::int32_t openDevice(void* device, UsbHandle& handle, const UsbPortInfo& info) = 0;
  virtual void closeDevice(UsbHandle handle) = 0;
  virtual void* getDevice(UsbHandle handle) = 0;
  virtual std::int32_t claimInterface(UsbHandle handle, int interfaceNumber) = 0;
  virtual std::int32_t releaseInterface(UsbHandle handle, int interfaceNumber) = 0;
  virtual std::int32_t resetDevice(UsbHandle handle) = 0;
  virtual bool setConfiguration(UsbHandle handle, int configuration) = 0;
  // The device's strings; false (out untouched) when unreadable.
  virtual bool getVendorName(UsbHandle handle, std::string& out) = 0;
  virtual bool getProductName(UsbHandle handle, std::string& out) = 0;
  virtual bool getSerialNumber(UsbHandle handle, std::string& out) = 0;
  // Vendor control requests, out and in.
  virtual std::int32_t sendControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, std::uint8_t* data,
                                       std::uint16_t length) = 0;
  virtual std::int32_t readControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, std::uint8_t* data,
                                       std::uint16_t length) = 0;
  // One transfer of up to length bytes, waiting at most timeoutMs (0:
  // do not wait). transferred (may be null) gets the count.
  virtual std::int32_t write(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                             std::uint16_t length, std::int32_t* transferred,
                             std::uint32_t timeoutMs) = 0;
  virtual std::int32_t read(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                            std::uint16_t length, std::int32_t* transferred,
                            std::uint32_t timeoutMs) = 0;

 private:
  UsbDriverFactory& mRegistry;
};

}  // namespace Tessarine
