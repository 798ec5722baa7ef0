// The device rule of a catalogue row.
#include "discovery/MatchDevice.h"

#include <utility>

#include "device/EndDevice.h"
#include "tessarine/MatchPort.h"

namespace Tessarine {

MatchDevice::MatchDevice(std::string deviceName, std::string deviceClass,
                         boost::property_tree::ptree deviceBlock,
                         boost::property_tree::ptree hostRules)
    : mDeviceName(std::move(deviceName)),
      mDeviceClass(std::move(deviceClass)),
      mHostRules(std::move(hostRules)),
      mDeviceBlock(std::move(deviceBlock)) {}

bool MatchDevice::match(const boost::property_tree::ptree& description) const {
  return compareMatchTree(mHostRules, description);
}

bool MatchDevice::match(EndDevice* device) const {
  if (!device) return false;
  boost::property_tree::ptree description;
  if (!device->createMatchTree(description)) return false;
  return match(description);
}

}  // namespace Tessarine
