// Tessarine::UsbPortHost: the base of the two USB port hosts (HID over
// hidapi, CDC/vendor-class over libusb). It creates UsbPort objects, each
// with the USB driver the registry picks, and carries out the device
// operations (UsbDeviceAccess) that the drivers call on an opened device.
//
// Threads: enumeration, createPort/deletePort and the string operations
// run on the device manager's worker; write on the device tasks' threads;
// read on a driver's receive thread or the port's polling thread. The
// hosts take no lock: the USB libraries allow one reader and one writer
// on a device at a time, and a handle is used by one driver only.
//
// Results of the device operations: see UsbDeviceAccess.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ports/UsbDeviceAccess.h"
#include "tessarine/PortHost.h"

namespace Tessarine {

class UsbDriver;
class UsbDriverFactory;

class UsbPortHost : public PortHost, public UsbDeviceAccess {
 public:
  static constexpr std::uint32_t kControlTimeoutMs = kUsbControlTimeoutMs;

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

 private:
  UsbDriverFactory& mRegistry;
};

}  // namespace Tessarine
