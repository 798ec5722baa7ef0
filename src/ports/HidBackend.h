// Seam between the HID port host and hidapi: enumeration of the HID
// devices (with the location id of each) and the operations on one
// opened device. The real backend calls hidapi (hidraw); tests give the
// host a fake that plays devices without hardware.
//
// Threads: enumerate and open run on the device manager's worker. On one
// opened device, read may run on one thread while write and the string
// requests run on others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tessarine {

struct HidDeviceRecord {
  std::string path;  // what open() takes
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::optional<std::uint32_t> locationId;  // none when not found
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // One report into data, waiting at most timeoutMs (0: no wait): the
  // byte count (0 when none came), negative on failure.
  virtual int read(std::uint8_t* data, std::size_t length, int timeoutMs) = 0;
  // One report: bytes written, negative on failure.
  virtual int write(const std::uint8_t* data, std::size_t length) = 0;
  // The device strings as UTF-8 (at most 255 bytes); false when unreadable.
  virtual bool manufacturer(std::string& out) = 0;
  virtual bool product(std::string& out) = 0;
  virtual bool serialNumber(std::string& out) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Every HID device present now; empty when there is none or the HID
  // subsystem is not available.
  virtual std::vector<HidDeviceRecord> enumerate() = 0;
  // The device at the enumerated path; null when it cannot be opened.
  virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
};

// hidapi over hidraw, with the location ids of the platform layer.
std::unique_ptr<HidBackend> createHidapiBackend();

}  // namespace Tessarine
