// The device class registry and its catalogue rows.
#include "device/DeviceFactory.h"

#include <utility>

DeviceFactory::DeviceFactory() = default;

DeviceFactory::~DeviceFactory() = default;

void DeviceFactory::addDeviceClass(const std::string& className, CreateFunction createFunction) {
  mClasses.push_back(DeviceClassDefine{className, createFunction, {}});
}

void DeviceFactory::addDeviceMatch(const std::string& className, const std::string& deviceName,
                                   std::shared_ptr<Tessarine::MatchDevice> match) {
  for (DeviceClassDefine& record : mClasses) {
    if (record.className == className) {
      record.devices.push_back(DeviceDefine{deviceName, std::move(match)});
      return;
    }
  }
}

std::shared_ptr<EndDevice> DeviceFactory::create(
    const std::string& className, const std::shared_ptr<Tessarine::ProtocolHost>& host,
    DeviceInfoCache& cache) const {
  const DeviceClassDefine* record = find(className);
  if (!record || !record->createFunction) return nullptr;
  return record->createFunction(host, cache);
}

std::vector<std::string> DeviceFactory::listDrivers() const {
  std::vector<std::string> drivers;
  for (const DeviceClassDefine& record : mClasses)
    for (const DeviceDefine& device : record.devices)
      drivers.push_back(device.deviceName + " (class " + record.className + ")");
  return drivers;
}

const DeviceFactory::DeviceClassDefine* DeviceFactory::find(const std::string& className) const {
  for (const DeviceClassDefine& record : mClasses)
    if (record.className == className) return &record;
  return nullptr;
}
