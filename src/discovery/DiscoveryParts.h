// DiscoveryParts: the registries and managers one device manager
// discovers with, owned together: the protocol factory, the USB driver
// registry and the device factory (filled by registerCommunication and
// the catalogue), the port manager and the device matcher over them.
// The start-up makes one set for the process's device manager; tests
// make their own. Members are declared in the order they depend on each
// other, so they are built and destroyed in the right order.
//
// Threads: as its members; filled on the thread that starts the library,
// before the device manager's worker runs.
#pragma once

#include "device/DeviceFactory.h"
#include "discovery/DeviceMatcher.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "tessarine/ProtocolFactory.h"

struct DiscoveryParts {
  DiscoveryParts() = default;
  DiscoveryParts(const DiscoveryParts&) = delete;
  DiscoveryParts& operator=(const DiscoveryParts&) = delete;

  Tessarine::ProtocolFactory protocols;
  Tessarine::UsbDriverFactory usbDrivers;
  DeviceFactory devices;
  Tessarine::PortManager ports{usbDrivers};
  DeviceMatcher matcher{ports, devices, usbDrivers, protocols};
  // Set by registerCommunication once the registries are filled.
  bool communicationRegistered = false;
};
