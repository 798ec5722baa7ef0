// The CDC host's USB implementation over libusb-1.0: device listing with
// device references held by the port descriptions, open and close,
// configuration, strings, control and bulk transfers.
#include <libusb.h>

#include <memory>

#include "core/Log.h"
#include "ports/UsbCdcHost.h"
#include "ports/UsbDriverFactory.h"

namespace Tessarine {
namespace {

libusb_device_handle* usbHandle(UsbHandle handle) {
  return static_cast<libusb_device_handle*>(handle);
}

class UsbPortHostImplLibusb : public UsbPortHostImpl {
 public:
  UsbPortHostImplLibusb() {
    const int result = libusb_init(&mContext);
    if (result != 0) {
      HLOG_ERROR("libusb_init failed: %d", result);
      mContext = nullptr;
    }
  }
  ~UsbPortHostImplLibusb() override {
    if (mContext) libusb_exit(mContext);
  }

  static void addRefCB(void* device, void*) {
    if (device) libusb_ref_device(static_cast<libusb_device*>(device));
  }
  static void releaseRefCB(void* device, void*) {
    if (device) libusb_unref_device(static_cast<libusb_device*>(device));
  }

  void getAvailablePorts(UsbPortHost& host, PortInfoArray& ports) override {
    if (!mContext) return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(mContext, &list);
    if (count <= 0) {
      if (list) libusb_free_device_list(list, 1);
      return;
    }
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = list[i];
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
      if (!host.registry().isSupportedDevice(descriptor.idVendor, descriptor.idProduct)) continue;
      auto info = std::make_shared<UsbPortInfo>(PORT_TYPE_USB_CDC, descriptor.idVendor,
                                                descriptor.idProduct);
      info->mBus = libusb_get_bus_number(device);
      info->mLocation = libusb_get_device_address(device);
      libusb_ref_device(device);
      info->mDriverData.mDevice = device;
      info->mDriverData.mRelease = &releaseRefCB;
      info->mDriverData.mAddRef = &addRefCB;
      info->mDriverData.mContext = this;
      ports.push_back(std::move(info));
    }
    libusb_free_device_list(list, 1);
  }

  std::int32_t openDevice(void* device, UsbHandle& handle) override {
    if (!device) return LIBUSB_ERROR_NO_DEVICE;
    libusb_device_handle* opened = nullptr;
    const int result = libusb_open(static_cast<libusb_device*>(device), &opened);
    if (result == 0) handle = opened;
    return result;
  }

  void closeDevice(UsbHandle handle) override {
    if (handle) libusb_close(usbHandle(handle));
  }

  void* getDevice(UsbHandle handle) override {
    return handle ? libusb_get_device(usbHandle(handle)) : nullptr;
  }

  std::int32_t claimInterface(UsbHandle handle, int interfaceNumber) override {
    const int result = handle ? libusb_claim_interface(usbHandle(handle), interfaceNumber)
                              : LIBUSB_ERROR_NO_DEVICE;
    if (result != 0) HLOG_ERROR("Claim interface %d failed: %d", interfaceNumber, result);
    return result;
  }

  std::int32_t releaseInterface(UsbHandle handle, int interfaceNumber) override {
    return handle ? libusb_release_interface(usbHandle(handle), interfaceNumber)
                  : LIBUSB_ERROR_NO_DEVICE;
  }

  std::int32_t resetDevice(UsbHandle handle) override {
    return handle ? libusb_reset_device(usbHandle(handle)) : LIBUSB_ERROR_NO_DEVICE;
  }

  bool setConfiguration(UsbHandle handle, int configuration) override {
    const int result = handle ? libusb_set_configuration(usbHandle(handle), configuration)
                              : LIBUSB_ERROR_NO_DEVICE;
    if (result == 0) return true;
    HLOG_ERROR("setConfiguration(%d) failed: %d", configuration, result);
    return false;
  }

  bool getVendorName(UsbHandle handle, std::string& out) override {
    return descriptorString(handle, &libusb_device_descriptor::iManufacturer, out);
  }
  bool getProductName(UsbHandle handle, std::string& out) override {
    return descriptorString(handle, &libusb_device_descriptor::iProduct, out);
  }
  bool getSerialNumber(UsbHandle handle, std::string& out) override {
    return descriptorString(handle, &libusb_device_descriptor::iSerialNumber, out);
  }

  bool getDeviceString(UsbHandle handle, int index, std::string& out) override {
    if (!handle) return false;
    unsigned char buffer[256] = {};
    const int result = libusb_get_string_descriptor_ascii(
        usbHandle(handle), static_cast<std::uint8_t>(index & 0xFF), buffer, 255);
    if (result < 0) {
      HLOG_DEBUG("getDeviceString failed with code: %d", result);
      return false;
    }
    out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(result));
    return true;
  }

  std::int32_t sendControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override {
    return control(handle, 0x40, request, value, index, data, length);
  }
  std::int32_t readControlData(UsbHandle handle, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::uint8_t* data,
                               std::uint16_t length) override {
    return control(handle, 0xC0, request, value, index, data, length);
  }

  std::int32_t bulkWrite(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                         std::uint16_t length, std::int32_t* transferred,
                         std::uint32_t timeoutMs) override {
    const int result =
        bulk(handle, endpoint, const_cast<std::uint8_t*>(data), length, transferred, timeoutMs);
    if (result != 0) HLOG_DEBUG("UsbImpl: endpoint 0x%02x write failed: %d", endpoint, result);
    return result;
  }
  std::int32_t bulkRead(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                        std::uint16_t length, std::int32_t* transferred,
                        std::uint32_t timeoutMs) override {
    std::int32_t count = 0;
    const int result = bulk(handle, endpoint, data, length, &count, timeoutMs);
    if (transferred) *transferred = count;
    // A read that waited its time-out has received what it has (maybe
    // nothing): that is no failure of the device.
    if (result == LIBUSB_ERROR_TIMEOUT) return count;
    if (result != 0) HLOG_DEBUG("UsbImpl: endpoint 0x%02x read failed: %d", endpoint, result);
    return result == 0 ? count : result;
  }

 private:
  bool descriptorString(UsbHandle handle, std::uint8_t libusb_device_descriptor::*field,
                        std::string& out) {
    if (!handle) return false;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(libusb_get_device(usbHandle(handle)), &descriptor) != 0)
      return false;
    return getDeviceString(handle, descriptor.*field, out);
  }

  std::int32_t control(UsbHandle handle, std::uint8_t requestType, std::uint8_t request,
                       std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                       std::uint16_t length) {
    if (!handle) return LIBUSB_ERROR_NO_DEVICE;
    return libusb_control_transfer(usbHandle(handle), requestType, request, value, index, data,
                                   length, UsbPortHost::kControlTimeoutMs);
  }

  int bulk(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data, std::uint16_t length,
           std::int32_t* transferred, std::uint32_t timeoutMs) {
    if (!handle) return LIBUSB_ERROR_NO_DEVICE;
    int count = 0;
    const int result =
        libusb_bulk_transfer(usbHandle(handle), endpoint, data, length, &count, timeoutMs);
    if (transferred) *transferred = count;
    return result;
  }

  libusb_context* mContext = nullptr;
};

}  // namespace

std::unique_ptr<UsbPortHostImpl> createLibusbImpl() {
  return std::make_unique<UsbPortHostImplLibusb>();
}

}  // namespace Tessarine
