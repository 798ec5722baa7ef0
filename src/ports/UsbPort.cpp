// The USB port: transfers through its driver, device strings and the
// liveness probe.
#include "ports/UsbPort.h"

#include "core/Log.h"
#include "ports/UsbDriver.h"

namespace Tessarine {

UsbPort::UsbPort(std::unique_ptr<UsbDriver> driver, const UsbPortInfo& info)
    : PortBase(info),
      mpDriver(std::move(driver)),
      mVendorId(info.mVendorId),
      mProductId(info.mProductId),
      mBus(info.mBus),
      mBusLocation(info.mLocation) {
  mActivityTimer.restart();
}

UsbPort::~UsbPort() {
  HLOG_DEBUG("Deleting driver 0x%04x:0x%04x (%s %s)", mVendorId, mProductId, mVendorName.c_str(),
             mProductName.c_str());
  mpDriver.reset();
}

void UsbPort::resetReceive() {
  HLOG_DEBUG("UsbPort: flushing read buffer");
  if (mpDriver) mpDriver->flushRead();
}

bool UsbPort::configure() {
  if (!mpDriver || !mpDriver->configure()) return false;
  UsbDeviceAccess* host = mpDriver->getHost();
  const UsbHandle handle = mpDriver->getHandle();
  host->getVendorName(handle, mVendorName);
  host->getProductName(handle, mProductName);
  host->getSerialNumber(handle, mSerialNumber);
  return true;
}

bool UsbPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  if (!mpDriver) return false;
  const bool ok = mpDriver->write(data, length, written);
  if (ok) mActivityTimer.restart();
  return ok;
}

bool UsbPort::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  if (!mpDriver) return false;
  std::uint32_t count = 0;
  if (!mpDriver->read(buffer, capacity, &count)) return false;
  if (count > 0) mActivityTimer.restart();
  if (received) *received = count;
  return true;
}

const char* UsbPort::getName() const { return mpDriver ? mpDriver->getDriverName() : "USBPORT"; }

bool UsbPort::isAlive() {
  if (mActivityTimer.elapsed() < kAliveProbeAfter) return true;
  if (!mpDriver) return false;
  std::string scratch;
  const bool answered = mpDriver->getHost()->getProductName(mpDriver->getHandle(), scratch);
  if (answered) mActivityTimer.restart();
  return answered;
}

}  // namespace Tessarine
