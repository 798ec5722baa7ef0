// Tessarine::UsbPort: a port that moves bytes through its USB driver and
// keeps track of when the device last answered. It owns the driver (and
// through it the open device) for its whole life.
//
// Threads: write on the device tasks' threads, read on the polling
// thread, configure and isAlive on the device manager's worker; the
// driver guards its own receive queue, the activity timer is atomic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessarine/IPort.h"
#include "tessarine/Timer.h"

namespace Tessarine {

class UsbDriver;
class UsbPortInfo;

class UsbPort : public PortBase {
 public:
  // Seconds without traffic after which isAlive asks the device.
  static constexpr double kAliveProbeAfter = 3.0;

  UsbPort(std::unique_ptr<UsbDriver> driver, const UsbPortInfo& info);
  ~UsbPort() override;

  // Logs and has the driver drop what it has received.
  void resetReceive() override;
  // The driver's configure, then the vendor, product and serial strings
  // (a string that cannot be read keeps its text, "undefined" at first).
  bool configure() override;
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  // The driver's name ("USBPORT" without one).
  const char* getName() const override;
  // Alive within 3 seconds of the last transfer; afterwards the answer of
  // a product-name request to the device.
  bool isAlive() override;
  std::uint32_t getPortBus() const override { return mBus; }
  std::uint32_t getPortBusLocation() const override { return mBusLocation; }

  virtual const char* getProductName() const { return mProductName.c_str(); }
  virtual const char* getVendorName() const { return mVendorName.c_str(); }
  virtual const char* getSerialNumber() const { return mSerialNumber.c_str(); }

  std::uint16_t getVendorId() const { return mVendorId; }
  std::uint16_t getProductId() const { return mProductId; }
  UsbDriver* getDriver() const { return mpDriver.get(); }
  Timer& getActivityTimer() { return mActivityTimer; }

 private:
  Timer mActivityTimer;
  std::unique_ptr<UsbDriver> mpDriver;
  std::uint16_t mVendorId;
  std::uint16_t mProductId;
  std::uint32_t mBus;
  std::uint32_t mBusLocation;
  std::string mProductName = "undefined";
  std::string mVendorName = "undefined";
  std::string mSerialNumber = "undefined";
};

}  // namespace Tessarine
