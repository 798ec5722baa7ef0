// Wiring of the library's ACW host to the emulated dive computer.
#include "AcwConnection.h"

#include "serial-emulation/PtyDevice.h"

namespace AcwEmu {

boost::property_tree::ptree acwLineOptions() { return SerialEmu::lineOptions(2400, "odd", "ACW"); }

std::chrono::microseconds acwCharacterTime() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SerialEmu::characterTime(2400, 11));
}

AcwConnection::AcwConnection(AcwDeviceModel model, std::chrono::microseconds pace)
    : PtyLink(std::move(model), 0, acwLineOptions(), pace) {}

AcwInProcess::AcwInProcess(AcwDeviceModel model) : InProcessLink(std::move(model), 0) {
  protocol().setReplyPause(std::chrono::milliseconds(0));
}

}  // namespace AcwEmu
