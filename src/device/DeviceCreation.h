// The creation functions of a device class, written once. A device class
// with the constructors (host, DeviceInfoCache&) and (host, bool) derives
// from DeviceCreation<Class> and so offers the device factory's
//   static std::shared_ptr<EndDevice> create(host, cache);
//   static std::shared_ptr<EndDevice> create(host);   // (host, false)
// The registry names createDevice<Class>, one function without overloads,
// so its rows need no cast to pick one.
//
// Threads: the caller's (the device manager's worker for the factory).
// Exceptions of the constructor pass to the caller.
#pragma once

#include <memory>

#include "device/DeviceFactory.h"
#include "device/EndDevice.h"

template <class Device>
std::shared_ptr<EndDevice> createDevice(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                        DeviceInfoCache& cache) {
  return std::make_shared<Device>(host, cache);
}

template <class Device>
struct DeviceCreation {
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache) {
    return createDevice<Device>(host, cache);
  }
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host) {
    return std::make_shared<Device>(host, false);
  }
};
