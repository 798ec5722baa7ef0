// The protocol hosts by the names the device catalogue gives them
// ("NspHost", "CspHost", "AcwHost", "ProtocolHost"): what the device
// matcher makes for a port that a catalogue row's host names, and what
// DeviceManager::createProtocolHost answers. No state; any thread.
#pragma once

#include <memory>
#include <string>

namespace Tessarine {
class ProtocolHost;
}

namespace Discovery {

// A new host of the named type; null for a name that is none of the four.
std::shared_ptr<Tessarine::ProtocolHost> createProtocolHost(const std::string& type);

}  // namespace Discovery
