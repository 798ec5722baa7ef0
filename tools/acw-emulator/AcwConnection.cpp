// Wiring of the library's ACW host to the emulated dive computer.
#include "AcwConnection.h"

#include "serial-emulation/PtyDevice.h"

namespace AcwEmu {

boost::property_tree::ptree acwLineOptions() {
  boost::property_tree::ptree options;
  options.put("baudrate", "2400");
  options.put("parity", "odd");
  options.put("stopbits", "1");
  options.put("bits", "8");
  options.put("flow", "none");
  options.put("duplex", "ACW");
  return options;
}

std::chrono::microseconds acwCharacterTime() { return SerialEmu::characterTime(2400, 11); }

AcwConnection::AcwConnection(AcwDeviceModel model, std::chrono::microseconds pace)
    : PtyLink(std::move(model), 0, acwLineOptions(), pace) {}

AcwInProcess::AcwInProcess(AcwDeviceModel model) : InProcessLink(std::move(model), 0) {
  protocol().setReplyPause(std::chrono::milliseconds(0));
}

}  // namespace AcwEmu
