// The emulated ACW dive computer as tests and benchmarks reach it: over a
// pseudo-terminal through the library's serial port in the ACW line mode
// (2400 baud, odd parity, the ACW turnaround pauses), with the replies
// paced like a 2400-baud line (AcwConnection); or answering an in-process
// port at once (AcwInProcess). The library's ACW layer and ACW host are
// on top, with a bare device over the host on which ACW tasks are run.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <chrono>

#include "AcwEmulator.h"
#include "serial-emulation/EmulatedLink.h"
#include "tessarine/AcwHost.h"
#include "tessarine/AcwProtocol.h"

namespace AcwEmu {

// The line options of the ACW catalogue row.
boost::property_tree::ptree acwLineOptions();
// One character on that line: start, 8 data, parity and stop bit.
std::chrono::microseconds acwCharacterTime();

class AcwConnection
    : public SerialEmu::PtyLink<AcwEmulator, Tessarine::AcwProtocol, Tessarine::AcwHost> {
 public:
  explicit AcwConnection(AcwDeviceModel model = {},
                         std::chrono::microseconds pace = acwCharacterTime());
};

// The layer's pause after each reply is left out here: nothing paces the
// in-process port.
class AcwInProcess
    : public SerialEmu::InProcessLink<AcwEmulator, Tessarine::AcwProtocol, Tessarine::AcwHost> {
 public:
  explicit AcwInProcess(AcwDeviceModel model = {});
};

}  // namespace AcwEmu
