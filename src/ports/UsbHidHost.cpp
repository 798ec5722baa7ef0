// The HID port host: enumeration through the HID seam, open by device
// path, reports and device strings.
#include "ports/UsbHidHost.h"

#include <algorithm>
#include <climits>

#include "core/Log.h"
#include "ports/UsbDriverFactory.h"

namespace Tessarine {
namespace {

HidDevice* device(UsbHandle handle) { return static_cast<HidDevice*>(handle); }

}  // namespace

std::shared_ptr<UsbHidHost> UsbHidHost::create(UsbDriverFactory& registry) {
  HLOG_TRACE("UsbHidHost::create() called.");
  return std::make_shared<UsbHidHost>(createHidapiBackend(), registry);
}

UsbHidHost::UsbHidHost(std::unique_ptr<HidBackend> backend, UsbDriverFactory& registry)
    : UsbPortHost(PORT_TYPE_USB_HID, registry), mpBackend(std::move(backend)) {
  HLOG_DEBUG("UsbHidHost::UsbHidHost() called.");
}

UsbHidHost::~UsbHidHost() { HLOG_DEBUG("UsbHidHost::~UsbHidHost() called."); }

void UsbHidHost::poll() { HLOG_TRACE("UsbHidHost::poll() called."); }

bool UsbHidHost::isEventingSupported() { return false; }

void UsbHidHost::getAvailablePorts(PortInfoArray& ports) {
  HLOG_TRACE("UsbHidHost::getAvailablePorts() called.");
  for (const HidDeviceRecord& record : mpBackend->enumerate()) {
    HLOG_TRACE("usb 0x%04x:0x%04x", record.vendorId, record.productId);
    if (!registry().isSupportedDevice(record.vendorId, record.productId)) continue;
    auto info = std::make_shared<UsbPortInfo>(PORT_TYPE_USB_HID, record.vendorId, record.productId);
    info->mPath = record.path;
    if (record.locationId) {
      info->mLocation = *record.locationId;
    } else {
      HLOG_DEBUG("UsbHidHost: no location id for %s", record.path.c_str());
    }
    ports.push_back(std::move(info));
  }
}

std::int32_t UsbHidHost::openDevice(void*, UsbHandle& handle, const UsbPortInfo& info) {
  if (info.mPath.empty()) {
    HLOG_ERROR("UsbHidHost: no device path for 0x%04x:0x%04x", info.mVendorId, info.mProductId);
    return -1;
  }
  std::unique_ptr<HidDevice> opened = mpBackend->open(info.mPath);
  if (!opened) return -1;
  handle = opened.release();
  return 0;
}

void UsbHidHost::closeDevice(UsbHandle handle) { delete device(handle); }

void* UsbHidHost::getDevice(UsbHandle) { return nullptr; }

std::int32_t UsbHidHost::claimInterface(UsbHandle, int) { return 0; }

std::int32_t UsbHidHost::releaseInterface(UsbHandle, int) { return 0; }

std::int32_t UsbHidHost::resetDevice(UsbHandle) { return 0; }

bool UsbHidHost::setConfiguration(UsbHandle, int) { return true; }

bool UsbHidHost::getVendorName(UsbHandle handle, std::string& out) {
  HLOG_TRACE("UsbHidHost::getVendorName() called.");
  return handle && device(handle)->manufacturer(out);
}

bool UsbHidHost::getProductName(UsbHandle handle, std::string& out) {
  HLOG_TRACE("UsbHidHost::getProductName() called.");
  return handle && device(handle)->product(out);
}

bool UsbHidHost::getSerialNumber(UsbHandle handle, std::string& out) {
  HLOG_TRACE("UsbHidHost::getSerialNumber() called.");
  return handle && device(handle)->serialNumber(out);
}

std::int32_t UsbHidHost::sendControlData(UsbHandle, std::uint8_t, std::uint16_t, std::uint16_t,
                                         std::uint8_t*, std::uint16_t) {
  return -1;
}

std::int32_t UsbHidHost::readControlData(UsbHandle, std::uint8_t, std::uint16_t, std::uint16_t,
                                         std::uint8_t*, std::uint16_t) {
  return -1;
}

std::int32_t UsbHidHost::write(UsbHandle handle, std::uint8_t, const std::uint8_t* data,
                               std::uint16_t length, std::int32_t* transferred, std::uint32_t) {
  if (!handle) return -1;
  const int result = device(handle)->write(data, length);
  if (result >= 0 && transferred) *transferred = result;
  return result;
}

std::int32_t UsbHidHost::read(UsbHandle handle, std::uint8_t, std::uint8_t* data,
                              std::uint16_t length, std::int32_t* transferred,
                              std::uint32_t timeoutMs) {
  if (!handle) return -1;
  const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
  const int result = device(handle)->read(data, length, wait);
  if (result >= 0 && transferred) *transferred = std::min<int>(result, length);
  return result;
}

}  // namespace Tessarine
