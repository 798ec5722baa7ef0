// The port host base: the defaults of the optional operations.
#include "tessarine/PortHost.h"

namespace Tessarine {

PortHost::PortHost(PortType type) : mPortType(type) {}

PortHost::~PortHost() = default;

void PortHost::poll() {}

bool PortHost::isEventingSupported() { return false; }

void PortHost::setOptions(const boost::property_tree::ptree&) {}

}  // namespace Tessarine
