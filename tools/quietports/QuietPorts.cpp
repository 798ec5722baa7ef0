// The idle port and the quiet port host.
#include "quietports/QuietPorts.h"

namespace QuietPorts {

IdlePort::IdlePort(const Tessarine::PortInfo& info) : PortBase(info) {}

IdlePort::~IdlePort() = default;

bool IdlePort::configure() {
  ++configureCalls;
  configuredWith = mOptions;
  return configureResult;
}

bool IdlePort::write(const std::uint8_t*, std::uint32_t length, std::uint32_t* written) {
  if (written) *written = length;
  return true;
}

bool IdlePort::read(std::uint8_t*, std::uint32_t, std::uint32_t* received) {
  if (received) *received = 0;
  return true;
}

const char* IdlePort::getName() const { return "IdlePort"; }

QuietPortHost::QuietPortHost(Tessarine::PortType type) : PortHost(type) {}

QuietPortHost::~QuietPortHost() = default;

void QuietPortHost::getAvailablePorts(Tessarine::PortInfoArray&) {}

Tessarine::IPort::Ptr QuietPortHost::createPort(const Tessarine::PortInfo&) { return nullptr; }

void QuietPortHost::deletePort(const Tessarine::IPort::Ptr&) {}

void QuietPortHost::setOptions(const boost::property_tree::ptree& options) {
  lastOptions = options;
}

}  // namespace QuietPorts
