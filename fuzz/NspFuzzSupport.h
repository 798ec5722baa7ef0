// Shared part of the NSP fuzz targets: a device over a host that talks to
// nothing, so the targets can start tasks and hand replies to their
// checks directly.
#pragma once

#include <memory>
#include <string>

#include "device/EndDevice.h"

namespace NspFuzz {

class FuzzDevice : public EndDevice {
 public:
  using EndDevice::EndDevice;
  bool doQueryDevice() override { return false; }
  std::string getName() override { return ""; }
  std::string getSerialNumber() override { return ""; }
  std::string getClassName() override { return ""; }
  std::string getDeviceFamily() override { return ""; }
};

}  // namespace NspFuzz
