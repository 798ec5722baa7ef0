// The USB driver base: device open and close, configuration, and plain
// chunked transfers.
#include "ports/UsbDriver.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {

UsbDriverException::UsbDriverException(const UsbDriver* driver)
    : TessarineException("usb driver exception"), mpDriver(driver) {}

UsbDriverException::~UsbDriverException() = default;

UsbDriver::UsbDriver(const UsbPortInfo& info, UsbDeviceAccess* host) : mpHost(host) {
  if (mpHost->openDevice(info.mDriverData.mDevice, mHandle, info) < 0)
    throw UsbDriverException(this);
}

UsbDriver::~UsbDriver() {
  mpHost->releaseInterface(mHandle, mInterface);
  mpHost->closeDevice(mHandle);
}

void UsbDriver::flushRead() {}

bool UsbDriver::stealFromKernelDriver() { return true; }

bool UsbDriver::configure() {
  if (!stealFromKernelDriver()) {
    HLOG_ERROR("Failed to get device from kernel driver");
    return false;
  }
  HLOG_DEBUG("UsbDriver:Setting device configuration %d", mConfiguration);
  if (!mpHost->setConfiguration(mHandle, mConfiguration)) {
    HLOG_ERROR("UsbDriver:Failed to set configuration %d", mConfiguration);
    return false;
  }
  HLOG_DEBUG("UsbDriver:Claiming device interface %d", mInterface);
  if (mpHost->claimInterface(mHandle, mInterface) != 0) {
    HLOG_ERROR("Failed to claim interface %d", mInterface);
    return false;
  }
  return true;
}

bool UsbDriver::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  constexpr std::uint32_t kPiece = 64;
  std::uint32_t sent = 0;
  while (sent < length) {
    const std::uint32_t piece = std::min(kPiece, length - sent);
    std::uint8_t buffer[kPiece] = {};
    std::memcpy(buffer, data + sent, piece);
    std::int32_t transferred = 0;
    if (mpHost->write(mHandle, mOutEndpoint, buffer, static_cast<std::uint16_t>(piece),
                      &transferred, mWriteTimeout) < 0) {
      HLOG_DEBUG("Usb write failed @ bufpos: %d (buf: %p, totalsize: %d)", static_cast<int>(sent),
                 static_cast<const void*>(data), static_cast<int>(length));
      return false;
    }
    sent += piece;
  }
  if (written) *written = sent;
  return true;
}

bool UsbDriver::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  std::int32_t transferred = 0;
  const std::int32_t result =
      mpHost->read(mHandle, mInEndpoint, buffer, static_cast<std::uint16_t>(capacity & 0xFFFF),
                   &transferred, mReadTimeout);
  if (received) *received = transferred > 0 ? static_cast<std::uint32_t>(transferred) : 0;
  return result >= 0;
}

}  // namespace Tessarine
