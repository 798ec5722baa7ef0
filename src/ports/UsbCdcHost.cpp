// The CDC port host: forwards every operation to its USB implementation.
#include "ports/UsbCdcHost.h"

#include "core/Log.h"

namespace Tessarine {

UsbCdcHost::UsbCdcHost(std::unique_ptr<UsbPortHostImpl> impl, UsbDriverFactory& registry)
    : UsbPortHost(PORT_TYPE_USB_CDC, registry),
      mpImpl(impl ? std::move(impl) : createLibusbImpl()) {}

UsbCdcHost::~UsbCdcHost() = default;

void UsbCdcHost::getAvailablePorts(PortInfoArray& ports) {
  mpImpl->getAvailablePorts(*this, ports);
}

std::int32_t UsbCdcHost::openDevice(void* device, UsbHandle& handle, const UsbPortInfo&) {
  HLOG_DEBUG("openDevice %p", device);
  return mpImpl->openDevice(device, handle);
}

void UsbCdcHost::closeDevice(UsbHandle handle) {
  HLOG_DEBUG("closeDevice %p", handle);
  mpImpl->closeDevice(handle);
}

void* UsbCdcHost::getDevice(UsbHandle handle) { return mpImpl->getDevice(handle); }

std::int32_t UsbCdcHost::claimInterface(UsbHandle handle, int interfaceNumber) {
  return mpImpl->claimInterface(handle, interfaceNumber);
}

std::int32_t UsbCdcHost::releaseInterface(UsbHandle handle, int interfaceNumber) {
  return mpImpl->releaseInterface(handle, interfaceNumber);
}

std::int32_t UsbCdcHost::resetDevice(UsbHandle handle) { return mpImpl->resetDevice(handle); }

bool UsbCdcHost::setConfiguration(UsbHandle handle, int configuration) {
  return mpImpl->setConfiguration(handle, configuration);
}

bool UsbCdcHost::getVendorName(UsbHandle handle, std::string& out) {
  return mpImpl->getVendorName(handle, out);
}

bool UsbCdcHost::getProductName(UsbHandle handle, std::string& out) {
  return mpImpl->getProductName(handle, out);
}

bool UsbCdcHost::getSerialNumber(UsbHandle handle, std::string& out) {
  return mpImpl->getSerialNumber(handle, out);
}

bool UsbCdcHost::getDeviceString(UsbHandle handle, int index, std::string& out) {
  return mpImpl->getDeviceString(handle, index, out);
}

std::int32_t UsbCdcHost::sendControlData(UsbHandle handle, std::uint8_t request,
                                         std::uint16_t value, std::uint16_t index,
                                         std::uint8_t* data, std::uint16_t length) {
  return mpImpl->sendControlData(handle, request, value, index, data, length);
}

std::int32_t UsbCdcHost::readControlData(UsbHandle handle, std::uint8_t request,
                                         std::uint16_t value, std::uint16_t index,
                                         std::uint8_t* data, std::uint16_t length) {
  return mpImpl->readControlData(handle, request, value, index, data, length);
}

std::int32_t UsbCdcHost::write(UsbHandle handle, std::uint8_t endpoint, const std::uint8_t* data,
                               std::uint16_t length, std::int32_t* transferred,
                               std::uint32_t timeoutMs) {
  return mpImpl->bulkWrite(handle, endpoint, data, length, transferred, timeoutMs);
}

std::int32_t UsbCdcHost::read(UsbHandle handle, std::uint8_t endpoint, std::uint8_t* data,
                              std::uint16_t length, std::int32_t* transferred,
                              std::uint32_t timeoutMs) {
  return mpImpl->bulkRead(handle, endpoint, data, length, transferred, timeoutMs);
}

}  // namespace Tessarine
