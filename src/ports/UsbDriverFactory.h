// Tessarine::UsbDriverFactory: the registry of USB drivers by name, each
// with the port rules that the device catalogue files under that name. It
// tells the USB hosts which devices are worth listing and picks and
// creates the driver for a new USB port.
//
// Threads: filled at start-up (drivers) and when the catalogue is loaded
// (rules), before the device manager's worker starts; only read
// afterwards, from the worker. It takes no lock. Separate instances may
// be made (tests do); each port manager is given the one its hosts use.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessarine/MatchPort.h"

namespace Tessarine {

class UsbDriver;
class UsbDeviceAccess;

class UsbDriverFactory {
 public:
  // Makes a driver bound to the description's device; may throw
  // UsbDriverException when the device cannot be opened.
  using CreateFunction =
      std::function<std::unique_ptr<UsbDriver>(const UsbPortInfo& info, UsbDeviceAccess* host)>;

  struct DriverFactory {
    std::vector<MatchPort::Ptr> mMatches;
    CreateFunction mCreate;
    std::string mName;
  };

  UsbDriverFactory();
  virtual ~UsbDriverFactory();

  // Appends a driver with no rules.
  void addDriver(CreateFunction create, const std::string& name);
  // Files the rule under the first driver named rule->mDriver; a rule
  // naming no registered driver is dropped (logged at debug level).
  void addDriverMatch(const MatchPort::Ptr& rule);
  // True when some driver's rule takes the ids (the port type is not
  // looked at).
  bool isSupportedDevice(std::uint16_t vendorId, std::uint16_t productId) const;
  // The first driver (in registration order) with a rule that takes the
  // description, created for it; none when no rule does. A
  // UsbDriverException of the driver passes on.
  std::unique_ptr<UsbDriver> createDriver(const UsbPortInfo& info, UsbDeviceAccess* host) const;
  // The driver registered under the name, or none.
  std::unique_ptr<UsbDriver> createDriver(const std::string& name, const UsbPortInfo& info,
                                          UsbDeviceAccess* host) const;

  const std::vector<DriverFactory>& getDrivers() const { return mDrivers; }
  // Forgets every driver and rule (tests and shut-down).
  void clear();

 private:
  std::vector<DriverFactory> mDrivers;
};

// "vid" and "pid", each "0x%04x".
boost::property_tree::ptree createMatchBlock(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace Tessarine
