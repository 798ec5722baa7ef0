// Wiring of the library's CSP host to the emulated dive computer.
#include "CspConnection.h"

namespace CspEmu {

boost::property_tree::ptree cspLineOptions() {
  boost::property_tree::ptree options;
  options.put("baudrate", "115200");
  options.put("parity", "n");
  options.put("stopbits", "1");
  options.put("bits", "8");
  options.put("flow", "none");
  options.put("duplex", "duplex");
  return options;
}

CspConnection::CspConnection(CspDeviceModel model, std::uint32_t maxPacketSize,
                             const boost::property_tree::ptree& options)
    : PtyLink(std::move(model), maxPacketSize, options, {}) {}

CspInProcess::CspInProcess(CspDeviceModel model, std::uint32_t maxPacketSize)
    : InProcessLink(std::move(model), maxPacketSize) {}

}  // namespace CspEmu
