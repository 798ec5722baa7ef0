// The protocol hosts by catalogue name.
#include "discovery/ProtocolHosts.h"

#include "core/Log.h"
#include "tessarine/AcwHost.h"
#include "tessarine/CspHost.h"
#include "tessarine/NspHost.h"
#include "tessarine/ProtocolHost.h"

namespace Discovery {

std::shared_ptr<Tessarine::ProtocolHost> createProtocolHost(const std::string& type) {
  HLOG_DEBUG("DeviceManager: createProtocolHost(): %s", type.c_str());
  if (type == "NspHost") return std::make_shared<Tessarine::NspHost>();
  if (type == "CspHost") return std::make_shared<Tessarine::CspHost>();
  if (type == "AcwHost") return std::make_shared<Tessarine::AcwHost>();
  if (type == "ProtocolHost") return std::make_shared<Tessarine::ProtocolHost>();
  return nullptr;
}

}  // namespace Discovery
