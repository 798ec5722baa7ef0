// The one-time registration of the communication layer: fills the
// registries that the device matcher consults when it turns a catalogue
// row into a working device: the protocol factory with the eight protocol
// layers, the USB driver registry with the two HID report drivers
// ("QuarnelDriver", then "GenericHID"), the device factory with the device
// classes it is given, and the version comparison of the catalogue's
// "swVersion"/"hwVersion" rules. It registers no port host (the matcher
// adds those the catalogue names). The device classes themselves live
// above the device families (src/registry), which pass their table in.
#pragma once

#include <vector>

#include "device/DeviceFactory.h"

struct DiscoveryParts;

namespace Discovery {

struct DeviceClassRow {
  const char* className;
  DeviceFactory::CreateFunction create;
};

// The device classes to register, each part in the order of the factory's
// class list.
struct DeviceClassTable {
  std::vector<DeviceClassRow> belt;    // registered first, before the layers
  std::vector<DeviceClassRow> others;  // registered after the USB drivers
};

// Fills the parts' registries. Call once per set of parts, before the
// device catalogue is read and before the device manager's worker starts;
// a later call on the same parts changes nothing, whatever its table. Not
// for two threads at once (the done flag is a plain value).
void registerCommunication(DiscoveryParts& parts, const DeviceClassTable& classes);

// Appends the rows to the device factory, in order.
void registerDeviceClasses(DeviceFactory& factory, const std::vector<DeviceClassRow>& rows);

}  // namespace Discovery
