// Tessarine::UsbDeviceAccess: the operations on an opened USB device that
// a driver and its port call (open, close, interfaces, strings, control and
// data transfers). The USB port hosts carry them out; the drivers and
// ports see only this, so they need nothing else of their host.
//
// Results: the int operations give 0 (or a byte count) on success and a
// negative number on failure. No operation waits longer than the time-out
// it is given; control transfers use kUsbControlTimeoutMs. Threads: as
// the host's (UsbPortHost.h).
#pragma once

#include <cstdint>
#include <string>

namespace Tessarine {

class UsbPortInfo;

// The opaque handle of an opened device.
using UsbHandle = void*;

constexpr std::uint32_t kUsbControlTimeoutMs = 2000;

class UsbDeviceAccess {
 public:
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

 protected:
  ~UsbDeviceAccess() = default;
};

}  // namespace Tessarine
