// Wiring of the library's CSP host to the emulated dive computer.
#include "CspConnection.h"

namespace CspEmu {

boost::property_tree::ptree cspLineOptions() {
  return SerialEmu::lineOptions(115200, "n", "duplex");
}

CspConnection::CspConnection(CspDeviceModel model, std::uint32_t maxPacketSize,
                             const boost::property_tree::ptree& options)
    : PtyLink(std::move(model), maxPacketSize, options, {}) {}

CspInProcess::CspInProcess(CspDeviceModel model, std::uint32_t maxPacketSize)
    : InProcessLink(std::move(model), maxPacketSize) {}

}  // namespace CspEmu
