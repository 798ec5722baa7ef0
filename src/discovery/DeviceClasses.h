// The device classes that the registration offers to the device
// catalogue, by the class names of the catalogue's "type" attribute.
// The rows live in DeviceClasses.cpp, the one place where a device
// family adds its classes.
#pragma once

#include <vector>

#include "device/DeviceFactory.h"

namespace Discovery {

struct DeviceClassRow {
  const char* className;
  DeviceFactory::CreateFunction create;
};

// The heart-rate belt's classes, registered first.
std::vector<DeviceClassRow> beltDeviceClasses();
// Every other class, registered after the USB drivers.
std::vector<DeviceClassRow> deviceClasses();

// Appends the rows to the process-wide device factory, in order.
void registerDeviceClasses(const std::vector<DeviceClassRow>& rows);

}  // namespace Discovery
