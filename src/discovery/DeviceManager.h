// DeviceManager: the process-wide owner of device discovery.
#pragma once

#include <memory>
#include <string>

#include "core/Singleton.h"

namespace Tessarine {
class ProtocolHost;
}

class DeviceManager : public Util::Singleton<DeviceManager> {
 public:
  // A new host for the catalogue's host type name: "NspHost", "CspHost",
  // "AcwHost" or "ProtocolHost"; empty for any other name. The caller
  // owns it. Any thread.
  static std::shared_ptr<Tessarine::ProtocolHost> createProtocolHost(const std::string& type);
};
