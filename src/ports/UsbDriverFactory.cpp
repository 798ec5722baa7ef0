// The USB driver registry: drivers by name, their port rules, and the
// choice of driver for a device.
#include "ports/UsbDriverFactory.h"

#include <utility>

#include "core/Log.h"
#include "ports/UsbDriver.h"

namespace Tessarine {

UsbDriverFactory::UsbDriverFactory() = default;

UsbDriverFactory::~UsbDriverFactory() = default;

boost::property_tree::ptree createMatchBlock(std::uint16_t vendorId, std::uint16_t productId) {
  UsbPortInfo info(PORT_TYPE_UNKNOWN, vendorId, productId);
  boost::property_tree::ptree block;
  info.createMatchTree(block);
  return block;
}

void UsbDriverFactory::addDriver(CreateFunction create, const std::string& name) {
  mDrivers.push_back(DriverFactory{{}, std::move(create), name});
}

void UsbDriverFactory::addDriverMatch(const MatchPort::Ptr& rule) {
  if (!rule) return;
  for (DriverFactory& driver : mDrivers) {
    if (driver.mName == rule->mDriver) {
      driver.mMatches.push_back(rule);
      return;
    }
  }
  HLOG_DEBUG("UsbDriverFactory: no driver '%s' for a port rule", rule->mDriver.c_str());
}

bool UsbDriverFactory::isSupportedDevice(std::uint16_t vendorId, std::uint16_t productId) const {
  const boost::property_tree::ptree description = createMatchBlock(vendorId, productId);
  for (const DriverFactory& driver : mDrivers)
    for (const MatchPort::Ptr& rule : driver.mMatches)
      if (rule->match(description)) return true;
  return false;
}

std::unique_ptr<UsbDriver> UsbDriverFactory::createDriver(const UsbPortInfo& info,
                                                          UsbDeviceAccess* host) const {
  for (const DriverFactory& driver : mDrivers) {
    for (const MatchPort::Ptr& rule : driver.mMatches) {
      boost::property_tree::ptree description;
      info.createMatchTree(description);
      if (rule->match(description)) return driver.mCreate(info, host);
    }
  }
  return nullptr;
}

std::unique_ptr<UsbDriver> UsbDriverFactory::createDriver(const std::string& name,
                                                          const UsbPortInfo& info,
                                                          UsbDeviceAccess* host) const {
  for (const DriverFactory& driver : mDrivers)
    if (driver.mName == name) return driver.mCreate(info, host);
  return nullptr;
}

void UsbDriverFactory::clear() { mDrivers.clear(); }

}  // namespace Tessarine
