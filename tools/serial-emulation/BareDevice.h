// SerialEmu::BareDevice: the host's view of an emulated serial device, a
// device over the library's host that answers nothing itself, so tests
// and benchmarks run exactly the tasks they mean to. Its largest packet
// is what the test sets (setMaxPacketSize).
#pragma once

#include <memory>
#include <string>

#include "device/EndDevice.h"

namespace SerialEmu {

class BareDevice : public EndDevice {
 public:
  explicit BareDevice(std::shared_ptr<Tessarine::ProtocolHost> host);
  bool doQueryDevice() override;
  std::string getName() override;
  std::string getSerialNumber() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
};

}  // namespace SerialEmu
