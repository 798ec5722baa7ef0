// Tessarine::UsbHidHost: the port host of the USB HID devices (port type
// HID). It lists the HID devices that a registered USB driver supports,
// each with the location id of its USB socket and its device path, and
// opens a port's device by that path, so two devices of one model are
// two ports that each talk to their own device.
//
// Threads and results as UsbPortHost. A handle is an opened HidDevice,
// owned by the host from openDevice to closeDevice.
#pragma once

#include <memory>

#include "ports/HidBackend.h"
#include "ports/UsbPortHost.h"

namespace Tessarine {

class UsbHidHost : public UsbPortHost {
 public:
  // A host over hidapi and the driver registry.
  static std::shared_ptr<UsbHidHost> create(UsbDriverFactory& registry);

  UsbHidHost(std::unique_ptr<HidBackend> backend, UsbDriverFactory& registry);
  ~UsbHidHost() override;

  // Logs only: hidapi has no event source to service here.
  void poll() override;
  void getAvailablePorts(PortInfoArray& ports) override;
  bool isEventingSupported() override;

  // Opens info.mPath (the platform device is not used); -1 on failure.
  std::int32_t openDevice(void* device, UsbHandle& handle, const UsbPortInfo& info) override;
  void closeDevice(UsbHandle handle) override;
  // None: a HID device has no platform device here.
  void* getDevice(UsbHandle handle) override;
  // Nothing to do for a HID device: 0, 0, 0 and true.
  std::int32_t claimInterface(UsbHandle handle, int interfaceNumber) override;
  std::int32_t releaseInterface(UsbHandle handle, int interfaceNumber) override;
  std::int32_t resetDevice(UsbHandle handle) override;
  bool setConfiguration(UsbHandle handle, int configuration) override;
  bool getVendorName(UsbHandle handle, std::string& out) override;
  bool getProductName(UsbHandle handle, std::string& out) override;
  bool getSerialNumber(UsbHandle handle, std::string& out) override;
  // HID devices take no control transfers here: -1.
  std::int32_t sendControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override;
  std::int32_t readControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override;
  // One report; the endpoint is not used. read waits at most timeoutMs.
  std::int32_t write(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                     std::uint16_t length, std::int32_t* transferred,
                     std::uint32_t timeoutMs) override;
  std::int32_t read(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                    std::uint16_t length, std::int32_t* transferred,
                    std::uint32_t timeoutMs) override;

 private:
  std::unique_ptr<HidBackend> mpBackend;
};

}  // namespace Tessarine
