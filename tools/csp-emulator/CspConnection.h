// The emulated CSP dive computer as tests and benchmarks reach it: over a
// pseudo-terminal through the library's serial port (CspConnection), or
// answering an in-process port at once (CspInProcess); in both the
// library's CSP layer and CSP host are on top, with a bare device over
// the host (largest packet as given) on which CSP tasks are run.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>

#include "CspEmulator.h"
#include "serial-emulation/EmulatedLink.h"
#include "tessarine/CspHost.h"
#include "tessarine/CspProtocol.h"

namespace CspEmu {

// The line options of the CSP catalogue rows at 115,200 baud.
boost::property_tree::ptree cspLineOptions();

class CspConnection
    : public SerialEmu::PtyLink<CspEmulator, Tessarine::CspProtocol, Tessarine::CspHost> {
 public:
  explicit CspConnection(CspDeviceModel model = {}, std::uint32_t maxPacketSize = 240,
                         const boost::property_tree::ptree& options = cspLineOptions());
};

class CspInProcess
    : public SerialEmu::InProcessLink<CspEmulator, Tessarine::CspProtocol, Tessarine::CspHost> {
 public:
  explicit CspInProcess(CspDeviceModel model = {}, std::uint32_t maxPacketSize = 240);
};

}  // namespace CspEmu
