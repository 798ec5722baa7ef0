// Tessarine::MatchDevice: the device rule of one catalogue row. It keeps
// the row's name, device class, whole "device" element and the match
// element of the row's host, and compares those host rules with the
// description that a created device object writes about itself.
//
// Built when the catalogue is loaded and only read afterwards (by the
// device manager's worker); no lock.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

class EndDevice;

namespace Tessarine {

class MatchDevice {
 public:
  using Ptr = std::shared_ptr<MatchDevice>;

  // The device element comes before the host rules (the reverse of the
  // field order).
  MatchDevice(std::string deviceName, std::string deviceClass,
              boost::property_tree::ptree deviceBlock, boost::property_tree::ptree hostRules);

  // compareMatchTree(mHostRules, description). An exception of a version
  // rule (a text that is no version) passes to the caller.
  bool match(const boost::property_tree::ptree& description) const;
  // The device's own description (createMatchTree) against the host
  // rules; false when the device writes none. Exceptions pass on.
  bool match(EndDevice* device) const;

  std::string mDeviceName;                   // the row's "name"
  std::string mDeviceClass;                  // the row's "type"
  boost::property_tree::ptree mHostRules;    // the row's "host.match"
  boost::property_tree::ptree mDeviceBlock;  // the whole "device" element
};

}  // namespace Tessarine
