// The identity keys of a device's match description.
#include "devicebase/DeviceIdentity.h"

namespace DeviceIdentity {

void putMatchTree(boost::property_tree::ptree& tree, const std::string& name,
                  const std::string& serial, const NspExtendedDeviceInfo& info) {
  tree.put("device", name);
  tree.put("serial", serial);
  tree.put("swVersion", info.swVersion.toString());
  tree.put("hwVersion", info.hwVersion.toString());
  tree.put("bslVersion", info.bslVersion.toString());
}

void putVersion(const NspVersion& version, int* major, int* minor, int* patch) {
  if (major) *major = version.major;
  if (minor) *minor = version.minor;
  if (patch) *patch = version.patch;
}

}  // namespace DeviceIdentity
