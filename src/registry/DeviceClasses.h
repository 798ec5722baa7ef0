// The device classes that the start-up registers for the device catalogue,
// by the class names of the catalogue's "type" attribute. The rows live in
// DeviceClasses.cpp, the one place where a device family adds its classes;
// this library sits above every family, so discovery never links them.
#pragma once

#include <vector>

#include "discovery/Registration.h"

namespace Registry {

// The heart-rate belt's classes, registered first.
std::vector<Discovery::DeviceClassRow> beltDeviceClasses();
// Every other class, registered after the USB drivers.
std::vector<Discovery::DeviceClassRow> deviceClasses();
// Both, as the table Discovery::registerCommunication takes, with the
// added classes after the others.
Discovery::DeviceClassTable deviceClassTable();

// Adds a class of the program's own (a test's or a tool's) to every later
// table, after the library's classes, so that each start-up registers it
// with the rest. Any thread.
void addDeviceClass(const Discovery::DeviceClassRow& row);

}  // namespace Registry
