// Tessarine::UsbDriver: binds a USB port to one opened device of a USB
// port host and turns the port's byte stream into the device's transfers.
// A driver is created by the registry for a new port, owned by the port,
// and holds the open device from its construction to its destruction.
//
// Threads: write runs on the device tasks' threads, read and flushRead
// on the port's polling thread, configure on the device manager's worker.
#pragma once

#include <cstdint>

#include "ports/UsbDeviceAccess.h"
#include "tessarine/TessarineException.h"

namespace Tessarine {


class UsbDriver {
 public:
  // Opens the description's device through the host; throws
  // UsbDriverException when that fails. The host must outlive the driver.
  UsbDriver(const UsbPortInfo& info, UsbDeviceAccess* host);
  // Releases mInterface and closes the device.
  virtual ~UsbDriver();
  UsbDriver(const UsbDriver&) = delete;
  UsbDriver& operator=(const UsbDriver&) = delete;

  virtual const char* getDriverName() const = 0;
  // Drops what has been received and not read. Default: nothing.
  virtual void flushRead();
  // Sets mConfiguration and claims mInterface; false (logged) on failure.
  virtual bool configure();
  // Sends the bytes in transfers of at most 64 to mOutEndpoint.
  virtual bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written);
  // One transfer from mInEndpoint, waiting at most mReadTimeout.
  virtual bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received);
  // Default: true.
  virtual bool stealFromKernelDriver();

  UsbDeviceAccess* getHost() const { return mpHost; }
  UsbHandle getHandle() const { return mHandle; }

 protected:
  std::uint32_t mReadTimeout = 100;    // milliseconds
  std::uint32_t mWriteTimeout = 1000;  // milliseconds, per transfer
  UsbDeviceAccess* mpHost;
  UsbHandle mHandle = nullptr;
  std::uint8_t mOutEndpoint = 0x01;
  std::uint8_t mInEndpoint = 0x81;
  std::uint8_t mInterface = 0;
  std::uint8_t mConfiguration = 1;
};

// A device that could not be opened. mpDriver names the driver object
// that failed, for log lines only: the exception leaves its constructor,
// so the object is gone and must never be used through it.
class UsbDriverException : public TessarineException {
 public:
  explicit UsbDriverException(const UsbDriver* driver);
  ~UsbDriverException() override;
  const UsbDriver* mpDriver;
};

}  // namespace Tessarine
