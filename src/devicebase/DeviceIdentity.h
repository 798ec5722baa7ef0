// The identity part of a device's match description, shared by the NSP,
// CSP and ACW device bases: the keys that the device catalogue's host
// rules compare ("device", "serial", "swVersion", "hwVersion",
// "bslVersion").
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "device/NspExtendedDeviceInfo.h"

namespace DeviceIdentity {

// Puts, in this order, "device" = name, "serial" = serial and the three
// versions of the record as "major.minor.patch" into the tree (top-level
// keys, existing ones replaced). Cannot fail.
void putMatchTree(boost::property_tree::ptree& tree, const std::string& name,
                  const std::string& serial, const NspExtendedDeviceInfo& info);

// The three numbers of a version through the out-arguments of the device
// version getters; a null pointer is skipped.
void putVersion(const NspVersion& version, int* major, int* minor, int* patch);

}  // namespace DeviceIdentity
