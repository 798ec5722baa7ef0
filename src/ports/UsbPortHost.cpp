// The USB port host base: port creation through the driver registry.
#include "ports/UsbPortHost.h"

#include "core/Log.h"
#include "ports/UsbDriver.h"
#include "ports/UsbDriverFactory.h"
#include "ports/UsbPort.h"

namespace Tessarine {

UsbPortHost::UsbPortHost(PortType type, UsbDriverFactory& registry)
    : PortHost(type), mRegistry(registry) {}

UsbPortHost::~UsbPortHost() = default;

UsbDriverFactory& UsbPortHost::registry() const { return mRegistry; }

std::unique_ptr<UsbDriver> UsbPortHost::createDriver(const UsbPortInfo& info) {
  HLOG_DEBUG("Finding USB driver for device 0x%04x:0x%04x", info.mVendorId, info.mProductId);
  try {
    return registry().createDriver(info, this);
  } catch (const UsbDriverException&) {
    HLOG_ERROR("exception when creating driver for 0x%04x:0x%04x", info.mVendorId, info.mProductId);
    return nullptr;
  }
}

IPort::Ptr UsbPortHost::createPort(const PortInfo& info) {
  const auto* usb = dynamic_cast<const UsbPortInfo*>(&info);
  std::unique_ptr<UsbDriver> driver = usb ? createDriver(*usb) : nullptr;
  if (!driver) {
    HLOG_ERROR("Failed to create driver");
    return nullptr;
  }
  return std::make_shared<UsbPort>(std::move(driver), *usb);
}

void UsbPortHost::deletePort(const IPort::Ptr& port) {
  HLOG_DEBUG("Deleting port %p", static_cast<void*>(port.get()));
}

}  // namespace Tessarine
