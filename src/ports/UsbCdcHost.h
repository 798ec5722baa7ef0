// Tessarine::UsbCdcHost: the port host of the vendor-class USB devices
// reached by bulk transfers (port type CDC). Every operation forwards to
// its implementation object (Tessarine::UsbPortHostImpl), which speaks
// libusb-1.0; tests may give it another one.
//
// Threads and results as UsbPortHost.
#pragma once

#include <memory>
#include <string>

#include "ports/UsbPortHost.h"

namespace Tessarine {

// The USB library behind the CDC host. A port description it lists holds
// one reference on its platform device (see UsbDriverData).
class UsbPortHostImpl {
 public:
  virtual ~UsbPortHostImpl() = default;
  // Appends a CDC description (ids, bus, device address, device
  // reference) for every device whose ids host's registry supports.
  virtual void getAvailablePorts(UsbPortHost& host, PortInfoArray& ports) = 0;
  virtual std::int32_t openDevice(void* device, UsbHandle& handle) = 0;
  virtual void closeDevice(UsbHandle handle) = 0;
  virtual void* getDevice(UsbHandle handle) = 0;
  virtual std::int32_t claimInterface(UsbHandle handle, int interfaceNumber) = 0;
  virtual std::int32_t releaseInterface(UsbHandle handle, int interfaceNumber) = 0;
  virtual std::int32_t resetDevice(UsbHandle handle) = 0;
  virtual bool setConfiguration(UsbHandle handle, int configuration) = 0;
  virtual bool getVendorName(UsbHandle handle, std::string& out) = 0;
  virtual bool getProductName(UsbHandle handle, std::string& out) = 0;
  virtual bool getSerialNumber(UsbHandle handle, std::string& out) = 0;
  virtual bool getDeviceString(UsbHandle handle, int index, std::string& out) = 0;
  virtual std::int32_t sendControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, std::uint8_t* data,
                                       std::uint16_t length) = 0;
  virtual std::int32_t readControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, std::uint8_t* data,
                                       std::uint16_t length) = 0;
  virtual std::int32_t bulkWrite(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                                 std::uint16_t length, std::int32_t* transferred,
                                 std::uint32_t timeoutMs) = 0;
  virtual std::int32_t bulkRead(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                                std::uint16_t length, std::int32_t* transferred,
                                std::uint32_t timeoutMs) = 0;
};

// The implementation over libusb-1.0 (its own context). When libusb
// cannot start, it lists nothing and every operation fails.
std::unique_ptr<UsbPortHostImpl> createLibusbImpl();

class UsbCdcHost : public UsbPortHost {
 public:
  // impl: null for the libusb implementation; registry as UsbPortHost's.
  UsbCdcHost(std::unique_ptr<UsbPortHostImpl> impl, UsbDriverFactory& registry);
  ~UsbCdcHost() override;

  void getAvailablePorts(PortInfoArray& ports) override;

  std::int32_t openDevice(void* device, UsbHandle& handle, const UsbPortInfo& info) override;
  void closeDevice(UsbHandle handle) override;
  void* getDevice(UsbHandle handle) override;
  std::int32_t claimInterface(UsbHandle handle, int interfaceNumber) override;
  std::int32_t releaseInterface(UsbHandle handle, int interfaceNumber) override;
  std::int32_t resetDevice(UsbHandle handle) override;
  bool setConfiguration(UsbHandle handle, int configuration) override;
  bool getVendorName(UsbHandle handle, std::string& out) override;
  bool getProductName(UsbHandle handle, std::string& out) override;
  bool getSerialNumber(UsbHandle handle, std::string& out) override;
  std::int32_t sendControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override;
  std::int32_t readControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override;
  // Bulk transfers.
  std::int32_t write(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                     std::uint16_t length, std::int32_t* transferred,
                     std::uint32_t timeoutMs) override;
  std::int32_t read(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                    std::uint16_t length, std::int32_t* transferred,
                    std::uint32_t timeoutMs) override;

  bool getDeviceString(UsbHandle handle, int index, std::string& out);

 private:
  std::unique_ptr<UsbPortHostImpl> mpImpl;
};

}  // namespace Tessarine
