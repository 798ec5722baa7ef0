// DeviceFactory: maps the device class names of the device catalogue's
// `type` attribute to the classes' creation functions, and keeps for each
// class the catalogue rows (device names with their match rules) that
// name it. Registration fills it once at start-up, the device matcher adds
// the rows and asks it for device objects.
//
// Names compare byte for byte; the same class name may be registered
// twice and every lookup takes the first record. A device manager's
// instance is filled before its worker starts and only read afterwards,
// so it takes no lock; separate instances may be made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/EndDevice.h"

namespace Tessarine {
class MatchDevice;
class ProtocolHost;
}  // namespace Tessarine

class DeviceFactory {
 public:
  // Builds a device of the class over the host the matcher made for the
  // catalogue row (the device takes its share of the host) with the
  // port's cache. Empty when the class cannot make one; exceptions of the
  // device's constructor pass to the caller.
  using CreateFunction = std::shared_ptr<EndDevice> (*)(
      const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache);

  struct DeviceDefine {
    std::string deviceName;
    std::shared_ptr<Tessarine::MatchDevice> match;
  };

  struct DeviceClassDefine {
    std::string className;
    CreateFunction createFunction = nullptr;
    std::vector<DeviceDefine> devices;
  };

  DeviceFactory();
  virtual ~DeviceFactory();

  // Appends a record with no rows; an existing name is not looked for.
  void addDeviceClass(const std::string& className, CreateFunction createFunction);
  // Appends a row to the first record of the class; an unknown class is
  // ignored silently.
  void addDeviceMatch(const std::string& className, const std::string& deviceName,
                      std::shared_ptr<Tessarine::MatchDevice> match);
  // The first record's device, or empty when no record has the name.
  std::shared_ptr<EndDevice> create(const std::string& className,
                                    const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                    DeviceInfoCache& cache) const;
  // "<device name> (class <class name>)" for every row, classes in
  // registration order and rows in insertion order.
  std::vector<std::string> listDrivers() const;

  const std::vector<DeviceClassDefine>& getDeviceClasses() const { return mClasses; }

 private:
  const DeviceClassDefine* find(const std::string& className) const;

  std::vector<DeviceClassDefine> mClasses;
};
